// Drawing of the developer console: its output and input boxes through the 2D
// primitives and its text through consolasFont, once per frame at the start
// of the end of the frame. Owns no graphics objects; each call advances the
// console's slide and caret blink by one frame.
#pragma once

struct DevConsole;
struct GraphicsContext;
struct Settings;

// Slides the console down (open) or up (closed) at 10 openness per second,
// blinks the caret every two thirds of a second, and draws: the boxes
// whenever the console is not fully hidden (at the openness it had on entry),
// the prompt, the input line, the caret and the output lines while it is open
// (at the updated openness). Only output lines that can show inside the back
// buffer are drawn. While closed it clears the input line every frame.
void Draw(DevConsole& console, GraphicsContext& graphics, const Settings& settings, double frameSeconds);
