// Balls against cubes at 1280 x 720, offscreen: the start-up scene and 1,000
// objects on a lattice 1 m apart seen from above and behind, as the debug
// view's benchmark sees its cubes. Frames of the two worlds are interleaved;
// every ratio is balls / cubes.
//   BM_FallingBallsVsCubes: the 1,000 dropped from 3 m onto the ground, 150
//     frames a drop (the fall, the bounces and the rolling out): a frame's
//     physics step and drawing (clear, grid, entities, present, the GPU
//     finished). "frame_ratio" is the whole frame's, "draw_ratio" the drawing's.
//   BM_RestingBallsVsCubesDraw: the 1,000 at rest, the drawing alone.
#include <chrono>
#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/offscreen_device.h"
#include "render/primitives.h"
#include "render/scene.h"
#include "world/initial_scene.h"
#include "world/objects.h"
#include "world/platforms.h"
#include "world/simulation.h"
#include "world/world.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kObjects = 1000;
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr int kDropFrames = 150;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The start-up scene and a lattice of one kind of object, at height y.
struct ObjectWorld {
    Simulation sim;
    World& world = sim.world;

    ObjectWorld(const ObjectType& type, float y)
    {
        InitPhysics(world, nullptr);
        BuildInitialScene(world);
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(kObjects))));
        for (int i = 0; i < kObjects; ++i) {
            const btVector3 at(6.0f + static_cast<float>(i % side), y, 6.0f + static_cast<float>(i / side));
            CreateObject(world, type, btTransform(btQuaternion::getIdentity(), at));
        }
    }
    ~ObjectWorld() { ReleaseWorld(world); }

    void Step()
    {
        AnimatePlatforms(world, kFrameSeconds);
        StepPhysics(world, kFrameSeconds);
    }
};

struct Screen {
    OffscreenDevice device{kWidth, kHeight, false};
    GraphicsContext& graphics = device.graphics;

    Screen()
    {
        // From above and behind: the scene and the whole lattice in view.
        const Float3 eye = {2.0f, 22.0f, -14.0f};
        graphics.cameraView = LookToLH(eye, Normalise(Sub({18.0f, 0.0f, 16.0f}, eye)), {0.0f, 1.0f, 0.0f});
    }

    void Draw(const Simulation& sim)
    {
        BeginFrame(graphics);
        DrawGrid(graphics);
        DrawEntities(graphics, sim);
        PresentFrame(graphics, device.settings);
        FinishGpuWork(graphics.context);
    }
};

const ObjectType& BallType()
{
    return *FindObjectType(std::string_view("ball"));
}

const ObjectType& CubeType()
{
    return *FindObjectType(std::string_view("cube"));
}

// Time of one frame's physics step and of its drawing, added to the totals.
struct FrameTimes {
    double step = 0.0, draw = 0.0;

    void Frame(Screen& screen, ObjectWorld& scene)
    {
        Clock::time_point start = Clock::now();
        scene.Step();
        step += SecondsSince(start);
        start = Clock::now();
        screen.Draw(scene.sim);
        draw += SecondsSince(start);
    }
};

void Report(benchmark::State& state, const FrameTimes& balls, const FrameTimes& cubes, double frames)
{
    const double ballFrame = balls.step + balls.draw, cubeFrame = cubes.step + cubes.draw;
    state.counters["balls_ms"] = benchmark::Counter(ballFrame * 1e3 / frames);
    state.counters["cubes_ms"] = benchmark::Counter(cubeFrame * 1e3 / frames);
    state.counters["balls_draw_ms"] = benchmark::Counter(balls.draw * 1e3 / frames);
    state.counters["cubes_draw_ms"] = benchmark::Counter(cubes.draw * 1e3 / frames);
    state.counters["draw_ratio"] = benchmark::Counter(cubes.draw > 0 ? balls.draw / cubes.draw : 0);
    if (ballFrame > balls.draw)
        state.counters["frame_ratio"] = benchmark::Counter(cubeFrame > 0 ? ballFrame / cubeFrame : 0);
}

}  // namespace

void BM_FallingBallsVsCubes(benchmark::State& state)
{
    Screen screen;
    if (!screen.device.ready) {
        state.SkipWithError("no offscreen GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    FrameTimes balls, cubes;
    for (auto _ : state) {
        // Lowest points 3 m up.
        ObjectWorld ballWorld(BallType(), 3.25f);
        ObjectWorld cubeWorld(CubeType(), 3.3f);
        const FrameTimes ballsBefore = balls;
        for (int frame = 0; frame < kDropFrames; ++frame) {
            // Which world goes first alternates, so neither always finds
            // the other's work in the caches.
            if (frame % 2 == 0) {
                balls.Frame(screen, ballWorld);
                cubes.Frame(screen, cubeWorld);
            } else {
                cubes.Frame(screen, cubeWorld);
                balls.Frame(screen, ballWorld);
            }
        }
        state.SetIterationTime(balls.step + balls.draw - ballsBefore.step - ballsBefore.draw);
    }
    Report(state, balls, cubes, double(state.iterations()) * kDropFrames);
}

BENCHMARK(BM_FallingBallsVsCubes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RestingBallsVsCubesDraw(benchmark::State& state)
{
    Screen screen;
    if (!screen.device.ready) {
        state.SkipWithError("no offscreen GL device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    ObjectWorld ballWorld(BallType(), 0.25f);
    ObjectWorld cubeWorld(CubeType(), 0.3f);
    // The scene's own cubes land, everything settles.
    for (int frame = 0; frame < 300; ++frame) {
        ballWorld.Step();
        cubeWorld.Step();
    }
    screen.Draw(ballWorld.sim);
    screen.Draw(cubeWorld.sim);

    FrameTimes balls, cubes;
    bool ballsFirst = true;
    for (auto _ : state) {
        const double before = balls.draw;
        for (int turn = 0; turn < 2; ++turn) {
            const bool ballTurn = (turn == 0) == ballsFirst;
            const Clock::time_point start = Clock::now();
            screen.Draw(ballTurn ? ballWorld.sim : cubeWorld.sim);
            (ballTurn ? balls : cubes).draw += SecondsSince(start);
        }
        ballsFirst = !ballsFirst;
        state.SetIterationTime(balls.draw - before);
    }
    Report(state, balls, cubes, double(state.iterations()));
}

BENCHMARK(BM_RestingBallsVsCubesDraw)->UseManualTime()->Unit(benchmark::kMillisecond);
