/*
 * Draws the performance panel in overlay space: a frame-count bar with tick marks, a
 * processor-usage history graph and a processor-usage bar, then text readouts for entities, frame
 * rate, processor, memory share and allocation. Every strip is 200 pixels wide and starts 260
 * pixels left of the anchor, with its height given as an offset from the anchor's y.
 * DrawStatsOverlay samples the processor and working set first, so the bar and the readouts show
 * the same values.
 */
#include "render/stats_overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "core/fatal_error.h"
#include "core/settings.h"
#include "core/system_stats.h"
#include "gfx/graphics.h"
#include "gfx/text.h"
#include "render/primitives.h"

namespace {

const Float4 kWhiteTint = {1.0f, 1.0f, 1.0f, 1.0f};
const Float4 kStripBackground = {0.0f, 0.0f, 0.0f, 0.2f};
const Float4 kFrameColour = {0.0f, 0.73f, 0.73f, 1.0f};
const Float4 kProcessorColour = {1.0f, 0.06f, 0.6f, 1.0f};

constexpr float kStripWidth = 200.0f;
constexpr double kPixelsPerFrame = 0.7843;  // 255 frames fill the strip
// The bar length used from 256 frames on, a little past the 200-pixel strip.
constexpr double kFullFpsBar = 200.7808;
// 100 % gives 194.5 pixels, on top of the bar's 2-pixel start past the strip's left edge.
constexpr double kPixelsPerPercent = 1.945;
constexpr double kMegabyte = 1048576.0;
constexpr double kGigabyte = 1073741824.0;

// The bar's ends at 10, 30, 60, 100 and 200 frames, left of the anchor.
constexpr float kTickOffsets[5] = {252.157f, 236.471f, 212.942f, 181.57f, 103.14f};

// The 10-pixel background, the bar centred on it at anchorY - 179 and the outline all cover
// anchorY - 184 to anchorY - 174.
void DrawFpsStrip(GraphicsContext& graphics, float left, float anchorX, float anchorY, int32_t frames)
{
    FillRect2D(graphics, kStripWidth, 10.0f, left, anchorY - 174.0f, kStripBackground, kWhiteTint);

    const double n = frames;
    Float4 barColour;
    double end;
    if (frames < 256) {
        // Below 256 frames the colour fades from red to green; 60 frames gives red 0.765 and green
        // 0.235.
        barColour = {static_cast<float>((255.0 - n) / 255.0), static_cast<float>(n / 255.0), 0.0f, 1.0f};
        end = static_cast<double>(left) + n * kPixelsPerFrame;
    } else {
        // From 255 frames on, green fades into blue; 300 frames gives green 0.824 and blue 0.176.
        barColour = {0.0f, static_cast<float>((510.0 - n) / 255.0), static_cast<float>((n - 255.0) / 255.0),
                     1.0f};
        end = static_cast<double>(left) + kFullFpsBar;
    }
    // The end is cut to a whole pixel; 60 frames gives left + 47.058, so the end is drawn at 47.
    DrawThickLine2D(graphics, 10.0f, left, anchorY - 179.0f, static_cast<float>(std::trunc(end)),
                    anchorY - 179.0f, barColour, barColour, kWhiteTint);

    DrawRectOutline2D(graphics, kStripWidth, 10.0f, left, anchorY - 174.0f, 1.0f, kFrameColour, kWhiteTint);
    // Each offset is 260 minus frames times kPixelsPerFrame; 10 frames gives 252.157, which is
    // left + 7.843.
    for (float offset : kTickOffsets) {
        const float x = anchorX - offset;
        DrawThickLine2D(graphics, 1.0f, x, anchorY - 174.0f, x, anchorY - 184.0f, kFrameColour, kFrameColour,
                        kWhiteTint);
    }
}

// The history as a line from oldest to newest: 0 % lies 110 pixels above the
// anchor, 100 % at 160, and a full history spans the strip.
void DrawProcessorGraph(GraphicsContext& graphics, const SystemStats& stats, float left, float anchorY)
{
    FillRect2D(graphics, kStripWidth, 54.0f, left, anchorY - 108.0f, kStripBackground, kWhiteTint);
    const std::vector<uint16_t>& history = stats.cpuHistory;
    // With fewer than two slots, step would divide by zero, so no line is drawn. The loop also
    // needs at least two samples.
    if (stats.historyCapacity > 1) {
        const double step = 100.0 / (stats.historyCapacity - 1);
        // The last slot lands on left + 200; with a capacity of 51 the step is 2, so each sample
        // moves 4 pixels.
        auto x = [&](size_t k) { return static_cast<float>(left + 2.0 * static_cast<double>(k) * step); };
        auto y = [&](size_t k) { return anchorY - 110.0f - static_cast<float>(history[k]) * 0.5f; };
        for (size_t k = 1; k < history.size(); ++k)
            DrawLine2D(graphics, x(k - 1), y(k - 1), x(k), y(k), kProcessorColour, kProcessorColour,
                       kWhiteTint);
    }
    DrawRectOutline2D(graphics, kStripWidth, 54.0f, left, anchorY - 108.0f, 1.0f, kFrameColour, kWhiteTint);
}

void DrawProcessorBar(GraphicsContext& graphics, float left, float anchorX, float anchorY, int16_t cpu)
{
    FillRect2D(graphics, kStripWidth, 10.0f, left, anchorY - 83.0f, kStripBackground, kWhiteTint);
    // The end is left + 2 + cpu × 1.945, so 50 % ends at left + 99.25.
    const float end = static_cast<float>(static_cast<double>(anchorX) - 258.0 + cpu * kPixelsPerPercent);
    DrawThickLine2D(graphics, 10.0f, left, anchorY - 88.0f, end, anchorY - 88.0f, kProcessorColour,
                    kProcessorColour, kWhiteTint);
    DrawRectOutline2D(graphics, kStripWidth, 10.0f, left, anchorY - 83.0f, 1.0f, kFrameColour, kWhiteTint);
}

}  // namespace

