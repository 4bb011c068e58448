// The text of a paused frame with the developer console open: the scene
// (grid and the start-up entities), the paused banner's text, and the console
// with 20 output lines, a typed command and its caret, against the same frame
// drawn with no text at all (the fonts taken away, so every DrawString returns
// at once and only the geometry is drawn). Both run interleaved in one
// offscreen GL context at 1280 x 720, taking turns at going first, each
// ending with the GPU finished; the counter "ratio" is frame with text /
// frame without.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "console/console_draw.h"
#include "console/dev_console.h"
#include "bench/offscreen_device.h"
#include "gfx/text.h"
#include "render/primitives.h"
#include "render/scene.h"
#include "world/simulation.h"
#include "world/initial_scene.h"
#include "world/world.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The offscreen device with its fonts and a world with the start-up scene,
// for the whole run: made on first use, never released. The fonts are kept
// here too, as the frame without text takes them away from the context.
struct ConsoleBench {
    OffscreenDevice device{kWidth, kHeight, true};
    GraphicsContext& graphics = device.graphics;
    Settings& settings = device.settings;
    FontWrapper* arialFont = graphics.arialFont;
    FontWrapper* consolasFont = graphics.consolasFont;
    Simulation sim;
    World& world = sim.world;
    DevConsole console;
    bool ready = false;
};

ConsoleBench* OpenConsoleBench()
{
    static ConsoleBench* bench = [] {
        auto* b = new ConsoleBench;
        if (!b->device.ready)
            return b;
        InitPhysics(b->world, nullptr);
        BuildInitialScene(b->world);

        // Fully open, 20 lines of log-like text, a command being typed.
        b->console.open = true;
        b->console.openness = 1.0f;
        b->console.caretVisible = true;
        for (int i = 0; i < 20; ++i)
            Print(b->console, L"Initializing subsystem number " + std::to_wstring(i) + L"... done!\n");
        b->console.input = L"spawn cube 3 1.5 2 -3";
        b->console.cursor = static_cast<int32_t>(b->console.input.size());
        b->ready = true;
        return b;
    }();
    return bench;
}

// One paused frame. The banner's text is what the state banner draws in the
// paused state at the peak of its pulse: "GAME PAUSED", opaque white, 30
// pixels, centred at the top of row 200.
void DrawPausedFrame(ConsoleBench& bench)
{
    GraphicsContext& graphics = bench.graphics;
    BeginFrame(graphics);
    DrawGrid(graphics);
    DrawEntities(graphics, bench.sim);
    DrawString(graphics.arialFont, graphics.context, L"GAME PAUSED", 30.0f, kWidth * 0.5f, 200.0f, 0xFFFFFFFF,
               TEXT_CENTER);
    Draw(bench.console, graphics, bench.settings, 0.0);
    FinishGpuWork(graphics.context);
}

void BM_PausedFrameWithConsoleTextVsNoText(benchmark::State& state)
{
    ConsoleBench* bench = OpenConsoleBench();
    if (!bench->ready) {
        state.SkipWithError("no offscreen GL device or fonts (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    GraphicsContext& graphics = bench->graphics;
    using Clock = std::chrono::steady_clock;
    auto timeFrame = [&](bool withText) {
        graphics.arialFont = withText ? bench->arialFont : nullptr;
        graphics.consolasFont = withText ? bench->consolasFont : nullptr;
        const auto start = Clock::now();
        DrawPausedFrame(*bench);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // The two frames take turns at going first, so neither always inherits
    // the other's leftovers.
    double textSeconds = 0.0, plainSeconds = 0.0;
    bool textFirst = true;
    for (auto _ : state) {
        double text = 0.0;
        if (textFirst) {
            text = timeFrame(true);
            plainSeconds += timeFrame(false);
        } else {
            plainSeconds += timeFrame(false);
            text = timeFrame(true);
        }
        textFirst = !textFirst;
        textSeconds += text;
        state.SetIterationTime(text);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["text_ms"] = benchmark::Counter(textSeconds * 1e3 / n);
    state.counters["no_text_ms"] = benchmark::Counter(plainSeconds * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(plainSeconds > 0 ? textSeconds / plainSeconds : 0);
}

BENCHMARK(BM_PausedFrameWithConsoleTextVsNoText)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
