// The grip on a real world with the real player movement: which body a press
// takes, carrying it along a walk and against the wall, throwing, dropping,
// letting go of a stuck or removed body, and a carried body that never lifts
// the player.
#include "world/grip.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "world/player.h"
#include "world_fixture.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kDegree = 3.14159265f / 180.0f;

// The player at the origin of the x-z plane, resting on the ground, facing
// +x (heading 0) unless a test turns it.
struct GripWorld {
    TestWorld test;
    PlayerController player;
    Intent intent;  // the move and the held buttons; the heading and presses come per frame
    float heading = 0.0f;

    GripWorld()
    {
        player.entity = test.world.players[0];
        PlaceBody(*player.entity, btVector3(0.0f, 0.3f, 0.0f));
        test.Run(0.25f);
    }

    btRigidBody& PlayerBody() { return *test.world.players[0]->body; }
    btVector3 PlayerCentre() { return PlayerBody().getWorldTransform().getOrigin(); }
    btVector3 Hold() { return HoldPoint(PlayerCentre(), heading); }

    static void PlaceBody(Entity& entity, const btVector3& at)
    {
        const btTransform transform(btQuaternion::getIdentity(), at);
        entity.body->setWorldTransform(transform);
        entity.body->setInterpolationWorldTransform(transform);
        entity.motionState->setWorldTransform(transform);
        entity.body->setLinearVelocity(btVector3(0, 0, 0));
        entity.body->setAngularVelocity(btVector3(0, 0, 0));
    }

    // This frame's intent: the held part, the heading and the presses.
    Intent With(uint16_t presses) const
    {
        Intent frame = intent;
        frame.heading = heading;
        frame.buttons |= presses;
        return frame;
    }

    // One running frame as the game orders it: player, grip, physics step.
    void Frame(uint16_t presses = 0)
    {
        const Intent frame = With(presses);
        UpdatePlayer(player, frame, test.world);
        UpdateGrip(test.world, frame);
        StepPhysics(test.world, kFrame);
    }

    void Press() { Frame(IntentGrab); }

    Entity* Wall(float x)
    {
        return CreateEntityWithInertia(test.world, ::Wall, Box, 0.0f, 0.3f, 2.0f, 5.0f,
                                       CreateMotionState(x, 1.0f, 0.0f), btVector3(0, 0, 0));
    }
};

// A cube's centre at distance d from the player's axis along the angle a
// (degrees from the heading): its near face is d - 0.3 - 0.15 from the player
// when a is 0.
btVector3 Around(float d, float a)
{
    return btVector3(d * std::cos(a * kDegree), 0.3f, d * std::sin(a * kDegree));
}

// A cube whose nearest point to the player's axis is its corner at
// distance r and angle a (degrees from the heading; positive to the left,
// +z): the box lies wholly beyond that corner, so GJK's nearest point is the
// corner itself and the angle the grab judges is exactly a.
btVector3 CornerAt(float r, float a)
{
    const btVector3 corner(r * std::cos(a * kDegree), 0.3f, r * std::sin(a * kDegree));
    return corner + btVector3(0.3f, 0.0f, a >= 0.0f ? 0.3f : -0.3f);
}

struct GripFixture : ::testing::Test, GripWorld {};

