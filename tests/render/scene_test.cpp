// Scene rendering on a real offscreen device with a real physics world:
// frame preparation, entity colours by kind and activation state, the player
// box, the objects' colours and round shapes, and presenting.
#include "render_fixture.h"

#include <algorithm>
#include <string>
#include <utility>

#include "world/simulation.h"
#include "world/entity.h"
#include "world/objects.h"
#include "world/world.h"

namespace {

const Float4 kWhiteTint = {1.0f, 1.0f, 1.0f, 1.0f};

// The hue of a lit pixel: each channel over the brightest one. The 3D
// shader lights faces and scales colours above 1 back to a peak of 1, so a
// colour is recognised by its channel ratios, not its brightness.
struct Hue {
    double r, g, b;
};

Hue HueOf(const Rgba& c)
{
    const double peak = std::max({c.r, c.g, c.b, 1});
    return Hue{c.r / peak, c.g / peak, c.b / peak};
}

Hue HueOf(Float4 colour)
{
    const double peak = std::max({colour.x, colour.y, colour.z});
    return Hue{colour.x / peak, colour.y / peak, colour.z / peak};
}

void ExpectHue(const Rgba& pixel, Float4 expected, const char* what)
{
    const Hue got = HueOf(pixel), want = HueOf(expected);
    EXPECT_NEAR(got.r, want.r, 0.03) << what << " " << pixel;
    EXPECT_NEAR(got.g, want.g, 0.03) << what << " " << pixel;
    EXPECT_NEAR(got.b, want.b, 0.03) << what << " " << pixel;
}

class SceneTest : public RenderTest {
protected:
    Simulation sim;
    World& world = sim.world;

    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_EQ(InitPhysics(world, nullptr), 0);
    }

    void TearDown() override { ReleaseWorld(world); }

    Entity* AddBox(EntityKind kind, float x, float y, float z, float half = 0.5f)
    {
        return CreateEntity(world, kind, Box, kind == Dynamic ? 1.0f : 0.0f, half, half, half,
                            CreateMotionState(x, y, z));
    }

    void MovePlayer(float x, float y, float z)
    {
        btTransform transform = btTransform::getIdentity();
        transform.setOrigin(btVector3(x, y, z));
        world.players[0]->motionState->setWorldTransform(transform);
    }

    // Pixel of world point (x, y, z) seen from the start camera: eye
    // (0, 0, -1) looking along +z, vertical field of view pi/4.
    Rgba Seen(double x, double y, double z)
    {
        const double h = 2.414213562373095, w = h / (static_cast<double>(kWidth) / kHeight);
        const double depth = z + 1.0;
        const double column = kWidth / 2.0 * (1.0 + x * w / depth);
        const double row = kHeight / 2.0 * (1.0 - y * h / depth);
        return device.At(static_cast<int>(column), static_cast<int>(row));
    }
};

}  // namespace

