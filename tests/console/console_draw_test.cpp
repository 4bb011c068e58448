// The console drawn offscreen: its boxes read back as pixels, its text seen
// through the text layer's recorder (every DrawString call with its place,
// size, colour and flags).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console_draw.h"
#include "console/dev_console.h"
#include "gfx/text.h"
#include "render/render_fixture.h"

namespace {

// One recorded DrawString call; tests compare whole sequences of these.
struct TextDraw {
    std::wstring text;
    float size, x, y;
    uint32_t color, flags;
};

bool operator==(const TextDraw& a, const TextDraw& b)
{
    return a.text == b.text && a.size == b.size && a.x == b.x && a.y == b.y && a.color == b.color &&
           a.flags == b.flags;
}

std::ostream& operator<<(std::ostream& out, const TextDraw& d)
{
    out << "'";
    // Prints at most 40 characters, with non-ASCII shown as '?', so failure messages stay short
    // and narrow.
    for (wchar_t c : d.text.substr(0, 40))
        out << static_cast<char>(c < 0x80 ? c : '?');
    return out << "' size " << d.size << " at (" << d.x << ", " << d.y << ") colour " << std::hex << d.color
               << " flags " << d.flags << std::dec;
}

// Global because the recorder is a plain function pointer with no context. SetUp clears it before
// each test.
std::vector<TextDraw> recorded;

void Record(const FontWrapper*, std::wstring_view text, float size, float x, float y, uint32_t color,
            uint32_t flags)
{
    recorded.push_back(TextDraw{std::wstring(text), size, x, y, color, flags});
}

// A 640 x 480 back buffer: the output box (400 rows at openness 1) and the
// input box below it both fit, with rows of the scene under them.
class ConsoleDrawTest : public testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    // Fonts are created and attached before drawing, then the recorder is installed and a frame
    // begun. The console starts fully open, and tests change that as needed.
    void SetUp() override
    {
        ASSERT_TRUE(device.ready) << "the offscreen device could not be started";
        ASSERT_GE(CreateFontFactory(kFontFactoryVersion, &factory), 0);
        ASSERT_GE(CreateFontWrapper(factory, device.graphics.device, L"Consolas", &font), 0);
        device.graphics.consolasFont = font;
        recorded.clear();
        SetTextDrawRecorder(Record);
        BeginFrame(device.graphics);
        console.open = true;
        console.openness = 1.0f;
    }

    // Undoes SetUp in reverse: the recorder is uninstalled and the font detached from the graphics
    // before both are released.
    void TearDown() override
    {
        SetTextDrawRecorder(nullptr);
        device.graphics.consolasFont = nullptr;
        Release(font);
        Release(factory);
    }

    void DrawConsole(double frameSeconds = 0.0)
    {
        Draw(console, device.graphics, device.settings, frameSeconds);
    }

    // The recorded output lines (size 10, no flags) in drawing order.
    std::vector<TextDraw> OutputLines() const
    {
        std::vector<TextDraw> lines;
        // Output lines are drawn at size 10 and x 20. The prompt and input are size 12, the caret
        // is at x 34, and the scroll marker is centred at x 320, so none of them pass this filter.
        for (const TextDraw& d : recorded)
            if (d.size == 10.0f && d.x == 20.0f)
                lines.push_back(d);
        return lines;
    }

    RenderDevice device{kWidth, kHeight, kWidth, kHeight};
    FontFactory* factory = nullptr;
    FontWrapper* font = nullptr;
    DevConsole console;
};

}  // namespace

TEST_F(ConsoleDrawTest, BoxesAtFullOpennessCoverTheirRowsWithADarkFillAndARedBorder)
{
    DrawConsole();
    device.ReadBack();

    // The clear colour (0, 51, 102) under 75 % black, and the border colour.
    auto isFill = [](const Rgba& c) { return Near(c, 0, 13, 26, c.a, 1); };
    auto isBorder = [](const Rgba& c) { return Near(c, ToByte(0.3), ToByte(0.1), ToByte(0.1), c.a, 1); };
    auto isClear = [](const Rgba& c) { return Near(c, 0, 51, 102, c.a, 0); };

    const struct {
        int x, y;
        const char* what;
        bool (*test)(const Rgba&);
    } probes[] = {
        {320, 200, "output box inside", isFill},
        {320, 0, "output box top border", isBorder},
        {9, 200, "left border", isBorder},
        {10, 200, "left border", isBorder},
        {630, 200, "right border", isBorder},
        {7, 200, "left of the boxes", isClear},
        {633, 200, "right of the boxes", isClear},
        {320, 410, "input box inside", isFill},
        {320, 421, "input box bottom border", isBorder},
        {320, 424, "below the input box", isClear},
        {320, 470, "scene below", isClear},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(p.test(device.At(p.x, p.y)))
            << p.what << " at (" << p.x << ", " << p.y << "): " << device.At(p.x, p.y);

    // Where the output box's bottom border runs inside the input box: the
    // border (y 399..400) and the input box's top border (y 395..396).
    EXPECT_TRUE(isBorder(device.At(320, 396)));
    EXPECT_FALSE(isClear(device.At(320, 400)));
}

TEST_F(ConsoleDrawTest, HiddenConsoleDrawsNothing)
{
    console.open = false;
    console.openness = 0.0f;
    console.input = L"half typed";
    DrawConsole(0.016);
    device.ReadBack();
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 7)
            ASSERT_TRUE(IsClearColourPixel(device.At(x, y))) << "(" << x << ", " << y << ")";
    // A closed console with openness 0 records no text at all and empties the half-typed input.
    EXPECT_TRUE(recorded.empty());
    EXPECT_TRUE(console.input.empty());
}

