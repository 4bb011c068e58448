// Multisampling on a real offscreen device: with AAKind=1 the back buffer and
// the depth buffer get AAMult samples a pixel and shape edges read back with
// blended values; the default and AAMult=1 leave every pixel fully in or out.
// The debug view's wireframe and text still draw on a multisampled buffer.
#include "render_fixture.h"

#include <algorithm>

#include "core/system_stats.h"
#include "debug_view_fixture.h"
#include "input/input.h"
#include "render/debug_drawer.h"
#include "render/debug_view.h"
#include "world/world.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

bool IsWhite(const Rgba& c)
{
    return c.r == 255 && c.g == 255 && c.b == 255;
}

// Pixels of the last read-back that are neither the clear colour nor white.
int BlendedPixels(const RenderDevice& device)
{
    int blended = 0;
    for (int y = 0; y < device.height; ++y)
        for (int x = 0; x < device.width; ++x)
            blended += !IsClearColourPixel(device.At(x, y)) && !IsWhite(device.At(x, y));
    return blended;
}

// Far from the clear colour: part of a line or a glyph, not the faint edge
// of one.
bool Lit(const Rgba& c)
{
    return std::abs(c.r - 0) > 60 || std::abs(c.g - 51) > 60 || std::abs(c.b - 102) > 60;
}

}  // namespace

TEST(Multisampling, ShapeEdgesBlendOnlyWhenTurnedOn)
{
    struct Case {
        const char* name;
        uint8_t aaKind;
        int32_t aaMult;
        uint32_t samples;  // back buffer and depth buffer
    };
    const Case cases[] = {
        {"the default: AAKind=0", 0, 2, 1},
        {"AAKind=1 AAMult=4", 1, 4, 4},
        {"AAKind=1 AAMult=1 is off", 1, 1, 1},
    };
    for (const Case& c : cases) {
        RenderDevice device(kWidth, kHeight, kWidth, kHeight, c.aaKind, c.aaMult);
        ASSERT_TRUE(device.ready) << c.name;
        GraphicsContext& graphics = device.graphics;
        EXPECT_EQ(graphics.swapChain->desc.sampleCount, c.samples) << c.name;
        EXPECT_EQ(graphics.renderTargetView->texture->sampleCount, c.samples) << c.name;
        EXPECT_EQ(graphics.depthStencilView->texture->sampleCount, c.samples) << c.name;

        BeginFrame(graphics);
        device.BeginOverlayPass();
        FillEllipse2D(graphics, 50.0f, 35.0f, 0.0f, 0.0f, {1, 1, 1, 1}, {1, 1, 1, 1});
        device.ReadBack();
        EXPECT_TRUE(IsWhite(device.At(kWidth / 2, kHeight / 2))) << c.name << ": " << device.At(80, 60);
        EXPECT_TRUE(IsClearColourPixel(device.At(2, 2))) << c.name << ": " << device.At(2, 2);
        const int blended = BlendedPixels(device);
        if (c.samples == 1) {
            EXPECT_EQ(blended, 0) << c.name;
        } else {
            // The outline is about 270 pixels long; most of them are cut.
            EXPECT_GT(blended, 150) << c.name;
        }

        // Presenting resolves the same samples again: the picture stays.
        const std::vector<uint8_t> before = device.pixels;
        PresentFrame(graphics, device.settings);
        device.ReadBack();
        EXPECT_EQ(device.pixels, before) << c.name;
    }
}

TEST(Multisampling, DebugWireframeAndTextDrawOnAMultisampledBuffer)
{
    // The wireframe of the start-up bodies and the statistics panel over an
    // empty frame, without and with 4 samples: every lit pixel of the first
    // has a lit pixel at most one pixel away in the second, and the other
    // way round. Rows from kReadoutRow down hold the allocation readout,
    // which differs between any two devices, and are not compared.
    constexpr int kReadoutRow = 190;
    std::vector<uint8_t> pictures[2];
    int lit[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        RenderDevice device(320, 240, 320, 240, i == 0 ? 0 : 1, 4);
        ASSERT_TRUE(device.ready);
        GraphicsContext& graphics = device.graphics;
        StartupFonts fonts(graphics);
        DXDebugDrawer drawer(graphics);
        World world;
        Input input;
        SystemStats stats;
        ASSERT_EQ(InitPhysics(world, &drawer), 0);
        PrefillCpuHistory(stats);
        BeginFrame(graphics);
        DrawDebugView(graphics, device.settings, DebugToggles{true, 0, true}, world, input, stats,
                      FrameRates{});
        device.ReadBack();
        ReleaseWorld(world);
        pictures[i] = device.pixels;
        for (int y = 0; y < kReadoutRow; ++y)
            for (int x = 0; x < 320; ++x)
                lit[i] += Lit(device.At(x, y));
    }
    const auto at = [&pictures](int picture, int x, int y) {
        const uint8_t* p = &pictures[picture][(static_cast<size_t>(y) * 320 + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    ASSERT_GT(lit[0], 500) << "the panel's text and the wireframe are drawn";
    for (int from = 0; from < 2; ++from) {
        int unmatched = 0;
        for (int y = 1; y < kReadoutRow - 1; ++y)
            for (int x = 1; x < 319; ++x) {
                if (!Lit(at(from, x, y)))
                    continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = Lit(at(1 - from, x + dx, y + dy));
                unmatched += !near;
            }
        EXPECT_LT(unmatched, lit[from] / 50) << "lit pixels of picture " << from << " missing in the other";
    }
}
