// Multisampling's cost on a full frame of the game at 1280 x 720, offscreen:
// physics step, clear, grid, the start-up scene, present (which resolves the
// samples) and the GPU finished. Each iteration makes a device with 4
// samples a pixel and one with 1 in turn (only one device can be current),
// lets each draw a few frames untimed, then times kFrames frames on each;
// the counter "ratio" is 4-sample time / 1-sample time.
#include <chrono>

#include <benchmark/benchmark.h>

#include "bench/offscreen_device.h"
#include "render/primitives.h"
#include "render/scene.h"
#include "world/simulation.h"
#include "world/platforms.h"
#include "world/initial_scene.h"
#include "world/world.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kWarmUpFrames = 3;
constexpr int kFrames = 20;
constexpr float kFrameSeconds = 1.0f / 60.0f;

// Seconds for kFrames frames of world on a new device with samples a pixel;
// negative when the device cannot be made.
double TimeFrames(Simulation& sim, int32_t samples, double& sampleCount)
{
    World& world = sim.world;
    OffscreenDevice device(kWidth, kHeight, false, samples);
    if (!device.ready)
        return -1.0;
    GraphicsContext& graphics = device.graphics;
    sampleCount = device.graphics.swapChain->desc.sampleCount;
    // From above and behind the player: the ground, the wall and the platforms.
    const Float3 eye = {0.0f, 8.0f, -14.0f};
    graphics.cameraView = LookToLH(eye, Normalise(Sub({0.0f, 1.0f, 6.0f}, eye)), {0.0f, 1.0f, 0.0f});
    const auto frame = [&] {
        AnimatePlatforms(world, kFrameSeconds);
        StepPhysics(world, kFrameSeconds);
        BeginFrame(graphics);
        DrawGrid(graphics);
        DrawEntities(graphics, sim);
        PresentFrame(graphics, device.settings);
        FinishGpuWork(graphics.context);
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        frame();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i)
        frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MultisampledVsOneSampleFrame(benchmark::State& state)
{
    Simulation sim;
    World& world = sim.world;
    if (InitPhysics(world, nullptr) != 0) {
        state.SkipWithError("the physics world could not be made");
        return;
    }
    BuildInitialScene(world);

    double multiSeconds = 0.0, oneSeconds = 0.0, samples = 0.0, oneSample = 0.0;
    bool multiFirst = true;
    for (auto _ : state) {
        double multiTime = 0.0, oneTime = 0.0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool multiTurn = (turn == 0) == multiFirst;
            const double seconds = TimeFrames(sim, multiTurn ? 4 : 1, multiTurn ? samples : oneSample);
            if (seconds < 0) {
                state.SkipWithError("no offscreen GL device (set SDL_VIDEODRIVER=offscreen)");
                ReleaseWorld(world);
                return;
            }
            (multiTurn ? multiTime : oneTime) = seconds;
        }
        multiFirst = !multiFirst;
        multiSeconds += multiTime;
        oneSeconds += oneTime;
        state.SetIterationTime(multiTime / kFrames);
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["samples"] = benchmark::Counter(samples);
    state.counters["multi_ms"] = benchmark::Counter(multiSeconds * 1e3 / frames);
    state.counters["one_ms"] = benchmark::Counter(oneSeconds * 1e3 / frames);
    state.counters["ratio"] = benchmark::Counter(oneSeconds > 0 ? multiSeconds / oneSeconds : 0);
    ReleaseWorld(world);
}

BENCHMARK(BM_MultisampledVsOneSampleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
