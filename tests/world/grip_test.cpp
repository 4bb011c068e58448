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

TEST(Grip, PressTakesTheNearestMovableBodyInFrontAndInSight)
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
        {"the nearer of two", {{Dynamic, 10, Around(1.6f, 10)}, {Dynamic, 10, Around(1.0f, -20)}}, None, 1},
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
