// Saving and loading a full world: the start-up scene and 1,000 cubes resting
// on a lattice (1,010 entities, the most a world holds), after they have
// settled. `save` (capture, the reader's checks, text, the safe write) is
// measured against one running frame of the same world; `load` (read, check,
// rebuild, states, the first contacts) against building the same bodies in
// code with the entity constructors. The counters give each in ms and the
// ratio to its baseline, measured interleaved in the same run.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "world/camera.h"
#include "world/entity.h"
#include "world/platforms.h"
#include "world/player.h"
#include "world/initial_scene.h"
#include "world/scene_files.h"
#include "world/simulation.h"
#include "world/world.h"

namespace {

constexpr int kCubes = 1000;
constexpr float kFrameSeconds = 1.0f / 60.0f;

// A world with the values a scene describes around it, built as the game
// builds it plus the lattice of cubes.
struct BenchGame {
    Simulation sim;
    LocalView view;
    World& world = sim.world;

    BenchGame()
    {
        sim.gameState = Running;
        InitPhysics(world, nullptr);
        view.target = world.players[0]->id;
        BuildInitialScene(world);
        AddLattice(world);
        sim.players[0].entity = world.players[0];
        SeedCamera(view.camera);
    }
    ~BenchGame() { ReleaseWorld(world); }

    static void AddLattice(World& world)
    {
        const int side = static_cast<int>(std::ceil(std::sqrt(double(kCubes))));
        for (int i = 0; i < kCubes; ++i)
            CreateEntity(world, Dynamic, Box, 10.0f, 0.3f, 0.3f, 0.3f,
                         CreateMotionState(6.0f + float(i % side), 0.3f, 6.0f + float(i / side)));
    }

    void Frame()
    {
        AnimatePlatforms(world, kFrameSeconds);
        StepPhysics(world, kFrameSeconds);
    }
};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string ScratchFolder()
{
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("vorlandis-scene-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    return folder;
}

void Report(benchmark::State& state, double measured, double baseline, const char* baselineName)
{
    const double n = double(state.iterations());
    state.counters["ms"] = benchmark::Counter(measured * 1e3 / n);
    state.counters[baselineName] = benchmark::Counter(baseline * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(baseline > 0 ? measured / baseline : 0);
}

}  // namespace

void BM_SaveScene(benchmark::State& state)
{
    BenchGame game;
    for (int frame = 0; frame < 300; ++frame)
        game.Frame();
    const std::string folder = ScratchFolder();
    const std::string path = folder + "/bench.json";
    double saveSeconds = 0.0, frameSeconds = 0.0;
    for (auto _ : state) {
        size_t count = 0;
        std::string error;
        Clock::time_point start = Clock::now();
        if (!SaveScene(game.sim, game.view, folder, path, count, error))
            state.SkipWithError(error.c_str());
        const double save = SecondsSince(start);
        start = Clock::now();
        game.Frame();
        frameSeconds += SecondsSince(start);
        saveSeconds += save;
        state.SetIterationTime(save);
    }
    Report(state, saveSeconds, frameSeconds, "frame_ms");
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_SaveScene)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadScene(benchmark::State& state)
{
    const std::string folder = ScratchFolder();
    const std::string path = folder + "/bench.json";
    {
        BenchGame saved;
        for (int frame = 0; frame < 300; ++frame)
            saved.Frame();
        size_t count = 0;
        std::string error;
        if (!SaveScene(saved.sim, saved.view, folder, path, count, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    BenchGame game;
    double loadSeconds = 0.0, buildSeconds = 0.0;
    for (auto _ : state) {
        size_t count = 0;
        std::string error;
        Clock::time_point start = Clock::now();
        if (!LoadScene(game.sim, game.view, path, count, error))
            state.SkipWithError(error.c_str());
        const double load = SecondsSince(start);
        // The baseline: the same bodies made in code, into a fresh dynamics world.
        start = Clock::now();
        RebuildPhysicsWorld(game.world);
        CreateEntityWithInertia(game.world, Ground, Plane, 0.0f, 0.0f, 1.0f, 0.0f,
                                CreateMotionState(0.0f, -1.0f, 0.0f), btVector3(0, 0, 0));
        game.world.players[0] = CreateEntity(game.world, Player, Cylinder, 100.0f, 0.15f, 0.3f, 0.15f,
                                               CreateMotionState(1.0f, 0.3f, -1.0f));
        BuildInitialScene(game.world);
        BenchGame::AddLattice(game.world);
        buildSeconds += SecondsSince(start);
        game.sim.players[0].entity = game.world.players[0];
        loadSeconds += load;
        state.SetIterationTime(load);
    }
    Report(state, loadSeconds, buildSeconds, "build_ms");
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_LoadScene)->UseManualTime()->Unit(benchmark::kMillisecond);
