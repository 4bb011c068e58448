// Text on a real offscreen device with the game's fonts: where a string
// lands, its smoothing, its colour and blending, how characters are read,
// that the draws after it are unaffected, and that the glyph atlas survives
// a flood of distinct glyphs within its memory bound.
#include <algorithm>
#include <string>
#include <vector>

#include "gfx/text.h"
#include "render_fixture.h"

namespace {

const Float4 kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// The bounding box of the lit pixels of white text on black.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    int count = 0;
    double CentreX() const { return (left + right + 1) / 2.0; }
};

class TextTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_EQ(LoadFonts(graphics, false), 0);
    }

    // The back buffer cleared to (r, g, b), text drawn over it, read back.
    void DrawOn(float r, float g, float b, FontWrapper* font, std::wstring_view text, float size, float x,
                float y, uint32_t color, uint32_t flags)
    {
        device.Clear(r, g, b, 1.0f);
        DrawString(font, graphics.context, text, size, x, y, color, flags);
        device.ReadBack();
    }

    std::vector<uint8_t> Picture(std::wstring_view text)
    {
        DrawOn(0, 0, 0, graphics.consolasFont, text, 12, 10, 10, 0xFFFFFFFF, 0);
        return device.pixels;
    }

    Ink InkOf(FontWrapper* font, std::wstring_view text, float size, float x, float y, uint32_t flags)
    {
        DrawOn(0, 0, 0, font, text, size, x, y, 0xFFFFFFFF, flags);
        Ink ink;
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column)
                if (device.At(column, row).r != 0) {
                    ++ink.count;
                    ink.left = std::min(ink.left, column);
                    ink.right = std::max(ink.right, column);
                    ink.top = std::min(ink.top, row);
                    ink.bottom = std::max(ink.bottom, row);
                }
        return ink;
    }

    uint64_t Draws(const FontWrapper* font) const { return FontCacheFiguresOf(font).draws; }
};

}  // namespace

TEST_F(TextTest, TopLeftIsTheStartOfTheLineAndCentredTextSitsOnX)
{
    struct Case {
        const char* name;
        bool arial;
        const wchar_t* text;
        float size, x, y;
        uint32_t flags;
    };
    const Case cases[] = {
        {"centred banner", true, L"GAME PAUSED", 30, kWidth / 2.0f, 100, TEXT_CENTER},
        {"centred off the middle", false, L"spawn cube 3", 12, 100, 20, TEXT_CENTER},
        {"left-aligned", false, L"spawn cube 3", 12, 20, 40, 0},
        {"top edge", true, L"Hello", 30, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ink ink =
            InkOf(c.arial ? graphics.arialFont : graphics.consolasFont, c.text, c.size, c.x, c.y, c.flags);
        ASSERT_GT(ink.count, 0);
        if (c.flags & TEXT_CENTER) {
            EXPECT_NEAR(ink.CentreX(), c.x, 2.0);
        } else {
            EXPECT_GE(ink.left, c.x);
            EXPECT_LE(ink.left, c.x + c.size / 6);
        }
        // The ascent starts at y: the tallest letters begin a little below
        // it, and the line with its descenders ends within 1.4 sizes.
        EXPECT_GE(ink.top, c.y);
        EXPECT_LE(ink.top, c.y + c.size / 3);
        EXPECT_LT(ink.bottom, c.y + 1.4f * c.size);
    }
}

TEST_F(TextTest, AliasedGlyphsAreFullyOnOrOffWhileSmoothedOnesHaveEdges)
{
    for (uint32_t flags : {0u, TEXT_ALIASED}) {
        SCOPED_TRACE(flags);
        DrawOn(0, 0, 0, graphics.consolasFont, L"spawn cube 3 @#%&", 20, 10, 10, 0xFFFFFFFF, flags);
        int full = 0, partial = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int r = device.At(x, y).r;
                full += r == 255;
                partial += r > 0 && r < 255;
            }
        EXPECT_GT(full, 20);
        if (flags == TEXT_ALIASED)
            EXPECT_EQ(partial, 0);
        else
            EXPECT_GT(partial, 20);
    }
}

