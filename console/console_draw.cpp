#include "console/console_draw.h"

#include <algorithm>
#include <string_view>

#include "console/dev_console.h"
#include "core/settings.h"
#include "gfx/graphics.h"
#include "gfx/text.h"
#include "render/primitives.h"

namespace {

constexpr float kRowHeight = 20.0f;       // pixels per output row
constexpr float kInputBoxHeight = 25.0f;  // pixels
constexpr float kInputBoxOffset = 21.0f;  // input box bottom below the output box bottom, at openness 1
constexpr float kBoxMargin = 10.0f;       // pixels between the boxes and the back buffer's sides
constexpr float kBorderThickness = 2.0f;  // pixels
constexpr float kSlidePerSecond = 10.0f;  // openness change per second
constexpr double kBlinkPerSecond = 1.5;   // blink timer increase per second; the caret flips past 1
constexpr float kTextLeft = 20.0f;        // prompt and output lines, pixels from the left
constexpr float kInputLeft = 28.0f;       // first input character
constexpr float kCaretLeft = 27.0f;       // caret before the first character
constexpr float kCharacterPitch = 7.0f;   // pixels per input code unit, whatever the glyph
constexpr float kInputTextSize = 12.0f;   // pixels
constexpr float kOutputTextSize = 10.0f;  // pixels; the caret too
constexpr uint32_t kDimWhite = 0xBBFFFFFF;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr std::wstring_view kMoreBelow = L"--- more below ---";

const Float4 kBoxFill = {0.0f, 0.0f, 0.0f, 0.75f};
const Float4 kBoxBorder = {0.3f, 0.1f, 0.1f, 1.0f};
const Float4 kWhiteTint = {1.0f, 1.0f, 1.0f, 1.0f};

// A filled box with its border; (x, y) is the lower-left corner in overlay space.
void DrawConsoleBox(GraphicsContext& graphics, float width, float height, float x, float y)
{
    FillRect2D(graphics, width, height, x, y, kBoxFill, kWhiteTint);
    DrawRectOutline2D(graphics, width, height, x, y, kBorderThickness, kBoxBorder, kWhiteTint);
}

// The part of an output line that can reach the back buffer: no glyph of the
// console font advances less than a pixel, so characters past the first
// `width` start beyond the right edge. A surrogate pair is never split.
std::wstring_view VisiblePart(const std::wstring& line, float width)
{
    size_t count = static_cast<size_t>(std::max(width, 0.0f));
    if (count >= line.size())
        return line;
    if (count > 0 && IsHighSurrogate(line[count - 1]))
        --count;
    return std::wstring_view(line).substr(0, count);
}

// The prompt, each input character at its fixed pitch (a surrogate pair as
// one string in its first slot), and the caret.
void DrawInputLine(const DevConsole& console, GraphicsContext& graphics, float y, float width)
{
    FontWrapper* font = graphics.consolasFont;
    DrawString(font, graphics.context, L">", kInputTextSize, kTextLeft, y, kDimWhite, 0);
    const std::wstring_view input = console.input;
    for (size_t i = 0; i < input.size();) {
        const float x = kInputLeft + kCharacterPitch * static_cast<float>(i);
        if (x >= width)
            break;
        const size_t units = IsHighSurrogate(input[i]) && i + 1 < input.size() ? 2 : 1;
        DrawString(font, graphics.context, input.substr(i, units), kInputTextSize, x, y, kOpaqueWhite, 0);
        i += units;
    }
    if (console.caretVisible) {
        const float x = kCaretLeft + kCharacterPitch * static_cast<float>(console.cursor);
        DrawString(font, graphics.context, L"|", kOutputTextSize, x, y + 1.0f, kDimWhite, TEXT_ALIASED);
    }
}

// The output lines above the input line, newest at the bottom. Scrolled back,
// the bottom row holds the "more below" marker and the rows above it the
// lines before the hidden ones. Rows from the first that lies wholly above
// the back buffer on are not drawn, nor rows below its bottom.
void DrawOutputLines(const DevConsole& console, GraphicsContext& graphics, float y, float width, float height)
{
    FontWrapper* font = graphics.consolasFont;
    const int64_t count = static_cast<int64_t>(console.lines.size());
    const int64_t hidden = std::clamp<int64_t>(console.scrollBack, 0, count);
    const int64_t markerRows = hidden > 0 ? 1 : 0;
    if (hidden > 0) {
        DrawString(font, graphics.context, kMoreBelow, kOutputTextSize, width / 2.0f, y - 25.0f, kDimWhite,
                   TEXT_CENTER);
    }
    for (int64_t row = 0;; ++row) {
        const int64_t index = count - hidden - 1 - row;
        if (index < 0)
            break;
        const float top = y - kRowHeight * static_cast<float>(row + 2 + markerRows) + 15.0f;
        if (top <= -2.0f * kOutputTextSize)
            break;
        if (top >= height)
            continue;
        DrawString(font, graphics.context, VisiblePart(console.lines[static_cast<size_t>(index)], width),
                   kOutputTextSize, kTextLeft, top, kDimWhite, 0);
    }
}

}  // namespace

void Draw(DevConsole& console, GraphicsContext& graphics, const Settings& settings, double frameSeconds)
{
    const float rows = static_cast<float>(console.visibleLines);
    const float openness = console.openness;
    const float width = static_cast<float>(settings.resolutionX);
    const float height = static_cast<float>(settings.resolutionY);

    if (openness > 0.0f) {
        BindOverlayPass(graphics);
        const float left = -width / 2.0f + kBoxMargin;
        const float boxWidth = width - 2.0f * kBoxMargin;
        DrawConsoleBox(graphics, boxWidth, kRowHeight * rows, left,
                       -height / 2.0f + kRowHeight * rows * openness);
        DrawConsoleBox(graphics, boxWidth, kInputBoxHeight, left,
                       -height / 2.0f + (kRowHeight * rows + kInputBoxOffset) * openness);
    }

    if (!console.open) {
        if (console.openness > 0.0f)
            console.openness =
                std::max(console.openness - kSlidePerSecond * static_cast<float>(frameSeconds), 0.0f);
        ClearInput(console);
        return;
    }

    if (console.openness < 1.0f)
        console.openness =
            std::min(console.openness + kSlidePerSecond * static_cast<float>(frameSeconds), 1.0f);
    console.blinkTimer += kBlinkPerSecond * frameSeconds;
    if (console.blinkTimer > 1.0) {
        console.blinkTimer = 0.0;
        console.caretVisible = !console.caretVisible;
    }
    const float y = kRowHeight * rows * console.openness;
    DrawInputLine(console, graphics, y, width);
    DrawOutputLines(console, graphics, y, width, height);
}
