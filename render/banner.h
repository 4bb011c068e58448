// The state banner: the overlay pass of every frame that shows the two
// frozen game states, a pulsing "GAME PAUSED" while paused and a quarter-black
// veil over the whole picture in the quit confirmation. Keeps no state: the
// pulse phase belongs to the caller and lives for the whole run.
#pragma once

#include <cstdint>

#include "core/game_state.h"

struct GraphicsContext;
struct Settings;

// The paused text's fade phase, radians, after a frame of frameSeconds:
// pausePulse + 2 x frameSeconds, or 0 once that passes pi. One fade in and
// out takes pi/2 seconds.
double AdvancePausePulse(double pausePulse, double frameSeconds);

// The paused text's colour at pausePulse (0..pi): white with alpha
// trunc(255 x sin), the sine taken of the single-precision phase in double
// precision and rounded to single, the product in single precision.
uint32_t PausedTextColor(double pausePulse);

// Advances pausePulse, binds the overlay pass (vertexBuffer, depthDisabledState
// with reference 1, plainShader), then by state: Paused draws "GAME PAUSED"
// in arialFont, size 30, centred on the back buffer's vertical centre line
// with its top 200 pixels below the top edge; QuitConfirm darkens the whole
// back buffer with black at alpha 0.25; any other state draws nothing.
// pausedBy (1..4) names the player who paused a shared world on a line of
// its own below, "paused by player N", in the same colour; 0 draws no line.
void DrawStateBanner(GraphicsContext& graphics, const Settings& settings, GameState state,
                     double frameSeconds, double& pausePulse, int32_t pausedBy = 0);