TEST_F(TextTest, ColoursAreAabbggrrBlendedOverTheTarget)
{
    // A full block: the middle of its ink is fully covered.
    const Ink block = InkOf(graphics.consolasFont, L"\x2588", 24, 100, 50, 0);
    ASSERT_GT(block.count, 100);
    const int x = static_cast<int>(block.CentreX()), y = (block.top + block.bottom) / 2;

    struct Case {
        uint32_t color;
        float background[3];
        int r, g, b;
    };
    const Case cases[] = {
        {0xFF0000FF, {0, 0, 0}, 255, 0, 0},
        {0xFF00FF00, {0, 0, 0}, 0, 255, 0},
        {0xFFFF0000, {0, 0, 0}, 0, 0, 255},
        {0x80FFFFFF, {0, 0, 0}, 128, 128, 128},
        // 128/255 of white over (0, 51, 102).
        {0x80FFFFFF, {0.0f, 0.2f, 0.4f}, 128, 153, 179},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.color);
        DrawOn(c.background[0], c.background[1], c.background[2], graphics.consolasFont, L"\x2588", 24, 100,
               50, c.color, 0);
        const Rgba pixel = device.At(x, y);
        EXPECT_TRUE(Near(pixel, c.r, c.g, c.b, pixel.a)) << pixel;
    }

    // Fully transparent text leaves every pixel as it was, and costs no draw.
    DrawOn(0.0f, 0.2f, 0.4f, graphics.arialFont, L"", 30, kWidth / 2.0f, 100, 0xFFFFFFFF, TEXT_CENTER);
    const std::vector<uint8_t> before = device.pixels;
    const uint64_t draws = Draws(graphics.arialFont);
    DrawOn(0.0f, 0.2f, 0.4f, graphics.arialFont, L"GAME PAUSED", 30, kWidth / 2.0f, 100, 0x00FFFFFF,
           TEXT_CENTER);
    EXPECT_TRUE(device.pixels == before);
    EXPECT_EQ(Draws(graphics.arialFont), draws);
}

