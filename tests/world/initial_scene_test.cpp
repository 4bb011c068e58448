// The initial scene after start-up, the platform paths driven by the phase,
// and the R reset of a scene that has been running.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "world/platforms.h"
#include "world_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct SceneRow {
    EntityKind kind;
    ShapeKind shape;
    btVector3 params;
    float mass;
    btVector3 origin;
    bool zeroInertia;
};

const SceneRow kExpectedScene[] = {
    {Ground, Plane, btVector3(0, 1, 0), 0, btVector3(0, -1, 0), true},
    {Player, Cylinder, btVector3(0.15f, 0.3f, 0.15f), 100, btVector3(1.0f, 0.3f, -1.0f), false},
    {Wall, Box, btVector3(0.3f, 2.0f, 5.0f), 0, btVector3(-3, 1, -1), true},
    {Platform, Box, btVector3(0.45f, 0.15f, 0.45f), 0, btVector3(0, 0.5f, 0), true},
    {Platform, Box, btVector3(0.45f, 0.15f, 0.45f), 0, btVector3(3, 1, 0), true},
    {Platform, Box, btVector3(0.45f, 0.15f, 0.45f), 0, btVector3(3, 2, 2), true},
    {Dynamic, Box, btVector3(0.3f, 0.3f, 0.3f), 10, btVector3(0, 6, 0), false},
    {Dynamic, Box, btVector3(0.3f, 0.3f, 0.3f), 10, btVector3(0, 40, 0), false},
    {Dynamic, Box, btVector3(0.3f, 0.3f, 0.3f), 10, btVector3(0, 80, 0), false},
    {Dynamic, Box, btVector3(0.3f, 0.3f, 0.3f), 10, btVector3(3, 4, 2), false},
};

btVector3 ParamsOf(const Entity& e)
{
    return btVector3(e.shapeParams[0], e.shapeParams[1], e.shapeParams[2]);
}

TEST(Scene, StartUpHoldsTheTenEntriesInOrder)
{
    TestWorld test(true);
    EXPECT_EQ(1u, test.FollowedIndex());
    EXPECT_EQ(test.world.entities[1], test.world.players[0]);
    ASSERT_EQ(10u, test.world.entities.size());
    EXPECT_EQ(10, test.world.physicsWorld->getNumCollisionObjects());
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const SceneRow& row = kExpectedScene[i];
        const Entity& e = *test.world.entities[i];
        EXPECT_EQ(row.kind, e.kind);
        EXPECT_EQ(row.shape, e.shapeKind);
        EXPECT_EQ(row.params, ParamsOf(e));
        EXPECT_EQ(row.mass, e.mass);
        EXPECT_EQ(row.origin, e.startTransform.getOrigin());
        EXPECT_EQ(row.origin, OriginOf(e));
        EXPECT_EQ(btMatrix3x3::getIdentity(), e.startTransform.getBasis());
        EXPECT_EQ(row.zeroInertia, e.localInertia.isZero());
    }
}

// Where the three platforms are: the turning platform's local +x axis and
// the origins of the sliding and the bobbing platforms.
struct PlatformPoses {
    btVector3 turningXAxis;
    btVector3 sliding;
    btVector3 bobbing;
};

// The poses at the quarter turns, worked out by hand: the turning platform
// turns right-handed about +y (a quarter turn takes +x to -z), the sliding
// platform swings 1 m either way along z, the bobbing one 0.5 m along y,
// the other way round.
const PlatformPoses kQuarterTurnPoses[] = {
    {btVector3(1, 0, 0), btVector3(3, 1, 0), btVector3(3, 1, 2)},      // 0
    {btVector3(0, 0, -1), btVector3(3, 1, 1), btVector3(3, 0.5f, 2)},  // pi/2
    {btVector3(-1, 0, 0), btVector3(3, 1, 0), btVector3(3, 1, 2)},     // pi
    {btVector3(0, 0, 1), btVector3(3, 1, -1), btVector3(3, 1.5f, 2)},  // 3 pi/2
};

// Expected poses at phase p: the table at a quarter turn, the paths written
// out by hand between them.
PlatformPoses PosesAtPhase(double p)
{
    const double quarters = p / (kPi / 2);
    const double nearest = std::round(quarters);
    if (std::abs(quarters - nearest) < 1e-9 && nearest >= 0 && nearest < 4)
        return kQuarterTurnPoses[static_cast<size_t>(nearest)];
    const float s = float(std::sin(p));
    return {btVector3(float(std::cos(p)), 0, -s), btVector3(3, 1, s), btVector3(3, 1 - 0.5f * s, 2)};
}

void ExpectNear(const char* what, const btVector3& want, const btVector3& got, float tolerance)
{
    EXPECT_LE((got - want).length(), tolerance) << what << " is " << testing::PrintToString(got)
                                                << ", expected " << testing::PrintToString(want);
}

