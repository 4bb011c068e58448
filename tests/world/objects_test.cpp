// The sandbox's objects on a real world: their bodies, how their materials
// make them bounce, roll and stand, and where give puts one.
#include "world/objects.h"

#include <cmath>

#include <gtest/gtest.h>

#include "world/grip.h"
#include "world_fixture.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

const ObjectType& Type(const char* name)
{
    const ObjectType* type = FindObjectType(std::string_view(name));
    EXPECT_NE(type, nullptr) << name;
    return type != nullptr ? *type : kObjectTypes[0];
}

Entity* Make(TestWorld& test, const char* name, const btVector3& at,
             const btQuaternion& rotation = btQuaternion::getIdentity())
{
    return CreateObject(test.world, Type(name), btTransform(rotation, at));
}

// Height of the lowest point of a body above the ground (y = 0).
float Clearance(const Entity& entity)
{
    btVector3 low, high;
    entity.body->getAabb(low, high);
    return low.y();
}

// The highest clearance a falling body reaches after the ground has first
// stopped its fall, within seconds.
float ReboundHeight(TestWorld& test, const Entity& body, float seconds)
{
    bool landed = false;
    float highest = 0.0f;
    for (float t = 0.0f; t < seconds; t += kFrame) {
        const float before = body.body->getLinearVelocity().y();
        StepPhysics(test.world, kFrame);
        landed = landed || (before < -1.0f && body.body->getLinearVelocity().y() > before + 1.0f);
        if (landed)
            highest = std::max(highest, Clearance(body));
    }
    return highest;
}

// Facing the start-up scene's wall (heading pi), its near face at x = -2.7,
// from x: an intent of standing still that keeps facing it.
const Intent kFacingTheWall{0.0f, 0.0f, 3.1415927f};

void FaceTheWall(TestWorld& test, float x)
{
    Entity& player = *test.world.players[0];
    const btTransform at(btQuaternion::getIdentity(), btVector3(x, 0.3f, -1.0f));
    player.body->setWorldTransform(at);
    player.motionState->setWorldTransform(at);
    test.world.grips[0].heading = kFacingTheWall.heading;
}

}  // namespace

TEST(Objects, EachIsTheBodyItsNameSays)
{
    struct Case {
        const char* name;
        ObjectKind kind;
        ShapeKind shape;
        btVector3 params;
        float mass;
    } cases[] = {
        {"cube", PlainBody, Box, btVector3(0.3f, 0.3f, 0.3f), 10.0f},
        {"ball", Ball, Sphere, btVector3(0.25f, 0.25f, 0.25f), 5.0f},
        {"plank", Plank, Box, btVector3(0.8f, 0.05f, 0.2f), 6.0f},
        {"barrel", Barrel, Cylinder, btVector3(0.3f, 0.45f, 0.3f), 20.0f},
    };
    ASSERT_EQ(std::size(cases), std::size(kObjectTypes));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld test;
        const Entity& made = *Make(test, c.name, btVector3(0, 2, 0));
        EXPECT_EQ(made.kind, Dynamic);
        EXPECT_EQ(made.object, c.kind);
        EXPECT_EQ(made.shapeKind, c.shape);
        EXPECT_EQ(btVector3(made.shapeParams[0], made.shapeParams[1], made.shapeParams[2]), c.params);
        EXPECT_EQ(made.mass, c.mass);
        EXPECT_TRUE(made.spawned);
        EXPECT_EQ(made.body->getInvMass(), 1.0f / c.mass);
    }
    EXPECT_EQ(FindObjectType(std::wstring_view(L"barrel")), &Type("barrel"));
    EXPECT_EQ(FindObjectType(std::string_view("Barrel")), nullptr);
    EXPECT_EQ(FindObjectType(std::string_view("")), nullptr);
}

TEST(Objects, BallsBounceAndTheOthersHardly)
{
    // A bounce keeps the restitution's share of the speed, so a body
    // dropped on the ground rebounds to about its square of the drop height
    // (the ball's 0.36; the solver's push out of the ground adds a little).
    struct Case {
        const char* name;
        float drop;         // m, from the body's lowest point
        float least, most;  // the rebound over the drop
    } cases[] = {
        {"ball", 1.0f, 0.3f, 0.7f},    {"ball", 2.0f, 0.3f, 0.7f},   {"ball", 4.0f, 0.3f, 0.7f},
        {"barrel", 2.0f, 0.0f, 0.15f}, {"plank", 2.0f, 0.0f, 0.02f}, {"cube", 2.0f, 0.0f, 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " from " << c.drop << " m");
        TestWorld test;
        const Entity& body = *Make(test, c.name, btVector3(5, c.drop + Type(c.name).params[1], 5));
        const float rebound = ReboundHeight(test, body, 3.0f) / c.drop;
        EXPECT_GE(rebound, c.least);
        EXPECT_LE(rebound, c.most);
    }
}

