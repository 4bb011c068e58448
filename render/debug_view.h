// The debug view: the developer views drawn over the finished frame in Debug
// mode: the physics wireframe with the bodies' velocity lines, the player's
// contact lines and the line from the hold point to a held body (F8), and one overlay page (F6 shows it, F7 picks
// it): 0 the statistics panel, 1 nothing, 2 the input diagram with the mouse
// totals. Owns no graphics objects and keeps no state of its own.
#pragma once

#include <cstdint>

#include "render/stats_overlay.h"

struct GraphicsContext;
struct Input;
struct Settings;
struct SystemStats;
struct World;

// The switches the window's F6, F7 and F8 keys flip.
struct DebugToggles {
    bool overlayVisible = false;       // F6
    int32_t overlayPage = 0;           // F7: 0..2
    bool physicsDebugVisible = false;  // F8
};

// Binds the 2D pass (vertex buffer, depthDisabledState, plainShader) and
// draws what the toggles ask for, without depth testing. The wireframe goes
// through the world's debug drawer; velocity lines are one tenth of the
// velocity long, green for linear and red for angular; the grip's line is
// yellow.
void DrawDebugView(GraphicsContext& graphics, const Settings& settings, const DebugToggles& toggles,
                   World& world, const Input& input, SystemStats& stats, const FrameRates& rates);