void ExpectPlatformsAtPhase(const World& world, double p)
{
    SCOPED_TRACE("phase " + std::to_string(p));
    const PlatformPoses want = PosesAtPhase(p);
    const btTransform& turning = world.entities[3]->body->getWorldTransform();
    ExpectNear("turning platform's x axis", want.turningXAxis, turning.getBasis() * btVector3(1, 0, 0), 1e-5f);
    ExpectNear("turning platform", btVector3(0, 0.5f, 0), turning.getOrigin(), 1e-6f);
    ExpectNear("sliding platform", want.sliding, OriginOf(*world.entities[4]), 1e-5f);
    const btVector3 bobbing = OriginOf(*world.entities[5]);
    ExpectNear("bobbing platform", want.bobbing, bobbing, 1e-5f);
    for (size_t i = 4; i <= 5; ++i) {
        EXPECT_EQ(btMatrix3x3::getIdentity(), world.entities[i]->body->getWorldTransform().getBasis());
    }
    // Motion states carry the same pose for drawing.
    btTransform drawn;
    world.entities[5]->motionState->getWorldTransform(drawn);
    EXPECT_EQ(bobbing, drawn.getOrigin());
}

TEST(Platforms, PosesAlongThePaths)
{
    struct Case {
        const char* name;
        double frameSeconds;
        int frames;
        double phase;  // expected afterwards
    };
    const Case cases[] = {
        {"first frame, phase still 0", 0.0, 1, 0.0},    {"one second in frames", 1.0 / 60.0, 60, kPi / 2},
        {"one second at once", 1.0, 1, kPi / 2},        {"three seconds", 0.5, 6, 1.5 * kPi},
        {"one frame of 5 s wraps to 0", 5.0, 1, 0.0},   {"exactly one period wraps to 0", 4.0, 1, 0.0},
        {"just short of a period", 3.9, 1, 1.95 * kPi}, {"a period in frames", 0.25, 16, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld test(true);
        for (int i = 0; i < c.frames; ++i) {
            AnimatePlatforms(test.world, c.frameSeconds);
        }
        EXPECT_NEAR(c.phase, test.world.platformPhase, 1e-9);
        ExpectPlatformsAtPhase(test.world, c.phase);
    }
}

// R between two running frames: the step after it must see each platform
// move along its path, exactly as in a run without R. Frames of four whole
// sub-steps make the step's velocity the path's secant over one frame.
TEST(Platforms, ResetKeepsTheStepAfterItOnThePaths)
{
    const float frame = 4.0f * kFixedSubStep;
    const double phases[] = {0.3, kPi / 2, 2.5, kPi, 4.4, 5.9};
    for (double target : phases) {
        SCOPED_TRACE(target);
        TestWorld plain(true), reset(true);
        while (reset.world.platformPhase < target) {
            for (TestWorld* test : {&plain, &reset}) {
                AnimatePlatforms(test->world, frame);
                StepPhysics(test->world, frame);
            }
        }
        ResetAllEntities(reset.world);
        for (TestWorld* test : {&plain, &reset}) {
            AnimatePlatforms(test->world, frame);
            StepPhysics(test->world, frame);
        }

        // The paths' derivatives in the middle of the frame: entry 3 turns
        // at pi/2 rad/s about +y, entry 4 moves along z at cos(p) pi/2 m/s,
        // entry 5 along y at -cos(p) pi/4 m/s.
        const double middle = plain.world.platformPhase - frame * kPi / 4;
        const btVector3 linear[3] = {btVector3(0, 0, 0), btVector3(0, 0, float(std::cos(middle) * kPi / 2)),
                                     btVector3(0, float(-std::cos(middle) * kPi / 4), 0)};
        const btVector3 angular[3] = {btVector3(0, float(kPi / 2), 0), btVector3(0, 0, 0),
                                      btVector3(0, 0, 0)};
        for (size_t i = 3; i <= 5; ++i) {
            SCOPED_TRACE(i);
            const btRigidBody& body = *reset.world.entities[i]->body;
            EXPECT_EQ(plain.world.entities[i]->body->getLinearVelocity(), body.getLinearVelocity());
            EXPECT_EQ(plain.world.entities[i]->body->getAngularVelocity(), body.getAngularVelocity());
            EXPECT_NEAR(0.0f, (linear[i - 3] - body.getLinearVelocity()).length(), 1e-3f);
            EXPECT_NEAR(0.0f, (angular[i - 3] - body.getAngularVelocity()).length(), 1e-3f);
        }
    }
}

// The platforms' motions are general (spin about an axis through a point,
// slide along an axis), yet the initial scene's three must produce exactly
// the poses of their closed forms, bit for bit: recorded runs depend on it.
TEST(Platforms, InitialPathsMatchTheirClosedFormsBitForBit)
{
    TestWorld test(true);
    ASSERT_EQ(3u, test.world.platformMotions.size());
    for (size_t m = 0; m < 3; ++m)
        EXPECT_EQ(test.world.entities[3 + m], test.world.platformMotions[m].entity);
    const auto same = [](const Matrix4& a, const Matrix4& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        const double phase = i == 0 ? 0.0 : 2.0 * kPi * i / 200000.0;
        const float p = static_cast<float>(phase);
        const double s = std::sin(static_cast<double>(p));
        const Matrix4 expected[3] = {Multiply(RotationY(p), Translation(0.0f, 0.5f, 0.0f)),
                                     Translation(3.0f, 1.0f, static_cast<float>(s)),
                                     Translation(3.0f, static_cast<float>(1.0 - 0.5 * s), 2.0f)};
        for (size_t m = 0; m < 3; ++m) {
            if (!same(expected[m], PlatformPose(test.world.platformMotions[m], phase)) && ++mismatches < 5)
                ADD_FAILURE() << "platform " << 3 + m << " at phase " << phase;
        }
    }
    EXPECT_EQ(0, mismatches);
}

TEST(Platforms, WrapDropsTheExcess)
{
    TestWorld test(true);
    AnimatePlatforms(test.world, 3.0);
    AnimatePlatforms(test.world, 1.5);  // 4.5 s: past a period, so 0 rather than pi/4
    EXPECT_EQ(0.0, test.world.platformPhase);
    AnimatePlatforms(test.world, 0.5);
    EXPECT_NEAR(kPi / 4, test.world.platformPhase, 1e-12);
}

TEST(Platforms, UnusableFrameTimesLeaveThePhaseAndKeepPosesFinite)
{
    const double frames[] = {
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -1.0, std::numeric_limits<double>::max()};
    for (double frame : frames) {
        SCOPED_TRACE(frame);
        TestWorld test(true);
        AnimatePlatforms(test.world, 1.0);
        AnimatePlatforms(test.world, frame);
        const double expected = frame == std::numeric_limits<double>::max() ? 0.0 : kPi / 2;
        EXPECT_EQ(expected, test.world.platformPhase);
        ExpectPlatformsAtPhase(test.world, expected);
        StepPhysics(test.world, 1.0f / 60.0f);
        for (size_t i = 3; i <= 5; ++i) {
            const btVector3 v = test.world.entities[i]->body->getLinearVelocity();
            EXPECT_TRUE(std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()));
        }
    }
}

