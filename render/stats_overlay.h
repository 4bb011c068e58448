// The statistics panel: frames per second with a live bar and its ticks, the
// process's processor usage with its 20-second graph and bar, and the memory
// figures, in the bottom-right corner of the screen. Samples the processor
// only while it is drawn; owns nothing and keeps no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct GraphicsContext;
struct Settings;
struct SystemStats;

// The frame clock's figures the panel shows.
struct FrameRates {
    float currentFps = 0.0f;         // frames per second of the last closed interval
    float maxFps = 0.0f;             // highest currentFps so far
    int32_t framesThisInterval = 0;  // frames counted in the current interval
};

// Draws the panel with (anchorX, anchorY) the bottom-right corner in overlay
// space: ResolutionX / 2, ResolutionY / 2. Calls GetCpuUsage and refreshes
// the working set first. Expects the 2D pass bound (vertex buffer,
// depthDisabledState, plainShader); its texts go through consolasFont last.
void DrawStatsOverlay(GraphicsContext& graphics, const Settings& settings, SystemStats& stats,
                      const FrameRates& rates, size_t entityCount, float anchorX, float anchorY);

// Formats into messageBuffer (cut short rather than overflowing it) and
// draws it with consolasFont at (x, y) pixels from the top-left corner, size
// 10, opaque white, no flags: the debug readouts' one style.
void DrawReadout(GraphicsContext& graphics, float x, float y, const wchar_t* format, ...);