TEST_F(TextTest, CharactersAreReadAsCodePointsWithSurrogatePairsJoined)
{
    const std::wstring mathematicalA(1, static_cast<wchar_t>(0x1D400));
    struct Case {
        const char* name;
        std::wstring text, sameAs;
    };
    const Case cases[] = {
        {"surrogate pair",
         L"A\xD835\xDC00"
         L"B",
         L"A" + mathematicalA + L"B"},
        {"lone high surrogate", L"x\xD800y", L"x\xFFFDy"},
        {"lone low surrogate", L"x\xDC00y", L"x\xFFFDy"},
        {"pair in the wrong order", L"x\xDC00\xD800y", L"x\xFFFD\xFFFDy"},
        {"past the last code point", std::wstring(1, static_cast<wchar_t>(0x110000)), L"\xFFFD"},
        {"control characters",
         L"a\x01\t\n\r\x1F\x7F\x85\x9F"
         L"b",
         L"ab"},
        {"text ends at U+0000", std::wstring(L"ab\0cd", 5), L"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Picture(c.text) == Picture(c.sameAs));
    }

    const std::vector<uint8_t> blank = Picture(L"");
    EXPECT_FALSE(Picture(L"\xE000") == blank) << "a character the font lacks draws its missing-glyph box";
    EXPECT_FALSE(Picture(L"A\xD835\xDC00"
                         L"B") == Picture(L"A\xFFFD\xFFFD"
                                          L"B"));
}

TEST_F(TextTest, DrawsAfterTextSetTheirWholeStateAgain)
{
    graphics.cameraView = LookToLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    // Each 3D box writes depth; the second lies behind the first where they
    // overlap. The text is drawn between them, over a rectangle drawn just
    // before it, and the opaque rectangle after it covers it again.
    auto scene = [&](bool withText, bool stopAfterText) {
        BeginFrame(graphics);
        device.BeginFlat3DPass();
        graphics.objectWorld = Translation(-0.5f, 0.0f, 5.0f);
        DrawBox(graphics, 1.0f, 1.0f, 1.0f, {1, 0, 0, 1}, kWhite);
        device.BeginOverlayPass();
        FillRect2D(graphics, 200, 40, -100, -40, {0, 1, 0, 1}, kWhite);
        if (withText)
            DrawString(graphics.consolasFont, graphics.context, L"WWWWWWWWWW", 20, 60, 40, 0xFFFFFFFF, 0);
        if (stopAfterText)
            return;
        device.BeginFlat3DPass();
        graphics.objectWorld = Translation(0.5f, 0.5f, 6.0f);
        DrawBox(graphics, 1.5f, 1.5f, 1.5f, {0, 0, 1, 1}, kWhite);
        device.BeginOverlayPass();
        FillRect2D(graphics, 220, 40, -110, -40, {1, 1, 0, 1}, kWhite);
        FillRect2D(graphics, kWidth, kHeight, -kWidth / 2.0f, kHeight / 2.0f, {1, 1, 1, 0.5f}, kWhite);
    };

    // The text shows over the rectangle drawn before it.
    scene(true, true);
    device.ReadBack();
    int white = 0;
    for (int x = 60; x < 260; ++x)
        white += Near(device.At(x, 50), 255, 255, 255, 255, 1);
    EXPECT_GT(white, 10);

    scene(false, false);
    device.ReadBack();
    const std::vector<uint8_t> without = device.pixels;
    scene(true, false);
    device.ReadBack();
    int different = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
            if (!std::equal(&without[i], &without[i] + 4, &device.pixels[i]) && ++different <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << device.At(x, y);
        }
    EXPECT_EQ(different, 0);
}

TEST_F(TextTest, TheAtlasSurvivesAFloodOfGlyphsWithinItsBound)
{
    const std::vector<uint8_t> reference = Picture(L"spawn cube 3");
    // A console's worth of distinct characters at its two sizes, then one
    // line at many large sizes, which fills the atlas more than once.
    uint64_t calls = 0;
    const uint64_t drawsBefore = Draws(graphics.consolasFont);
    for (float size : {10.0f, 12.0f})
        for (uint32_t first = 0x21; first < 0x3000; first += 40) {
            std::wstring line;
            for (uint32_t c = first; c < first + 40; ++c)
                line.push_back(static_cast<wchar_t>(c));
            DrawString(graphics.consolasFont, graphics.context, line, size, 0, 100, 0xFFFFFFFF, 0);
            ++calls;
        }
    for (float size = 40; size <= 400; size += 8) {
        DrawString(graphics.consolasFont, graphics.context, L"The quick brown fox jumps over the lazy dog",
                   size, 0, 0, 0xFFFFFFFF, TEXT_ALIASED);
        ++calls;
    }
    device.ReadBack();
    // Strings queued together share a draw; emptying the atlas draws what
    // uses it first.
    const FontCacheFigures figures = FontCacheFiguresOf(graphics.consolasFont);
    EXPECT_GT(figures.draws - drawsBefore, uint64_t{figures.atlasResets});
    EXPECT_LT(figures.draws - drawsBefore, calls);
    EXPECT_GT(figures.atlasResets, 0u);
    EXPECT_LE(figures.atlasBytes, 2u * 1024 * 1024);
    EXPECT_TRUE(Picture(L"spawn cube 3") == reference);
}

TEST_F(TextTest, AHundredThousandCharacterLineIsOneDraw)
{
    std::wstring line;
    for (int i = 0; i < 100000; ++i)
        line.push_back(static_cast<wchar_t>(0x20 + i % 0x5000));
    for (uint32_t flags : {0u, TEXT_CENTER}) {
        const uint64_t draws = Draws(graphics.consolasFont);
        DrawString(graphics.consolasFont, graphics.context, line, 12, kWidth / 2.0f, 10, 0xFFFFFFFF, flags);
        device.ReadBack();
        EXPECT_EQ(Draws(graphics.consolasFont), draws + 1);
    }
}

TEST_F(TextTest, ConsecutiveStringsShareADrawAndKeepTheirPlaceAmongDeviceDraws)
{
    auto count = [&](auto isColour) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += isColour(device.At(x, y));
        return n;
    };
    auto red = [](const Rgba& c) { return c.r > 200 && c.g < 50 && c.b < 50; };
    auto green = [](const Rgba& c) { return c.g > 200 && c.r < 50 && c.b < 50; };

    // Two colours, one after the other: one draw, each string in its colour.
    uint64_t draws = Draws(graphics.consolasFont);
    device.Clear(0, 0, 0, 1);
    DrawString(graphics.consolasFont, graphics.context, L"WWWWWW", 20, 10, 10, 0xFF0000FF, 0);
    DrawString(graphics.consolasFont, graphics.context, L"WWWWWW", 20, 10, 40, 0xFF00FF00, 0);
    device.ReadBack();
    EXPECT_EQ(Draws(graphics.consolasFont), draws + 1);
    EXPECT_GT(count(red), 50);
    EXPECT_GT(count(green), 50);

    // A device draw between two strings: the first string lies under the
    // opaque rectangle, the second over it.
    draws = Draws(graphics.consolasFont);
    BeginFrame(graphics);
    device.BeginOverlayPass();
    DrawString(graphics.consolasFont, graphics.context, L"WWWWWW", 20, 10, 10, 0xFF0000FF, 0);
    FillRect2D(graphics, kWidth, kHeight, -kWidth / 2.0f, kHeight / 2.0f, {0, 0, 1, 1}, kWhite);
    DrawString(graphics.consolasFont, graphics.context, L"WWWWWW", 20, 10, 40, 0xFF00FF00, 0);
    device.ReadBack();
    EXPECT_EQ(Draws(graphics.consolasFont), draws + 2);
    EXPECT_EQ(count(red), 0);
    EXPECT_GT(count(green), 50);
}
