// The first frame after the console's `spawn cube N`, all N cubes at one
// point, against a baseline of the same N cubes in a column over that point
// (no two touching). Every pair of coincident cubes overlaps, so the first
// sub-step meets about N²/2 pairs and the solver a constraint for each of
// their contact points.
// Counters: step_ms (the first 1/60 s frame), heap_MB (heap in use after it,
// less the heap before the spawn), manifolds and points after the frame,
// tables_ms (one rebuild of the game's contact tables, which each sub-step
// repeats while the contacts change) and ratio (spawned / column step time).
#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "console/commands.h"
#include "console/dev_console.h"
#include "platform/system.h"
#include "world/camera.h"
#include "world/entity.h"
#include "world/player.h"
#include "world/initial_scene.h"
#include "world/simulation.h"
#include "world/world.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kFrameSeconds = 1.0f / 60.0f;

double HeapBytes()
{
    return double(ProcessHeapFigures().inUse);
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct FirstFrame {
    double stepSeconds = 0.0;
    double heapBytes = 0.0;
    double tablesSeconds = 0.0;
    int manifolds = 0;
    int64_t points = 0;
};

// The start-up scene, cubes cubes added (spawned: as the console does it,
// all at the origin; else one above another 0.7 m apart), one frame.
FirstFrame RunFirstFrame(int cubes, bool spawned)
{
    FirstFrame result;
    Simulation sim;
    sim.gameState = Running;
    World& world = sim.world;
    InitPhysics(world, nullptr);
    BuildInitialScene(world);
    StepPhysics(world, kFrameSeconds);

    const double heapBefore = HeapBytes();
    if (spawned) {
        DevConsole console;
        LocalView view;
        Execute(console, sim, view, L"spawn cube " + std::to_wstring(cubes));
    } else {
        for (int i = 0; i < cubes; ++i)
            CreateEntity(world, Dynamic, Box, 10.0f, 0.3f, 0.3f, 0.3f,
                         CreateMotionState(-6.0f, 0.3f + 0.7f * float(i), 6.0f));
    }
    const Clock::time_point start = Clock::now();
    StepPhysics(world, kFrameSeconds);
    result.stepSeconds = Seconds(start);
    result.heapBytes = HeapBytes() - heapBefore;

    btDispatcher* dispatcher = world.physicsWorld->getDispatcher();
    result.manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < result.manifolds; ++i)
        result.points += dispatcher->getManifoldByIndexInternal(i)->getNumContacts();
    world.contacts.manifoldsByBody.find(nullptr);  // marks the tables changed: a full rebuild
    const Clock::time_point tables = Clock::now();
    CollectContacts(world.physicsWorld, kFixedSubStep);
    result.tablesSeconds = Seconds(tables);
    ReleaseWorld(world);
    return result;
}

// Args: cubes.
void BM_SpawnAtOnePoint(benchmark::State& state)
{
    const int cubes = int(state.range(0));
    FirstFrame spawned, column;
    for (auto _ : state) {
        column = RunFirstFrame(cubes, false);
        spawned = RunFirstFrame(cubes, true);
        state.SetIterationTime(spawned.stepSeconds);
    }
    state.counters["step_ms"] = spawned.stepSeconds * 1e3;
    state.counters["column_step_ms"] = column.stepSeconds * 1e3;
    state.counters["ratio"] = column.stepSeconds > 0 ? spawned.stepSeconds / column.stepSeconds : 0.0;
    state.counters["heap_MB"] = spawned.heapBytes / (1 << 20);
    state.counters["column_heap_MB"] = column.heapBytes / (1 << 20);
    state.counters["manifolds"] = spawned.manifolds;
    state.counters["points"] = double(spawned.points);
    state.counters["tables_ms"] = spawned.tablesSeconds * 1e3;
}

BENCHMARK(BM_SpawnAtOnePoint)
    ->ArgNames({"cubes"})
    ->Arg(100)
    ->Arg(400)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