void DrawReadout(GraphicsContext& graphics, float x, float y, const wchar_t* format, ...)
{
    // vswprintf writes at most capacity characters, the terminator included, so the buffer cannot
    // overrun.
    constexpr size_t capacity = sizeof messageBuffer / sizeof messageBuffer[0];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vswprintf(messageBuffer, capacity, format, arguments);
    va_end(arguments);
    // A negative result means the text did not fit or could not be encoded. The buffer's contents
    // are then unspecified, so the last slot is terminated before drawing.
    if (written < 0)
        messageBuffer[capacity - 1] = L'\0';
    DrawString(graphics.consolasFont, graphics.context, messageBuffer, 10.0f, x, y, 0xFFFFFFFFu, 0);
}

void DrawStatsOverlay(GraphicsContext& graphics, const Settings& settings, SystemStats& stats,
                      const FrameRates& rates, size_t entityCount, float anchorX, float anchorY)
{
    const int16_t cpu = GetCpuUsage(stats);
    RefreshWorkingSet(stats);

    const float left = anchorX - 260.0f;
    DrawFpsStrip(graphics, left, anchorX, anchorY, rates.framesThisInterval);
    DrawProcessorGraph(graphics, stats, left, anchorY);
    DrawProcessorBar(graphics, left, anchorX, anchorY, cpu);

    // A machine whose memory size is unknown (0) shows no share of it.
    const double workingSet = static_cast<double>(stats.workingSet);
    const double total = static_cast<double>(stats.totalPhysicalMemory);
    // For example, a 512 MB working set out of 16 GB shows as 3.125 %.
    const double ramPercent = total > 0.0 ? workingSet / total * 100.0 : 0.0;

    // The text is placed from the configured resolution, not from the anchor the strips use.
    const float w = static_cast<float>(settings.resolutionX);
    const float h = static_cast<float>(settings.resolutionY);
    DrawReadout(graphics, w - 260.0f, h - 214.0f, L"Total entities: %i", static_cast<int>(entityCount));
    DrawReadout(graphics, w - 260.0f, h - 200.0f, L"FPS: %.2f (%i)", static_cast<double>(rates.currentFps),
                rates.framesThisInterval);
    DrawReadout(graphics, w - 125.0f, h - 200.0f, L"Max: %.2f", static_cast<double>(rates.maxFps));
    DrawReadout(graphics, w - 260.0f, h - 78.0f, L"CPU usage: %d%%", static_cast<int>(cpu));
    DrawReadout(graphics, w - 260.0f, h - 64.0f, L"RAM usage: %.2f%%", ramPercent);
    DrawReadout(graphics, w - 260.0f, h - 50.0f, L"Alloc.: %.3f MB / %.3f GB", workingSet / kMegabyte,
                total / kGigabyte);
}
