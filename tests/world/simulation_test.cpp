// The simulation record: stepping by the game state with the intent, and the
// hash and digest a replay compares, which must name the first entity that
// differs and in what.
#include "world/simulation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/grip.h"
#include "world_fixture.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

// Two runs of the same frames: walking, a spawned cube falling.
struct TwinRuns {
    TestWorld a{true};
    TestWorld b{true};

    TwinRuns()
    {
        // The scene holds ten entities, so this cube becomes entity 10, the one the velocity, ball
        // and removal cases change; both runs must add it in the same order for their indices to
        // line up.
        a.Cube(2.0f, 3.0f, 1.0f);
        b.Cube(2.0f, 3.0f, 1.0f);
        Intent walk;
        walk.moveForward = 1.0f;
        walk.heading = 0.4f;
        // Ninety frames (1.5 s) in lockstep with the same intent, so the "nothing" case can expect
        // two identical runs.
        for (int i = 0; i < 90; ++i) {
            StepSimulation(a.sim, walk, kFrame);
            StepSimulation(b.sim, walk, kFrame);
        }
    }

    std::string Difference() const
    {
        // Run a's digest takes the recording's place and b's the live one; an empty string means
        // no difference was found.
        return DescribeDigestDifference(SimulationDigest(a.sim), SimulationDigest(b.sim));
    }
};

TEST(SimulationState, EqualRunsHashAlikeAndEachChangeIsNamed)
{
    // Each case changes run b only, and gives the exact sentence expected; an empty sentence means
    // the runs must still match.
    const struct {
        const char* name;
        void (*change)(TestWorld& run);
        const char* said;
    } cases[] = {
        {"nothing", [](TestWorld&) {}, ""},
        {"a cube's velocity",
         [](TestWorld& run) { run.world.entities[10]->body->setLinearVelocity(btVector3(0, 1e-6f, 0)); },
         "entity 10 (id 10.11, Dynamic) differs in velocity"},
        {"a platform's place and turn",
         [](TestWorld& run) {
             btTransform moved = run.world.entities[4]->body->getWorldTransform();
             moved.setOrigin(moved.getOrigin() + btVector3(0, 0.001f, 0));
             // A 1 mm shift and a 0.01 rad turn together, so both parts must be named in one
             // sentence.
             moved.setRotation(btQuaternion(btVector3(0, 1, 0), 0.01f));
             run.world.entities[4]->body->setWorldTransform(moved);
         },
         "entity 4 (id 4.5, Platform) differs in position, rotation"},
        {"a body woken", [](TestWorld& run) { run.world.entities[3]->body->forceActivationState(WANTS_DEACTIVATION); },
         "entity 3 (id 3.4, Platform) differs in state"},
        {"the cube a ball", [](TestWorld& run) { run.world.entities[10]->object = Ball; },
         "entity 10 (id 10.11, Dynamic) differs in state"},
        {"an entity removed", [](TestWorld& run) { RemoveEntity(run.world, 10); }, "10 entities where the recording has 11"},
        {"the player in the air", [](TestWorld& run) { run.player.airborne = !run.player.airborne; },
         "player 1's controller differs"},
        {"the platforms' phase", [](TestWorld& run) { run.world.platformPhase += 1e-9; },
         "the platforms' phase differs"},
        {"the game state", [](TestWorld& run) { run.gameState = Paused; }, "the game state differs"},
        {"a second player's grip", [](TestWorld& run) { run.world.grips[1].heading = 0.5f; },
         "player 2's grip differs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair for every case, so no change carries over into the next.
        TwinRuns runs;
        c.change(runs.b);
        // The hash must differ exactly when a difference is described.
        EXPECT_EQ(std::string(c.said).empty(), SimulationHash(runs.a.sim) == SimulationHash(runs.b.sim));
        EXPECT_EQ(runs.Difference(), c.said);
    }
}

TEST(SimulationState, ARecordedDigestThatCannotBeReadIsNamed)
{
    TestWorld test(true);
    const std::vector<uint8_t> now = SimulationDigest(test.sim);
    // One byte past the end of a digest of this world must also be rejected.
    std::vector<uint8_t> longer = now;
    longer.push_back(0);
    std::vector<uint8_t> huge = now;
    huge[3] = 0xFF;  // a count of entities no digest of this size holds
    // Empty, too short, one byte too long, or an impossible entity count: each must give the same
    // sentence instead of a partial comparison.
    for (const std::vector<uint8_t>& recorded : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2}, longer, huge})
        EXPECT_EQ(DescribeDigestDifference(recorded, now), "the recording's state digest cannot be read");
}

// Paused: nothing moves, but R resets as in every state, letting go first.
TEST(SimulationStep, OnlyARunningWorldMovesAndResetActsInEveryState)
{
    TestWorld test(true);
    Entity* cube = test.Cube(1.0f, 3.0f, -1.0f);
    Intent nothing;
    // Half a second of falling, checked below, so the later reset has a moved cube to put back.
    for (int i = 0; i < 30; ++i)
        StepSimulation(test.sim, nothing, kFrame);
    const btVector3 fallen = OriginOf(*cube);
    ASSERT_LT(fallen.y(), 2.9f);

    // In each state that is not running, a step must leave the hash as it was.
    for (GameState state : {Paused, QuitConfirm}) {
        SCOPED_TRACE(int(state));
        test.gameState = state;
        const uint64_t before = SimulationHash(test.sim);
        StepSimulation(test.sim, nothing, kFrame);
        EXPECT_EQ(before, SimulationHash(test.sim));
    }
    test.gameState = Running;
    for (int i = 0; i < 60; ++i)
        StepSimulation(test.sim, nothing, kFrame);
    // The cube is held while the world is paused, so the reset below must let go before it puts
    // the cube back.
    TakeHold(test.world, *cube, 0.0f);
    test.gameState = Paused;
    Intent reset;
    reset.buttons = IntentReset;
    StepSimulation(test.sim, reset, kFrame);
    // Reset works even while paused, and lets go of the cube first.
    EXPECT_EQ(nullptr, HeldEntity(test.world));
    // Compared exactly: the cube is back at the point where it was spawned, not near it.
    EXPECT_EQ(btVector3(1.0f, 3.0f, -1.0f), OriginOf(*cube));
}

}  // namespace
