// The state banner: the pulse and its alpha against hand-computed values,
// and the pass on a real offscreen device: the paused text where and as
// opaque as the pulse says, the quit veil exactly once over every pixel, and
// nothing but the pass set-up in the other states.
#include <cmath>

#include "gfx/text.h"
#include "render/banner.h"
#include "render_fixture.h"

TEST(PausePulse, AdvancesTwiceTheFrameTimeAndWrapsPastPi)
{
    double pulse = 0.0;
    for (double expected : {1.0, 2.0, 3.0, 0.0}) {
        pulse = AdvancePausePulse(pulse, 0.5);
        EXPECT_EQ(pulse, expected);
    }
    EXPECT_DOUBLE_EQ(AdvancePausePulse(3.1, 0.02), 3.14);  // not past pi: kept
    EXPECT_EQ(AdvancePausePulse(3.1, 0.03), 0.0);
}

TEST(PausePulse, AlphaIsTheTruncatedSingleSineTimes255)
{
    struct Case {
        double pulse;
        uint32_t color;
    };
    // sin(float(p)) rounded to float, times 255 in float, truncated.
    const Case cases[] = {
        {0.0, 0x00FFFFFF},
        {1.0, 0xD6FFFFFF},                 // 214.575
        {2.0, 0xE7FFFFFF},                 // 231.871
        {3.0, 0x23FFFFFF},                 // 35.986
        {1.5707963267948966, 0xFFFFFFFF},  // pi/2: opaque
        {3.141592653589793, 0x00FFFFFF},   // float(pi) lies past pi: a sine just below 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(PausedTextColor(c.pulse), c.color) << c.pulse;
}

namespace {

class BannerTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_EQ(LoadFonts(graphics, false), 0);
    }

    // One pass over white or the frame's clear colour, read back.
    void Banner(GameState state, double frameSeconds, bool white = false)
    {
        if (white)
            device.Clear(1.0f, 1.0f, 1.0f, 1.0f);
        else
            BeginFrame(graphics);
        DrawStateBanner(graphics, device.settings, state, frameSeconds, pulse);
        device.ReadBack();
    }

    double pulse = 0.0;
};

}  // namespace

TEST_F(BannerTest, PausedTextIsCentredAt200WithThePulsesAlpha)
{
    struct Case {
        double pulseBefore;  // the pass adds 2 x 0.25 s
        int brightestRed;    // -1: nothing drawn
    };
    // Over the clear colour (0, 51, 102), white at alpha a gives red a.
    const Case cases[] = {
        {1.5707963267948966 - 0.5, 255}, {0.5, 214}, {3.0, -1},  // wraps to 0: transparent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pulseBefore);
        pulse = c.pulseBefore;
        Banner(Paused, 0.25);
        int left = kWidth, right = -1, top = kHeight, bottom = -1, brightest = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgba pixel = device.At(x, y);
                if (IsClearColourPixel(pixel))
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                brightest = std::max(brightest, pixel.r);
            }
        EXPECT_NEAR(brightest, c.brightestRed, 1);
        if (c.brightestRed < 0)
            continue;
        EXPECT_NEAR((left + right + 1) / 2.0, kWidth / 2.0, 2.0);
        EXPECT_GE(top, 200);
        EXPECT_LE(top, 210);
        EXPECT_LT(bottom, 230);
    }
}

TEST_F(BannerTest, QuitVeilDarkensEveryPixelByAQuarterExactlyOnce)
{
    Banner(QuitConfirm, 0.5, true);
    EXPECT_EQ(pulse, 1.0);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!Near(device.At(x, y), 191, 191, 191, device.At(x, y).a) && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << device.At(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST_F(BannerTest, OtherStatesOnlyAdvanceThePulseAndSetUpThePass)
{
    for (GameState state : {Running, Starting, Ready}) {
        SCOPED_TRACE(state);
        pulse = 0.0;
        Banner(state, 0.5);
        EXPECT_EQ(pulse, 1.0);
        for (int y = 0; y < kHeight; y += 7)
            for (int x = 0; x < kWidth; x += 7)
                ASSERT_TRUE(IsClearColourPixel(device.At(x, y))) << x << ", " << y;
        EXPECT_EQ(graphics.context->vertexBuffer, graphics.vertexBuffer);
        EXPECT_EQ(graphics.context->vertexStride, sizeof(Vertex));
        EXPECT_EQ(graphics.context->depthStencilState, graphics.depthDisabledState);
        EXPECT_EQ(graphics.context->vertexShader, graphics.plainShader.vertexShader);
        EXPECT_EQ(graphics.context->pixelShader, graphics.plainShader.pixelShader);
    }
}
