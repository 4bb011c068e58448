// One DrawString of 40 characters (the console's font at its input-line
// size, every glyph already in the atlas) against one FillRect2D of about
// the line's size (280 x 14 pixels), the overlay primitive drawn around the
// game's text; on the software rasterizer both are mostly fill. Each round draws 200 of
// one, then 200 of the other, each ending with the GPU finished; the
// counters give microseconds per string, per character and per rectangle,
// and "ratio" is string time / rectangle time. Consecutive strings of one
// font go out in one draw, as the console's lines do, so a string's figure
// is its share of such a run; rectangles at different places are one draw
// each.
//
// The benchmark makes its own offscreen device and releases it at the end:
// a device becomes the current one when it is made, so this runs after the
// benchmarks of graphics_bench.cpp, which keep theirs for the whole run.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/offscreen_device.h"
#include "gfx/text.h"
#include "render/primitives.h"
#include "render/scene.h"

namespace {

constexpr int kDrawsPerRound = 200;
const wchar_t kLine[] = L"> spawn cube 3 0.5 2 -3 | give sword [ok";  // 40 characters
static_assert(sizeof kLine / sizeof kLine[0] == 41, "the line holds 40 characters");
const Float4 kWhite = {1.0f, 1.0f, 1.0f, 1.0f};
const Float4 kBoxColour = {0.0f, 0.0f, 0.0f, 0.5f};

void BeginOverlay(GraphicsContext& graphics)
{
    BeginFrame(graphics);
    BindOverlayPass(graphics);
}

void DrawStrings(GraphicsContext& graphics)
{
    BeginOverlay(graphics);
    for (int i = 0; i < kDrawsPerRound; ++i)
        DrawString(graphics.consolasFont, graphics.context, kLine, 12, 10, static_cast<float>(i % 300),
                   0xBBFFFFFF, 0);
    FinishGpuWork(graphics.context);
}

void DrawRectangles(GraphicsContext& graphics)
{
    BeginOverlay(graphics);
    for (int i = 0; i < kDrawsPerRound; ++i)
        FillRect2D(graphics, 280, 14, -310, static_cast<float>(i % 300) - 166, kBoxColour, kWhite);
    FinishGpuWork(graphics.context);
}

void BM_DrawStringVsFillRect(benchmark::State& state)
{
    OffscreenDevice device(640, 360, true);
    if (!device.ready) {
        state.SkipWithError("no offscreen GL device with fonts (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    GraphicsContext& graphics = device.graphics;
    // The glyphs go into the atlas once; the rounds measure drawing only.
    DrawStrings(graphics);
    if (FontCacheFiguresOf(graphics.consolasFont).draws == 0) {
        state.SkipWithError("the strings were not drawn");
        return;
    }

    using Clock = std::chrono::steady_clock;
    double textSeconds = 0.0, rectSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        DrawStrings(graphics);
        const auto t1 = Clock::now();
        DrawRectangles(graphics);
        const auto t2 = Clock::now();
        const double text = std::chrono::duration<double>(t1 - t0).count();
        textSeconds += text;
        rectSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(text);
    }
    const double calls = static_cast<double>(state.iterations()) * kDrawsPerRound;
    const double characters = sizeof kLine / sizeof kLine[0] - 1;
    state.counters["string_us"] = benchmark::Counter(textSeconds * 1e6 / calls);
    state.counters["per_char_us"] = benchmark::Counter(textSeconds * 1e6 / (calls * characters));
    state.counters["rect_us"] = benchmark::Counter(rectSeconds * 1e6 / calls);
    state.counters["ratio"] = benchmark::Counter(rectSeconds > 0 ? textSeconds / rectSeconds : 0);
}

BENCHMARK(BM_DrawStringVsFillRect)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