TEST_F(SceneTest, EntityColourFollowsKindThenActivationState)
{
    struct Case {
        const char* name;
        EntityKind kind;
        int activationState;
        Float4 colour;
    };
    const Case cases[] = {
        {"wall", Wall, 1, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"platform, whatever its state", Platform, 2, {2.0f, 1.0f, 1.0f, 1.0f}},
        {"active", Dynamic, 1, {0.9f, 1.1f, 2.0f, 1.0f}},
        {"sleeping", Dynamic, 2, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"wants deactivation", Dynamic, 3, {1.0f, 0.0f, 0.0f, 1.0f}},
        {"deactivation disabled", Dynamic, 4, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"simulation disabled", Dynamic, 5, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    // A row of unit cubes 14 units in front of the camera, 1.5 apart.
    auto xOf = [&](int i) { return (i - (count - 1) / 2.0f) * 1.5f; };
    for (int i = 0; i < count; ++i) {
        Entity* entity = AddBox(cases[i].kind, xOf(i), 0.0f, 14.0f);
        entity->body->forceActivationState(cases[i].activationState);
    }
    MovePlayer(0.0f, -3.0f, 14.0f);

    DrawEntities(graphics, sim);
    device.ReadBack();
    for (int i = 0; i < count; ++i)
        ExpectHue(Seen(xOf(i), 0.0, 13.5), cases[i].colour, cases[i].name);
    ExpectHue(Seen(0.0, -3.0, 13.85), {0.0f, 1.0f, 0.0f, 1.0f}, "player on the ground");
    // Every face the camera sees was drawn with the depth test on and lit:
    // the front faces are not black and not the clear colour.
    EXPECT_GT(Seen(xOf(0), 0.0, 13.5).r, 60);
}

// The body the action key would take is yellow, the held one orange, each
// whatever its kind or activation state; the others keep their colours.
TEST_F(SceneTest, GripMarksColourTheBodyToTakeAndTheHeldOne)
{
    AddBox(Dynamic, -1.5f, 0.0f, 14.0f);
    Entity* candidate = AddBox(Dynamic, 0.0f, 0.0f, 14.0f);
    Entity* held = AddBox(Dynamic, 1.5f, 0.0f, 14.0f);
    held->body->forceActivationState(3);  // would be red
    MovePlayer(0.0f, -3.0f, 14.0f);

    GripMarks marks;
    marks.candidate = candidate;
    marks.held = held;
    DrawEntities(graphics, sim, marks);
    device.ReadBack();
    ExpectHue(Seen(-1.5, 0.0, 13.5), {0.9f, 1.1f, 2.0f, 1.0f}, "unmarked: active");
    ExpectHue(Seen(0.0, 0.0, 13.5), {1.0f, 0.95f, 0.25f, 1.0f}, "to take: yellow");
    ExpectHue(Seen(1.5, 0.0, 13.5), {1.0f, 0.55f, 0.05f, 1.0f}, "held: orange");
}

// Players 2 to 4 in their own colours, none of them the grip's yellow or
// orange, and in the air pale blue as player 1 is.
TEST_F(SceneTest, EveryPlayerHasItsOwnColour)
{
    MovePlayer(-2.25f, 0.0f, 6.0f);
    const Float4 colours[] = {{1.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f}, {0.55f, 0.25f, 1.0f, 1.0f}};
    for (int player = 1; player < kMaxPlayers; ++player) {
        Entity* body = AddPlayer(world, player);
        sim.players[size_t(player)].entity = body;
        btTransform transform = btTransform::getIdentity();
        transform.setOrigin(btVector3(-2.25f + 1.5f * float(player), 0.0f, 6.0f));
        body->motionState->setWorldTransform(transform);
    }
    sim.players[3].airborne = true;
    DrawEntities(graphics, sim);
    device.ReadBack();
    ExpectHue(Seen(-2.25, 0.0, 5.85), {0.0f, 1.0f, 0.0f, 1.0f}, "player 1");
    ExpectHue(Seen(-0.75, 0.0, 5.85), colours[0], "player 2");
    ExpectHue(Seen(0.75, 0.0, 5.85), colours[1], "player 3");
    ExpectHue(Seen(2.25, 0.0, 5.85), {1.0f, 1.1f, 1.5f, 1.0f}, "player 4 in the air");
    sim.players[3].airborne = false;
    BeginFrame(graphics);
    DrawEntities(graphics, sim);
    device.ReadBack();
    ExpectHue(Seen(2.25, 0.0, 5.85), colours[2], "player 4");
}

TEST_F(SceneTest, PlayerIsDrawnLastWithItsOwnSizeAndAirborneColour)
{
    // The player's own shape parameters are not used for its box: make them
    // large enough to show if they were.
    world.players[0]->shapeParams[0] = 2.0f;
    world.players[0]->shapeParams[1] = 2.0f;
    MovePlayer(0.0f, 0.0f, 4.0f);
    // A wall behind the player, which the player's box must hide.
    AddBox(Wall, 0.0f, 0.0f, 8.0f, 1.0f);

    sim.players[0].airborne = true;
    DrawEntities(graphics, sim);
    device.ReadBack();

    ExpectHue(Seen(0.0, 0.0, 3.85), {1.0f, 1.1f, 1.5f, 1.0f}, "airborne player");
    ExpectHue(Seen(0.0, 0.25, 3.85), {1.0f, 1.1f, 1.5f, 1.0f}, "inside the half height 0.3");
    ExpectHue(Seen(0.0, 0.45, 3.85), {1.0f, 1.0f, 1.0f, 1.0f}, "above the player: the wall");
    ExpectHue(Seen(0.3, 0.0, 3.85), {1.0f, 1.0f, 1.0f, 1.0f}, "beside the half width 0.15");
    EXPECT_TRUE(IsClearColourPixel(Seen(0.0, 1.6, 7.0)));

    const Matrix4 expected = Translation(0.0f, 0.0f, 4.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(graphics.objectWorld.m[r][c], expected.m[r][c]) << "objectWorld row " << r;
}

TEST_F(SceneTest, EntityBoxFollowsTheMotionStateRotation)
{
    // A slab 2 wide and 0.2 tall turned a quarter turn about z stands upright.
    Entity* slab = CreateEntity(world, Wall, Box, 0.0f, 1.0f, 0.1f, 0.5f, CreateMotionState(0, 0, 6));
    btTransform transform = btTransform::getIdentity();
    transform.setRotation(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI));
    transform.setOrigin(btVector3(0, 0, 6));
    slab->motionState->setWorldTransform(transform);
    MovePlayer(0.0f, -50.0f, 4.0f);

    DrawEntities(graphics, sim);
    device.ReadBack();
    EXPECT_FALSE(IsClearColourPixel(Seen(0.0, 0.8, 5.5))) << "upright: covers y 0.8";
    EXPECT_TRUE(IsClearColourPixel(Seen(0.8, 0.0, 5.5))) << "upright: does not reach x 0.8";
}

TEST_F(SceneTest, BeginFrameClearsColourAndDepth)
{
    // A near box fills colour and depth; after BeginFrame a farther box
    // must appear where the near one was.
    device.BeginOverlayPass();
    FillRect2D(graphics, kWidth, kHeight, -kWidth / 2.0f, kHeight / 2.0f, {1.0f, 1.0f, 1.0f, 1.0f},
               kWhiteTint);
    SetDepthStencilState(graphics.context, graphics.depthEnabledState, 1);
    graphics.objectWorld = Translation(0.0f, 0.0f, 1.0f);
    DrawBox(graphics, 0.2f, 0.2f, 0.2f, {1.0f, 1.0f, 1.0f, 1.0f}, kWhiteTint);

    BeginFrame(graphics);
    device.ReadBack();
    for (int y = 0; y < kHeight; y += 5)
        for (int x = 0; x < kWidth; x += 5)
            ASSERT_TRUE(IsClearColourPixel(device.At(x, y))) << x << ", " << y;

    device.BeginOverlayPass();
    SetDepthStencilState(graphics.context, graphics.depthEnabledState, 1);
    graphics.objectWorld = Translation(0.0f, 0.0f, 9.0f);
    DrawBox(graphics, 1.0f, 1.0f, 1.0f, {1.0f, 0.0f, 0.0f, 1.0f}, kWhiteTint);
    device.ReadBack();
    EXPECT_TRUE(Near(device.At(kWidth / 2, kHeight / 2), 255, 0, 0, 255));
}

TEST_F(SceneTest, PresentLeavesTheFrameAndTheDeviceUsable)
{
    Settings settings = device.settings;
    for (bool vSync : {false, true}) {
        settings.vSync = vSync;
        BeginFrame(graphics);
        DrawGrid(graphics);
        PresentFrame(graphics, settings);
        BeginFrame(graphics);
        device.ReadBack();
        EXPECT_TRUE(IsClearColourPixel(device.At(3, 3))) << vSync;
    }
}

TEST_F(SceneTest, CubeComingToRestTurnsFromActiveThroughRedToWhite)
{
    // A cube dropped onto the ground, drawn after every simulation sub-step
    // (wanting deactivation lasts one sub-step before the island sleeps):
    // its colour runs active -> wants deactivation -> sleeping, each once.
    Entity* cube =
        CreateEntity(world, Dynamic, Box, 10.0f, 0.3f, 0.3f, 0.3f, CreateMotionState(0.0f, 0.6f, 5.0f));
    btTransform away = btTransform::getIdentity();
    away.setOrigin(btVector3(0, 0.3f, -20));
    // The player stands on the ground behind the camera.
    btRigidBody* player = world.players[0]->body;
    player->setWorldTransform(away);
    player->setInterpolationWorldTransform(away);
    world.players[0]->motionState->setWorldTransform(away);

    const Float4 active = {0.9f, 1.1f, 2.0f, 1.0f}, red = {1.0f, 0.0f, 0.0f, 1.0f},
                 white = {1.0f, 1.0f, 1.0f, 1.0f};
    auto classify = [&](const Rgba& pixel) {
        const Hue hue = HueOf(pixel);
        for (const auto& [name, colour] : {std::pair<char, Float4>{'A', active}, {'R', red}, {'W', white}}) {
            const Hue want = HueOf(colour);
            if (std::abs(hue.r - want.r) < 0.05 && std::abs(hue.g - want.g) < 0.05 &&
                std::abs(hue.b - want.b) < 0.05)
                return name;
        }
        return '?';
    };

    std::string sequence;
    for (int frame = 0; frame < 1200 && (sequence.empty() || sequence.back() != 'W'); ++frame) {
        StepPhysics(world, kFixedSubStep);
        BeginFrame(graphics);
        DrawEntities(graphics, sim);
        device.ReadBack();
        btTransform transform;
        cube->motionState->getWorldTransform(transform);
        const btVector3 at = transform.getOrigin();
        const char seen = classify(Seen(at.x(), at.y(), at.z() - 0.3));
        if (sequence.empty() || sequence.back() != seen)
            sequence.push_back(seen);
    }
    EXPECT_EQ(sequence, "ARW");
}

namespace {

// The pixel radius of a sphere of radius r whose centre lies on the start
// camera's axis at distance d from the eye: the tangent of its outline's
// half-angle asin(r / d), times the focal length of a 240-row back buffer.
double OutlineRadius(double r, double d)
{
    return 120.0 * 2.414213562373095 * r / std::sqrt(d * d - r * r);
}

// Pixels within the disc of radius pixels about (centreX, centreY) that are
// not drawn, and pixels outside it that are; pixels whose centres lie within
// 0.75 of the rim may go either way (the outline may lie half a pixel
// inside the circle).
int PixelsOffTheDisc(const RenderDevice& device, double centreX, double centreY, double radius)
{
    int off = 0;
    for (int y = 0; y < device.height; ++y) {
        for (int x = 0; x < device.width; ++x) {
            const double d = std::hypot(x + 0.5 - centreX, y + 0.5 - centreY);
            const bool drawn = !IsClearColourPixel(device.At(x, y));
            if ((d < radius - 0.75 && !drawn) || (d > radius + 0.75 && drawn))
                ++off;
        }
    }
    return off;
}

Entity* AddObject(World& world, const char* name, const btVector3& at,
                  const btQuaternion& rotation = btQuaternion::getIdentity())
{
    return CreateObject(world, *FindObjectType(std::string_view(name)), btTransform(rotation, at));
}

}  // namespace

TEST_F(SceneTest, ABallIsRoundNearAndFar)
{
    // On the camera's axis at 1, 3 and 10 m: outlines of about 75, 24 and 7
    // pixels' radius, each drawn with another number of segments.
    MovePlayer(0.0f, -50.0f, 4.0f);
    for (float distance : {1.0f, 3.0f, 10.0f}) {
        SCOPED_TRACE(testing::Message() << distance << " m");
        Entity* ball = AddObject(world, "ball", btVector3(0, 0, distance - 1.0f));
        BeginFrame(graphics);
        DrawEntities(graphics, sim);
        device.ReadBack();
        EXPECT_EQ(PixelsOffTheDisc(device, kWidth / 2.0, kHeight / 2.0, OutlineRadius(0.25, distance)), 0);
        ExpectHue(device.At(kWidth / 2, kHeight / 2), {0.2f, 0.45f, 1.0f, 1.0f}, "blue");
        RemoveEntity(world, IndexOfEntity(world, ball->id));
    }
}

TEST_F(SceneTest, ABarrelOnItsSideRollsAndIsDrawnLyingWhereItRolled)
{
    // Lying along z, its near end facing the camera, pushed along x.
    MovePlayer(0.0f, -50.0f, 4.0f);
    Entity* barrel = AddObject(world, "barrel", btVector3(-1.5f, 0.3f, 4.0f),
                               btQuaternion(btVector3(1, 0, 0), 1.5707964f));
    for (int frame = 0; frame < 30; ++frame)
        StepPhysics(world, 1.0f / 60.0f);
    barrel->body->setLinearVelocity(btVector3(2, 0, 0));
    barrel->body->setAngularVelocity(btVector3(0, 0, -2 / 0.3f));
    for (int frame = 0; frame < 60; ++frame)
        StepPhysics(world, 1.0f / 60.0f);

    // It rolled: over a metre along x, turning about its own axis at the
    // rate that keeps its contact with the ground still, still lying.
    const btTransform& pose = barrel->body->getWorldTransform();
    EXPECT_GT(pose.getOrigin().x(), -0.5f);
    EXPECT_NEAR(-barrel->body->getAngularVelocity().z() * 0.3f, barrel->body->getLinearVelocity().x(), 0.05f);
    EXPECT_LT(std::fabs(pose.getBasis().getColumn(1).y()), 0.01f);
    EXPECT_GT(std::fabs(pose.getBasis().getColumn(0).y()) + std::fabs(pose.getBasis().getColumn(2).y()), 0.99f);

    BeginFrame(graphics);
    DrawEntities(graphics, sim);
    device.ReadBack();
    // Drawn there, lying: its near end a disc of radius 0.3 at depth 4.55
    // (the eye is at z = -1) about the body's centre, nothing drawn where
    // a standing barrel would reach above it.
    const btVector3 at = pose.getOrigin();
    const double depth = at.z() + 1.0 - 0.45;
    const double scale = 120.0 * 2.414213562373095 / depth;
    const double column = kWidth / 2.0 + at.x() * scale, row = kHeight / 2.0 - at.y() * scale;
    for (double angle = 0.0; angle < 6.28; angle += 0.3) {
        const double inside = 0.3 * scale - 2.0;
        const Rgba pixel = device.At(static_cast<int>(column + inside * std::cos(angle)),
                                     static_cast<int>(row + inside * std::sin(angle)));
        ExpectHue(pixel, {0.55f, 0.3f, 0.12f, 1.0f}, "the barrel's end");
    }
    EXPECT_TRUE(IsClearColourPixel(Seen(at.x(), at.y() + 0.4, at.z() - 0.45)));
    EXPECT_TRUE(IsClearColourPixel(Seen(at.x(), at.y() - 0.4, at.z() - 0.45)));
    EXPECT_FALSE(IsClearColourPixel(Seen(at.x() + 0.28, at.y(), at.z() - 0.45)));
}

TEST_F(SceneTest, ObjectsHaveTheirOwnColoursAndOnlyBallsAndBarrelsAreRound)
{
    // Side by side 6 m away, each in every activation state: a plank (a box
    // of its own colour), a ball and a barrel lying with an end towards the
    // camera, and a plain sphere and cylinder, drawn as their boxes as ever.
    const btQuaternion lying(btVector3(1, 0, 0), 1.5707964f);
    struct Case {
        const char* name;
        Float4 colour;
        float x;
    } cases[] = {
        {"plank", {0.85f, 0.68f, 0.42f, 1.0f}, -2.0f},
        {"ball", {0.2f, 0.45f, 1.0f, 1.0f}, -1.0f},
        {"barrel", {0.55f, 0.3f, 0.12f, 1.0f}, 0.0f},
    };
    for (int state : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "activation state " << state);
        Simulation shown;
        World& scene = shown.world;
        ASSERT_EQ(InitPhysics(scene, nullptr), 0);
        btTransform away(btQuaternion::getIdentity(), btVector3(0, -50, 4));
        scene.players[0]->motionState->setWorldTransform(away);
        for (const Case& c : cases)
            AddObject(scene, c.name, btVector3(c.x, 0, 5), c.x == 0.0f ? lying : btQuaternion::getIdentity())
                ->body->forceActivationState(state);
        CreateEntity(scene, Dynamic, Sphere, 5.0f, 0.25f, 0.25f, 0.25f, CreateMotionState(1.0f, 0, 5));
        Entity* cylinder =
            CreateEntity(scene, Dynamic, Cylinder, 20.0f, 0.3f, 0.45f, 0.3f, CreateMotionState(2.0f, 0, 5));
        cylinder->motionState->setWorldTransform(btTransform(lying, btVector3(2.0f, 0, 5)));
        BeginFrame(graphics);
        DrawEntities(graphics, shown);
        device.ReadBack();
        for (const Case& c : cases)
            ExpectHue(Seen(c.x, 0.0, 4.5), c.colour, c.name);
        // Just inside the corners of the shapes' boxes on their near faces:
        // the plank's box reaches them, the ball and the barrel's round end
        // do not, the plain shapes' boxes do.
        EXPECT_FALSE(IsClearColourPixel(Seen(-2.0 + 0.72, 0.02, 4.8))) << "plank";
        EXPECT_TRUE(IsClearColourPixel(Seen(-1.0 + 0.225, 0.225, 4.75))) << "ball";
        EXPECT_TRUE(IsClearColourPixel(Seen(0.0 + 0.27, 0.27, 4.55))) << "barrel";
        EXPECT_FALSE(IsClearColourPixel(Seen(1.0 + 0.225, 0.225, 4.75))) << "plain sphere";
        EXPECT_FALSE(IsClearColourPixel(Seen(2.0 + 0.27, 0.27, 4.55))) << "plain cylinder";
        ReleaseWorld(scene);
    }
}
