// The debug view's cost on a full frame of the game at 1280 x 720, offscreen:
// physics step, clear, grid, entities, the debug view, present and the GPU
// finished. Each benchmark interleaves frames with the view on and off; the
// counter "ratio" is on time / off time.
//   view 0 (R_wire): 1000 resting cubes on a lattice, the physics wireframe
//          with the velocity and contact lines on against off.
//   view 1: the start-up scene, the statistics panel on against off.
//   view 2: the start-up scene, the input diagram on against off.
// Each run makes its own device and releases it, so the other benchmarks'
// devices are untouched.
#include <chrono>
#include <cmath>

#include <benchmark/benchmark.h>

#include "bench/offscreen_device.h"
#include "core/system_stats.h"
#include "input/input.h"
#include "render/debug_drawer.h"
#include "render/debug_view.h"
#include "render/primitives.h"
#include "render/scene.h"
#include "world/simulation.h"
#include "world/entity.h"
#include "world/platforms.h"
#include "world/initial_scene.h"
#include "world/world.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr float kFrameSeconds = 1.0f / 60.0f;

struct FrameScene {
    OffscreenDevice device{kWidth, kHeight, true};
    Settings& settings = device.settings;
    GraphicsContext& graphics = device.graphics;
    DXDebugDrawer drawer{graphics};
    Simulation sim;
    World& world = sim.world;
    Input input;
    SystemStats stats;
    FrameRates rates{60.0f, 60.0f, 30};
    bool ready = false;

    explicit FrameScene(int latticeCubes)
    {
        if (!device.ready)
            return;

        InitPhysics(world, &drawer);
        BuildInitialScene(world);
        // Cubes resting on the ground 1 m apart, clear of the scene.
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(latticeCubes))));
        for (int i = 0; i < latticeCubes; ++i)
            CreateEntity(world, Dynamic, Box, 10.0f, 0.3f, 0.3f, 0.3f,
                         CreateMotionState(6.0f + static_cast<float>(i % side), 0.3f,
                                           6.0f + static_cast<float>(i / side)));
        // Let the falling cubes land and the lattice settle.
        for (int frame = 0; frame < 300; ++frame) {
            AnimatePlatforms(world, kFrameSeconds);
            StepPhysics(world, kFrameSeconds);
        }
        // From above and behind, the whole scene and the lattice in view.
        const Float3 eye = {2.0f, 22.0f, -14.0f};
        graphics.cameraView = LookToLH(eye, Normalise(Sub({18.0f, 0.0f, 16.0f}, eye)), {0.0f, 1.0f, 0.0f});
        PrefillCpuHistory(stats);
        ready = true;
    }

    ~FrameScene() { ReleaseWorld(world); }  // before the device, which goes with the members

    void Frame(const DebugToggles& toggles)
    {
        AnimatePlatforms(world, kFrameSeconds);
        StepPhysics(world, kFrameSeconds);
        BeginFrame(graphics);
        DrawGrid(graphics);
        DrawEntities(graphics, sim);
        DrawDebugView(graphics, settings, toggles, world, input, stats, rates);
        PresentFrame(graphics, settings);
        FinishGpuWork(graphics.context);
    }
};

void BM_DebugViewFrame(benchmark::State& state)
{
    const int view = static_cast<int>(state.range(0));
    FrameScene scene(view == 0 ? 1000 : 0);
    if (!scene.ready) {
        state.SkipWithError("no offscreen GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    DebugToggles on;
    if (view == 0)
        on.physicsDebugVisible = true;
    else
        on = DebugToggles{true, view == 1 ? 0 : 2, false};
    const DebugToggles off;
    scene.Frame(on);
    scene.Frame(off);

    using Clock = std::chrono::steady_clock;
    double onSeconds = 0.0, offSeconds = 0.0;
    bool onFirst = true;
    for (auto _ : state) {
        double onTime = 0.0, offTime = 0.0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool onTurn = (turn == 0) == onFirst;
            const auto start = Clock::now();
            scene.Frame(onTurn ? on : off);
            (onTurn ? onTime : offTime) = std::chrono::duration<double>(Clock::now() - start).count();
        }
        onFirst = !onFirst;
        onSeconds += onTime;
        offSeconds += offTime;
        state.SetIterationTime(onTime);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["on_ms"] = benchmark::Counter(onSeconds * 1e3 / n);
    state.counters["off_ms"] = benchmark::Counter(offSeconds * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(offSeconds > 0 ? onSeconds / offSeconds : 0);
    int awake = 0;
    for (const Entity* entity : scene.world.entities)
        awake += entity->kind == Dynamic && entity->body->isActive();
    state.counters["awake"] = benchmark::Counter(awake);
}

BENCHMARK(BM_DebugViewFrame)
    ->ArgName("view")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