TEST(Objects, BallsAndBarrelsOnTheirSideRollAndComeToRest)
{
    struct Case {
        const char* name;
        btQuaternion rotation;  // a barrel lies with its axis along z
    } cases[] = {
        {"ball", btQuaternion::getIdentity()},
        {"barrel", btQuaternion(btVector3(1, 0, 0), 1.5707964f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld test;
        const float radius = Type(c.name).params[0];
        Entity& body = *Make(test, c.name, btVector3(5, radius, 5), c.rotation);
        test.Run(0.5f);
        body.body->setLinearVelocity(btVector3(3, 0, 0));
        body.body->setAngularVelocity(btVector3(0, 0, -3 / radius));
        float travelled = 0.0f, seconds = 0.0f;
        const float from = OriginOf(body).x();
        for (; seconds < 40.0f && body.body->isActive(); seconds += kFrame) {
            StepPhysics(test.world, kFrame);
            const btVector3 v = body.body->getLinearVelocity();
            // Rolling without sliding: the contact point stands still.
            if (v.x() > 0.5f) {
                EXPECT_NEAR(-body.body->getAngularVelocity().z() * radius, v.x(), 0.05f) << seconds;
            }
        }
        travelled = OriginOf(body).x() - from;
        EXPECT_GT(travelled, 4.0f);
        EXPECT_LT(travelled, 30.0f);
        EXPECT_FALSE(body.body->isActive()) << "still moving after 40 s";
    }
}

TEST(Objects, ABarrelStandsOnItsEndAndAPushTopplesItNot)
{
    TestWorld test;
    Entity& barrel = *Make(test, "barrel", btVector3(5, 0.45f, 5));
    test.Run(0.5f);
    barrel.body->setLinearVelocity(btVector3(1, 0, 0));
    test.Run(3.0f);
    EXPECT_GT(barrel.body->getWorldTransform().getBasis().getColumn(1).y(), 0.999f);
    EXPECT_NEAR(OriginOf(barrel).y(), 0.45f, 0.01f);
}

TEST(Objects, APlankLeantOnAStepIsARampThatHoldsACubeAndRollsABall)
{
    // The plank's low end on the ground at x = -0.5, resting on the top edge
    // of a step 1 m further on: a slope of the given angle. A cube put on it
    // stays (after settling a few centimetres) up to about 20 degrees, the
    // product of the plank's and the cube's friction (0.4) being tan 22
    // degrees; a ball rolls down.
    struct Case {
        const char* object;
        float degrees;
        float least, most;  // how far down the slope it goes in 3 s, m
    } cases[] = {
        {"cube", 10.0f, 0.0f, 0.1f},
        {"cube", 18.0f, 0.0f, 0.1f},
        {"cube", 25.0f, 0.3f, 2.0f},
        {"ball", 10.0f, 1.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.object << " at " << c.degrees << " degrees");
        TestWorld test;
        const float angle = c.degrees * 3.14159265f / 180.0f;
        const float height = std::tan(angle);
        CreateEntityWithInertia(test.world, Wall, Box, 0.0f, 0.5f, height / 2, 0.5f,
                                CreateMotionState(1.0f, height / 2, 0.0f), btVector3(0, 0, 0));
        const btVector3 along(std::cos(angle), std::sin(angle), 0), up(-std::sin(angle), std::cos(angle), 0);
        const btQuaternion slope(btVector3(0, 0, 1), angle);
        Entity& plank = *Make(test, "plank", btVector3(-0.5f, 0, 0) + along * 0.8f + up * 0.05f, slope);
        test.Run(1.0f);
        const btVector3 plankAt = OriginOf(plank);

        Entity& body = *Make(test, c.object, plankAt + up * (0.05f + Type(c.object).params[1]), slope);
        test.Run(0.5f);
        const btVector3 settled = OriginOf(body);
        test.Run(3.0f);
        const float down = (settled - OriginOf(body)).dot(along);
        EXPECT_GE(down, c.least);
        EXPECT_LE(down, c.most);
        EXPECT_LT((OriginOf(plank) - plankAt).length(), 0.05f) << "the ramp itself moved";
    }
}

TEST(Objects, GivePutsTheObjectShortOfAWallBetweenThePlayerAndTheHoldPoint)
{
    // The player 0.5 m from the wall's near face, facing it: the hold point
    // lies 0.7 m beyond the face, and the object is made on the player's
    // side of it.
    for (const ObjectType& type : kObjectTypes) {
        SCOPED_TRACE(type.name);
        TestWorld test(true);
        FaceTheWall(test, -2.2f);
        ASSERT_LT(HoldPoint(OriginOf(*test.world.players[0]), test.world.grips[0].heading).x(), -2.7f);

        Entity& given = *GiveObject(test.world, type);
        EXPECT_GT(OriginOf(given).x(), -2.7f);
        EXPECT_EQ(HeldEntity(test.world), &given);
        // Carried against the wall from then on, never through it (its far
        // face is at x = -3.3).
        for (int frame = 0; frame < 60; ++frame) {
            StepSimulation(test.sim, kFacingTheWall, kFrame);
            ASSERT_GT(OriginOf(given).x(), -3.0f) << "through the wall";
        }
        EXPECT_EQ(HeldEntity(test.world), &given);
    }
}

TEST(Objects, AHeldBallPressedAgainstTheWallStaysStill)
{
    // The grip drives it into the wall every sub-step: were it to bounce
    // off each time, it would shake by centimetres.
    TestWorld test(true);
    FaceTheWall(test, -2.0f);
    Entity& ball = *GiveObject(test.world, Type("ball"));
    for (int frame = 0; frame < 60; ++frame)
        StepSimulation(test.sim, kFacingTheWall, kFrame);
    float least = OriginOf(ball).x(), most = least;
    for (int frame = 0; frame < 60; ++frame) {
        StepSimulation(test.sim, kFacingTheWall, kFrame);
        least = std::min(least, OriginOf(ball).x());
        most = std::max(most, OriginOf(ball).x());
    }
    EXPECT_EQ(HeldEntity(test.world), &ball);
    EXPECT_NEAR(least, -2.7f + 0.25f, 0.01f) << "against the wall";
    EXPECT_LT(most - least, 0.005f);
}
