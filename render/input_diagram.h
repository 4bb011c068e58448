// The input diagram of the debug overlay: a keyboard, a mouse and the first
// gamepad drawn in overlay space from one small mesh (a unit quad and a
// controller outline), every shown key and button in the colour of its
// KeyState, the sticks' knobs moved by their deflection. Reads the input
// objects, changes nothing but objectWorld and the shared buffers.
#pragma once

#include "core/matrix.h"
#include "input/key_state.h"

struct GraphicsContext;
struct Input;

// Unavailable and unknown values grey (0.3), Up white, Pressed green, Held
// blue, Released red; all opaque.
Float4 KeyStateColour(KeyState state);

// Where the diagram goes on a screen: every position of the layout (overlay
// space, pixels from the screen's centre, y down) scaled by scale about the
// keyboard's anchor and moved by the offset. The default keeps the layout.
struct DiagramPlacement {
    float scale = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;  // pixels, y down
};

// The layout as it is where all of it, the mouse readouts included, fits a
// screen of 2 halfWidth x 2 halfHeight pixels (1426 x 484 and up); on a
// smaller one, scaled down about the keyboard's anchor until it fits and
// moved in where it still sticks out.
DiagramPlacement PlaceInputDiagram(float halfWidth, float halfHeight);

// Where the placement puts the layout position (x, y) (overlay space, y down).
Float2 PlacedPoint(const DiagramPlacement& placement, float x, float y);

// The mouse totals' readouts: text positions relative to the screen's centre
// in the layout, beside the mouse.
extern const Float2 kMouseReadouts[2];

// Draws the three devices where placement puts them. Expects the 2D pass
// bound (vertex buffer, depthDisabledState, plainShader).
void DrawInputDiagram(GraphicsContext& graphics, const Input& input, const DiagramPlacement& placement);