TEST_F(ConsoleDrawTest, PromptInputCaretAndLinesStandAtTheirPixels)
{
    console.input =
        L"ab\xD83D\xDE00"
        L"c";
    console.cursor = 1;
    console.caretVisible = true;
    for (const wchar_t* line : {L"first", L"second", L"third"})
        Print(console, std::wstring(line) + L"\n");
    Print(console, L"not a line yet");
    DrawConsole();

    // The prompt is at x 20, and the input characters take 7-pixel slots from x 28: a at 28, b at
    // 35, the pair at 42 over two slots, c at 56. The caret after one character is at 34, size 10.
    // Output lines go upward from y 375 in steps of 20, and the pending "not a line yet" is not
    // drawn.
    const std::vector<TextDraw> expected = {
        {L">", 12, 20, 400, 0xBBFFFFFF, 0},
        {L"a", 12, 28, 400, 0xFFFFFFFF, 0},
        {L"b", 12, 35, 400, 0xFFFFFFFF, 0},
        {L"\xD83D\xDE00", 12, 42, 400, 0xFFFFFFFF, 0},  // a surrogate pair, two slots wide
        {L"c", 12, 56, 400, 0xFFFFFFFF, 0},
        {L"|", 10, 34, 401, 0xBBFFFFFF, TEXT_ALIASED},
        {L"third", 10, 20, 375, 0xBBFFFFFF, 0},
        {L"second", 10, 20, 355, 0xBBFFFFFF, 0},
        {L"first", 10, 20, 335, 0xBBFFFFFF, 0},
    };
    EXPECT_EQ(recorded, expected);
}

// From 0, 0.05 s brings openness to 0.5, so the slide covers the box in 0.1 s, and the prompt is
// at y 200, half of 400. A further 0.07 s is clamped at 1. Closing slides back at the same rate
// and empties the input.
TEST_F(ConsoleDrawTest, SlideAndCaretBlinkAdvanceWithTheFrameTime)
{
    console.openness = 0.0f;
    DrawConsole(0.05);
    EXPECT_FLOAT_EQ(console.openness, 0.5f);
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded[0], (TextDraw{L">", 12, 20, 200, 0xBBFFFFFF, 0}));
    DrawConsole(0.07);
    EXPECT_EQ(console.openness, 1.0f);

    // 1.5 per second: past 1 after 0.7 s, then back to 0.
    int flips = 0;
    for (int frame = 0; frame < 14; ++frame) {
        const bool before = console.caretVisible;
        DrawConsole(0.1);
        flips += console.caretVisible != before;
    }
    EXPECT_EQ(flips, 2);

    console.open = false;
    console.input = L"discarded";
    DrawConsole(0.05);
    EXPECT_FLOAT_EQ(console.openness, 0.5f);
    EXPECT_TRUE(console.input.empty());
    DrawConsole(0.07);
    EXPECT_EQ(console.openness, 0.0f);
}

TEST_F(ConsoleDrawTest, OnlyTheLinesAndCharactersThatCanShowAreDrawn)
{
    console.lines.assign(100000, L"old line");
    console.lines.back() = std::wstring(100000, L'x');
    console.input = std::wstring(200, L'y');
    DrawConsole();

    // Rows 375, 355, ... down to -5, the last one partly above the window.
    const std::vector<TextDraw> lines = OutputLines();
    // From 375 down to -5 in steps of 20 gives (375 + 5) / 20 + 1 = 20 rows. The other 99980 lines
    // are not drawn.
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines.front().y, 375.0f);
    EXPECT_EQ(lines.back().y, -5.0f);
    EXPECT_LE(lines.front().text.size(), static_cast<size_t>(kWidth));
    EXPECT_EQ(lines.front().text, std::wstring(lines.front().text.size(), L'x'));

    // Input characters stop at the right edge: 28 + 7 i < 640.
    const size_t typed =
        std::count_if(recorded.begin(), recorded.end(), [](const TextDraw& d) { return d.text == L"y"; });
    EXPECT_EQ(typed, 88u);
}

TEST_F(ConsoleDrawTest, ScrolledBackTheBottomRowSaysThereIsMoreBelow)
{
    for (int i = 0; i < 50; ++i)
        Print(console, L"line " + std::to_wstring(i) + L"\n");
    console.scrollBack = 18;
    DrawConsole();

    const auto marker = std::find_if(recorded.begin(), recorded.end(),
                                     [](const TextDraw& d) { return d.flags == TEXT_CENTER; });
    ASSERT_NE(marker, recorded.end());
    EXPECT_EQ(marker->y, 375.0f);
    EXPECT_EQ(marker->x, kWidth / 2.0f);
    const std::vector<TextDraw> lines = OutputLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), (TextDraw{L"line 31", 10, 20, 355, 0xBBFFFFFF, 0}));
}