TEST(Grip, PressTakesTheMovableBodyInReachAndInSightNearestTheMiddleOfTheView)
{
    enum Extra { None, WallBetween, WallAhead };
    struct Body {
        EntityKind kind;
        float mass;
        btVector3 at;
        btVector3 half = btVector3(0.3f, 0.3f, 0.3f);  // half extents of the box
    };
    struct Case {
        const char* name;
        std::vector<Body> bodies;
        Extra extra;
        int taken;              // index into bodies; -1 for nothing
        float playerAt = 0.0f;  // height to put the player's centre at before the press; 0: resting
    };
    const Case cases[] = {
        {"a cube in front", {{Dynamic, 10, Around(1.0f, 0)}}, None, 0},
        {"just in reach: 1.45 m to its face", {{Dynamic, 10, Around(1.9f, 0)}}, None, 0},
        {"just out of reach: 1.55 m", {{Dynamic, 10, Around(2.0f, 0)}}, None, -1},
        {"3 m away", {{Dynamic, 10, Around(3.45f, 0)}}, None, -1},
        {"behind", {{Dynamic, 10, Around(1.0f, 180)}}, None, -1},
        // The half-angle of 60 degrees, bracketed at the cube's nearest point.
        {"nearest corner 58 degrees to the left", {{Dynamic, 10, CornerAt(1.0f, 58)}}, None, 0},
        {"nearest corner 62 degrees to the left", {{Dynamic, 10, CornerAt(1.0f, 62)}}, None, -1},
        {"nearest corner 58 degrees to the right", {{Dynamic, 10, CornerAt(1.0f, -58)}}, None, 0},
        {"nearest corner 62 degrees to the right", {{Dynamic, 10, CornerAt(1.0f, -62)}}, None, -1},
        // Above and below: the cube's near bottom (top) edge 0.15 m out from
        // the player's top (bottom) disc and v up (down): sqrt(0.15^2 + v^2)
        // is 1.408 m for v = 1.4 and 1.557 m for v = 1.55.
        {"above, 1.41 m up", {{Dynamic, 10, btVector3(0.6f, 0.6f + 1.4f + 0.3f, 0.0f)}}, None, 0},
        {"above, 1.56 m up", {{Dynamic, 10, btVector3(0.6f, 0.6f + 1.55f + 0.3f, 0.0f)}}, None, -1},
        {"below, 1.41 m down", {{Dynamic, 10, btVector3(0.6f, 2.7f - 1.4f - 0.3f, 0.0f)}}, None, 0, 3.0f},
        {"below, 1.56 m down", {{Dynamic, 10, btVector3(0.6f, 2.7f - 1.55f - 0.3f, 0.0f)}}, None, -1, 3.0f},
        // Of several, the one nearest the middle of the view, a metre of
        // distance weighing as 10 degrees.
        {"straight ahead over a nearer one 45 degrees aside",
         {{Dynamic, 10, Around(1.4f, 0)}, {Dynamic, 10, Around(0.8f, 45)}},
         None,
         0},
        {"10 degrees aside over 20 degrees aside and nearer",
         {{Dynamic, 10, Around(1.6f, 10)}, {Dynamic, 10, Around(1.0f, -20)}},
         None,
         0},
        {"of two in a line, the nearer", {{Dynamic, 10, Around(1.75f, 0)}, {Dynamic, 10, Around(0.9f, 0)}}, None, 1},
        {"of two equally aside, the nearer",
         {{Dynamic, 10, Around(1.6f, 25)}, {Dynamic, 10, Around(1.0f, -25)}},
         None,
         1},
        {"beyond the wall", {{Dynamic, 10, Around(1.9f, 0)}}, WallBetween, -1},
        {"facing the wall: never the wall itself", {}, WallAhead, -1},
        {"a platform", {{Platform, 0, btVector3(1.0f, 0.3f, 0.0f)}}, None, -1},
        {"a cube on a platform at chest height",
         {{Platform, 0, btVector3(1.0f, 0.8f, 0.0f), btVector3(0.45f, 0.15f, 0.45f)},
          {Dynamic, 10, btVector3(1.0f, 1.25f, 0.0f)}},
         None,
         1},
        {"a dynamic body of mass 0 is static", {{Dynamic, 0, Around(1.0f, 0)}}, None, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GripWorld w;
        std::vector<Entity*> bodies;
        for (const Body& b : c.bodies) {
            bodies.push_back(CreateEntity(w.test.world, b.kind, Box, b.mass, b.half.x(), b.half.y(),
                                          b.half.z(), CreateMotionState(b.at.x(), b.at.y(), b.at.z())));
        }
        if (c.extra == WallBetween)
            w.Wall(1.0f);
        if (c.extra == WallAhead)
            w.Wall(0.6f);
        if (c.playerAt != 0.0f)
            GripWorld::PlaceBody(*w.player.entity, btVector3(0.0f, c.playerAt, 0.0f));

        w.Press();

        Entity* expected = c.taken < 0 ? nullptr : bodies[static_cast<size_t>(c.taken)];
        EXPECT_EQ(expected, HeldEntity(w.test.world));
        if (expected != nullptr) {
            EXPECT_EQ(DISABLE_DEACTIVATION, expected->body->getActivationState());
            EXPECT_FALSE(expected->body->checkCollideWith(&w.PlayerBody()));
        }
    }
}

TEST_F(GripFixture, CarriedAlongAWalkAtTheHoldPointAndStoppedByTheWall)
{
    Entity* cube = test.Cube(1.0f, 0.3f, 0.0f);
    Entity* wall = Wall(6.0f);
    Press();
    ASSERT_EQ(cube, HeldEntity(test.world));

    // Lifted to the hold point within half a second.
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_LT((OriginOf(*cube) - Hold()).length(), 0.05f);

    // Walking and sprinting towards the wall, turning on the way: on open
    // ground the cube keeps within 0.3 m of the hold point.
    intent.moveForward = 1.0f;
    const float startX = PlayerCentre().x();
    float worst = 0.0f;
    for (int i = 0; i < 60; ++i) {
        heading = 0.3f * std::sin(static_cast<float>(i) * 0.1f);
        intent.buttons = i > 30 ? IntentSprint : 0;
        Frame();
        worst = std::fmax(worst, (OriginOf(*cube) - Hold()).length());
    }
    EXPECT_LT(worst, 0.3f);
    // Half a second each of walking (2 m/s) and sprinting (4 m/s).
    EXPECT_GT(PlayerCentre().x() - startX, 2.0f) << "the player walked";
    RecordProperty("carry_error_mm", static_cast<int>(worst * 1000.0f));
    std::printf("carry error on open ground while walking, sprinting and turning: %.4f m\n", worst);

    // On against the wall: the cube stops at its face, still held.
    heading = 0.0f;
    for (int i = 0; i < 120; ++i)
        Frame();
    const float face = OriginOf(*wall).x() - 0.3f;
    EXPECT_LT(OriginOf(*cube).x(), face - 0.3f + 0.02f);
    EXPECT_GT(OriginOf(*cube).x(), face - 0.3f - 0.05f) << "the cube reached the wall";
    EXPECT_GT(OriginOf(*cube).y(), 0.25f);
    EXPECT_EQ(cube, HeldEntity(test.world));
}

TEST_F(GripFixture, ThrowAddsEightMetresASecondAlongTheHeadingTiltedUp)
{
    for (const float h : {0.0f, 2.0f, -2.5f}) {
        for (const bool walking : {false, true}) {
            SCOPED_TRACE(testing::Message() << "heading " << h << (walking ? ", walking" : ""));
            heading = h;
            Entity* cube = test.Cube(1.0f * std::cos(h), 0.3f, 1.0f * std::sin(h));
            Press();
            ASSERT_EQ(cube, HeldEntity(test.world));
            for (int i = 0; i < 20; ++i)
                Frame();
            const btVector3 playerVelocity = walking ? btVector3(1.5f, 0.0f, -0.5f) : btVector3(0, 0, 0);
            PlayerBody().setLinearVelocity(playerVelocity);

            UpdateGrip(test.world, With(IntentThrow));

            // What the throw added: 8 m/s, 15 degrees up, along the heading.
            const btVector3 added = cube->body->getLinearVelocity() - playerVelocity;
            EXPECT_NEAR(8.0f, added.length(), 1e-4f);
            EXPECT_NEAR(15.0f, std::asin(added.y() / added.length()) / kDegree, 1e-3f);
            EXPECT_NEAR(0.0f, std::remainder(std::atan2(added.z(), added.x()) - h, 2.0f * 3.14159265f), 1e-4f);
            const btVector3 expected = cube->body->getLinearVelocity();
            EXPECT_EQ(nullptr, HeldEntity(test.world));
            EXPECT_TRUE(cube->body->checkCollideWith(&PlayerBody()));

            // Free flight from there: nothing drives it any more.
            StepPhysics(test.world, kFrame);
            EXPECT_NEAR(expected.y() - 10.0f * kFrame, cube->body->getLinearVelocity().y(), 0.02f);
            RemoveEntity(test.world, 2);
            PlaceBody(*player.entity, btVector3(0.0f, 0.3f, 0.0f));
        }
    }
    // A throw press with nothing held does nothing.
    Frame(IntentThrow);
    EXPECT_EQ(nullptr, HeldEntity(test.world));
}

TEST_F(GripFixture, SecondPressDropsWithTheCurrentVelocityAndTheBodyMaySleepAgain)
{
    Entity* cube = test.Cube(1.0f, 0.3f, 0.0f);
    Press();
    intent.moveForward = 1.0f;
    for (int i = 0; i < 30; ++i)
        Frame();
    // Held for long enough to sleep: it does not.
    intent.moveForward = 0.0f;
    for (int i = 0; i < 240; ++i)
        Frame();
    EXPECT_EQ(DISABLE_DEACTIVATION, cube->body->getActivationState());
    cube->body->setLinearVelocity(btVector3(0.5f, 0.2f, 0.0f));

    UpdateGrip(test.world, With(IntentGrab));

    EXPECT_EQ(nullptr, HeldEntity(test.world));
    EXPECT_EQ(btVector3(0.5f, 0.2f, 0.0f), cube->body->getLinearVelocity());
    EXPECT_TRUE(cube->body->checkCollideWith(&PlayerBody()));
    test.Run(4.0f);
    EXPECT_NEAR(0.3f, OriginOf(*cube).y(), 0.02f);
    EXPECT_EQ(ISLAND_SLEEPING, cube->body->getActivationState());
}

TEST_F(GripFixture, StuckBeyondTwoAndAHalfMetresIsLetGoButATurnIsNot)
{
    Entity* cube = test.Cube(1.0f, 0.3f, 0.0f);
    Press();
    for (int i = 0; i < 30; ++i)
        Frame();

    // Turning round in one frame swings the hold point 2.4 m: held on.
    heading = 3.14159265f;
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(cube, HeldEntity(test.world));
    EXPECT_LT((OriginOf(*cube) - Hold()).length(), 0.05f);

    // The player on the far side of a wall: the cube is held against it,
    // more than 2.5 m from the hold point, and let go a quarter second later.
    heading = 0.0f;
    Wall(-1.0f);
    PlaceBody(*cube, btVector3(-1.6f, 0.3f, 0.0f));
    PlaceBody(*player.entity, btVector3(1.5f, 0.3f, 0.0f));
    for (int i = 0; i < 12; ++i)
        Frame();
    EXPECT_EQ(cube, HeldEntity(test.world));
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(nullptr, HeldEntity(test.world));
    EXPECT_LT(OriginOf(*cube).x(), -1.3f);
}

// The let-go distance bracketed: the player behind a wall at x -1 (faces at
// -1.3 and -0.7), facing +x, holds a cube the wall stops at x -1.6 while the
// hold point lies 1.2 m ahead of the player at its height: 2.8 m + x of the
// player from the cube.
TEST(Grip, ACubeStuckWithinTwoAndAHalfMetresIsHeldBeyondItLetGo)
{
    struct Case {
        float playerX;
        bool held;  // after a second
    };
    for (const Case c : {Case{-0.45f, true}, Case{-0.15f, false}}) {
        SCOPED_TRACE(testing::Message() << "player at x " << c.playerX);
        GripWorld w;
        w.Wall(-1.0f);
        Entity* cube = w.test.Cube(-1.6f, 0.3f, 0.0f);
        TakeHold(w.test.world, *cube, 0.0f);
        GripWorld::PlaceBody(*w.player.entity, btVector3(c.playerX, 0.3f, 0.0f));
        float error = 0.0f;
        for (int i = 0; i < 60; ++i) {
            w.Frame();
            if (i == 5)
                error = (OriginOf(*cube) - w.Hold()).length();
        }
        EXPECT_NEAR(c.playerX + 2.8f, error, 0.05f);
        EXPECT_EQ(c.held ? cube : nullptr, HeldEntity(w.test.world));
    }
}

// Shapes' distance: negative while they overlap.
float Gap(const btRigidBody& a, const btRigidBody& b)
{
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
    btGjkPairDetector detector(static_cast<const btConvexShape*>(a.getCollisionShape()),
                               static_cast<const btConvexShape*>(b.getCollisionShape()), &simplex, &penetration);
    btGjkPairDetector::ClosestPointInput input;
    input.m_transformA = a.getWorldTransform();
    input.m_transformB = b.getWorldTransform();
    btPointCollector result;
    detector.getClosestPoints(input, result, nullptr);
    return result.m_distance;
}

// Where a cube is carried: the hold point on open ground, nearer in front of
// a static or kinematic body in the way, never nearer than the player's half
// width (0.15) + the cube's bounding radius (0.52) + 0.02 = 0.69 m.
TEST(Grip, TheCarryPointComesInFrontOfWhatIsInTheWay)
{
    enum Obstacle { Nothing, WallAt, PlatformAt, CubeAt };
    const struct {
        const char* name;
        Obstacle obstacle;
        float x;          // the obstacle's centre, m ahead of the player
        float expectedX;  // the carry point's, m ahead
    } cases[] = {
        {"open ground", Nothing, 0.0f, 1.2f},
        {"a wall face 1.6 m ahead: out of the way", WallAt, 1.9f, 1.2f},
        {"a wall face 1.0 m ahead", WallAt, 1.3f, 0.7f},
        {"a wall face 0.5 m ahead: no room", WallAt, 0.8f, 0.69f},
        {"a platform face 1.0 m ahead", PlatformAt, 1.45f, 0.7f},
        {"a cube 1.0 m ahead is pushed aside", CubeAt, 1.3f, 1.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GripWorld w;
        Entity* cube = w.test.Cube(0.9f, 0.3f, 0.0f);
        if (c.obstacle == WallAt)
            w.Wall(c.x);
        if (c.obstacle == PlatformAt)
            CreateEntityWithInertia(w.test.world, Platform, Box, 0.0f, 0.45f, 0.45f, 0.45f,
                                    CreateMotionState(c.x, 0.6f, 0.0f), btVector3(0, 0, 0));
        if (c.obstacle == CubeAt)
            w.test.Cube(c.x, 0.6f, 0.0f);
        const btVector3 centre = w.PlayerCentre();
        const btVector3 carry = CarryPoint(w.test.world, *w.player.entity, *cube, centre, 0.0f);
        EXPECT_NEAR(carry.x() - centre.x(), c.expectedX, 0.01f);
        EXPECT_NEAR(carry.y() - centre.y(), kHoldHeight, 1e-5f);
        EXPECT_NEAR(carry.z() - centre.z(), 0.0f, 1e-5f);
        if (c.expectedX == 1.2f) {
            EXPECT_EQ(carry, HoldPoint(centre, 0.0f)) << "exactly the hold point";
        }
    }
}

// Holding a cube and walking into the wall: the player walks into the cube
// the wall stops. Let go there, the cube goes on as it moved (it passes
// through the player until the two are apart) instead of being shot out
// through the player; once the player steps back it collides with the
// player again.
TEST(Grip, ACubePressedIntoThePlayerIsNotShotOutWhenLetGo)
{
    for (const bool swinging : {false, true}) {
        SCOPED_TRACE(swinging ? "turning to and fro" : "straight at the wall");
        GripWorld w;
        w.Wall(1.6f);
        Entity* cube = w.test.Cube(1.0f, 0.3f, 0.0f);
        w.Press();
        w.intent.moveForward = 1.0f;
        for (int i = 0; i < 90; ++i) {
            if (swinging)
                w.heading = 0.6f * std::sin(static_cast<float>(i) * 0.2f);
            w.Frame();
        }
        ASSERT_LT(Gap(w.PlayerBody(), *cube->body), -0.1f) << "the cube is inside the player";
        auto horizontalSpeed = [cube] {
            const btVector3 v = cube->body->getLinearVelocity();
            return std::hypot(v.x(), v.z());
        };
        const float speedLetGo = horizontalSpeed();
        const btVector3 letGo = OriginOf(*cube);
        w.Press();
        EXPECT_EQ(nullptr, HeldEntity(w.test.world));
        EXPECT_EQ(cube->id, w.test.world.grips[0].parting);
        EXPECT_FALSE(cube->body->checkCollideWith(&w.PlayerBody()));

        float fastest = 0.0f;
        float farthest = 0.0f;
        for (int i = 0; i < 60; ++i) {
            w.Frame();
            fastest = std::fmax(fastest, horizontalSpeed());
            btVector3 moved = OriginOf(*cube) - letGo;
            moved.setY(0.0f);
            farthest = std::fmax(farthest, moved.length());
        }
        EXPECT_LT(fastest, speedLetGo + 0.25f) << "nothing pushed the cube out";
        if (!swinging) {
            EXPECT_LT(farthest, 0.3f) << "the cube dropped where it was let go";
        }

        w.intent.moveForward = -1.0f;
        for (int i = 0; i < 40; ++i)
            w.Frame();
        EXPECT_GT(Gap(w.PlayerBody(), *cube->body), 0.0f);
        EXPECT_EQ(EntityId{}, w.test.world.grips[0].parting);
        EXPECT_TRUE(cube->body->checkCollideWith(&w.PlayerBody()));
    }
}

// A fast flick of the view swings the hold point round metres in a frame:
// the drive moves the cube at most at the throw speed relative to the
// player, and a resting cube it hits is knocked no faster than a throw.
TEST(Grip, AFlickMovesTheHeldCubeNoFasterThanAThrow)
{
    GripWorld w;
    Entity* held = w.test.Cube(1.0f, 0.3f, 0.0f);
    Entity* resting = w.test.Cube(0.0f, 0.9f, 1.2f);
    w.Press();
    for (int i = 0; i < 30; ++i)
        w.Frame();
    float fastestHeld = 0.0f;
    float fastestHit = 0.0f;
    for (int i = 0; i < 60; ++i) {
        w.heading = i < 20 ? 1.5707964f * static_cast<float>(i % 4) : 1.5707964f;
        w.Frame();
        fastestHeld = std::fmax(fastestHeld, held->body->getLinearVelocity().length());
        fastestHit = std::fmax(fastestHit, resting->body->getLinearVelocity().length());
    }
    EXPECT_LE(fastestHeld, kThrowSpeed + 0.05f);
    EXPECT_GT(fastestHit, 1.0f) << "the swing hit the resting cube";
    EXPECT_LE(fastestHit, kThrowSpeed + 0.05f);
}

TEST_F(GripFixture, ACarriedBodyUnderThePlayerNeverLiftsIt)
{
    // The player jumps again and again onto the cube it carries, which its
    // hold point would pull up into the player.
    Entity* cube = test.Cube(1.0f, 0.3f, 0.0f);
    Press();
    ASSERT_EQ(cube, HeldEntity(test.world));
    intent.buttons = IntentJump;
    float fastestUp = 0.0f;
    float highest = 0.0f;
    for (int i = 0; i < 240; ++i) {
        const btVector3 centre = PlayerCentre();
        PlaceBody(*cube, btVector3(centre.x(), centre.y() - 0.5f, centre.z()));
        Frame();
        fastestUp = std::fmax(fastestUp, PlayerBody().getLinearVelocity().y());
        highest = std::fmax(highest, PlayerCentre().y());
    }
    EXPECT_LE(fastestUp, player.jumpSpeed + 1e-3f);
    // A jump from the ground rises v^2 / 2g = 1.25 m.
    EXPECT_LT(highest, 0.3f + 1.25f + 0.05f);
}

TEST_F(GripFixture, RemovingTheHeldBodyLetsGo)
{
    test.Cube(5.0f, 0.3f, 5.0f);
    Entity* cube = test.Cube(1.0f, 0.3f, 0.0f);
    Press();
    ASSERT_EQ(cube, HeldEntity(test.world));

    RemoveEntity(test.world, 3);

    EXPECT_EQ(nullptr, HeldEntity(test.world));
    for (int i = 0; i < 10; ++i)
        Frame();
    ExpectTablesMatchDispatcher(test.world);
    // Held again, then the whole world cleared: let go before the player goes.
    Entity* other = test.world.entities[2];
    PlaceBody(*other, btVector3(1.0f, 0.3f, 0.0f));
    Press();
    ASSERT_EQ(other, HeldEntity(test.world));
    RemoveAllEntities(test.world);
    EXPECT_EQ(nullptr, HeldEntity(test.world));
}

}  // namespace