TEST(Scene, CubesLandOnTheTurningPlatform)
{
    TestWorld test(true);
    for (int frame = 0; frame < 120; ++frame) {
        AnimatePlatforms(test.world, 1.0 / 60.0);
        StepPhysics(test.world, 1.0f / 60.0f);
    }
    // Entry 6 fell 5 m onto entry 3: platform top 0.65, cube half extent 0.3.
    EXPECT_NEAR(0.95f, OriginOf(*test.world.entities[6]).y(), 0.03f);
    // Entry 9 rides on entry 5, which bobs at 1 - 0.5 sin(phase).
    const float platformTop = 1.0f - 0.5f * float(std::sin(test.world.platformPhase)) + 0.15f;
    EXPECT_NEAR(platformTop + 0.3f, OriginOf(*test.world.entities[9]).y(), 0.05f);
}

TEST(Scene, ResetRestoresEveryEntryAndKeepsThePhase)
{
    TestWorld test(true);
    Entity* spawned = test.Cube(1.0f, 5.0f, 1.0f);
    for (int frame = 0; frame < 180; ++frame) {
        AnimatePlatforms(test.world, 1.0 / 60.0);
        StepPhysics(test.world, 1.0f / 60.0f);
    }
    test.world.players[0]->body->setLinearVelocity(btVector3(2, 0, 1));
    StepPhysics(test.world, 1.0f / 60.0f);
    ASSERT_LT(OriginOf(*test.world.entities[7]).y(), 39.0f);
    ASSERT_LT(OriginOf(*spawned).y(), 1.0f);
    const double phase = test.world.platformPhase;
    ASSERT_GT(phase, 0.0);

    ResetAllEntities(test.world);
    EXPECT_EQ(phase, test.world.platformPhase);
    for (size_t i = 0; i < test.world.entities.size(); ++i) {
        SCOPED_TRACE(i);
        const Entity& e = *test.world.entities[i];
        const btVector3 origin = i < 10 ? kExpectedScene[i].origin : btVector3(1, 5, 1);
        EXPECT_EQ(origin, OriginOf(e));
        EXPECT_EQ(btMatrix3x3::getIdentity(), e.body->getWorldTransform().getBasis());
        EXPECT_EQ(btVector3(0, 0, 0), e.body->getLinearVelocity());
        EXPECT_EQ(btVector3(0, 0, 0), e.body->getAngularVelocity());
        btTransform drawn;
        e.motionState->getWorldTransform(drawn);
        EXPECT_EQ(origin, drawn.getOrigin());
    }

    // The next running frame puts the platforms back on their paths.
    AnimatePlatforms(test.world, 1.0 / 60.0);
    ExpectPlatformsAtPhase(test.world, test.world.platformPhase);
    EXPECT_NEAR(phase + kPi / 120.0, test.world.platformPhase, 1e-9);
}

}  // namespace
