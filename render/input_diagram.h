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

// Draws the three devices. Expects the 2D pass bound (vertex buffer,
// depthDisabledState, plainShader).
void DrawInputDiagram(GraphicsContext& graphics, const Input& input);
