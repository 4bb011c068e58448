// The statistics panel on a 320 x 240 offscreen frame, anchored at its
// bottom-right corner (160, 120): L = -100 is column 60, and a point d
// pixels above the bottom edge is row 240 - d. Figures come from a
// scripted source, texts are checked through the text recorder.
#include "render_fixture.h"

#include "core/system_stats.h"
#include "debug_view_fixture.h"
#include "render/stats_overlay.h"

namespace {

// The scripted machine: the clock and the times GetCpuUsage reads.
struct Script {
    uint64_t tick = 10000;     // milliseconds
    uint64_t systemTime = 0;   // 100 ns units, kernel and user together
    uint64_t processTime = 0;  // 100 ns units
    uint64_t workingSet = 0;   // bytes
} script;

constexpr int kLeft = 60;  // column of L

// Colours as the 8-bit target stores them.
const Rgba kOutline{0, 186, 186, 255};
const Rgba kStripBackground{0, 41, 82, 0};  // 0.2 black over the clear colour
const Rgba kProcessor{255, 15, 153, 255};

bool SameRgb(const Rgba& c, const Rgba& want, int tolerance = 2)
{
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

class StatsOverlayTest : public RenderTest {
protected:
    SystemStats stats;
    FrameRates rates;
    StartupFonts font{graphics};
    TextLog texts;

    void SetUp() override
    {
        RenderTest::SetUp();
        script = Script();
        stats.source.tickCount = [] { return script.tick; };
        stats.source.systemTimes = [](uint64_t& idle, uint64_t& kernel, uint64_t& user) {
            idle = 0;
            kernel = script.systemTime;
            user = 0;
            return true;
        };
        stats.source.processTimes = [](uint64_t& kernel, uint64_t& user) {
            kernel = 0;
            user = script.processTime;
            return true;
        };
        stats.source.workingSet = [] { return script.workingSet; };
        PrefillCpuHistory(stats);
    }

    // The next GetCpuUsage (the one the panel makes) measures percent.
    void NextUsage(int percent)
    {
        if (stats.lastMeasurementTick == 0)
            GetCpuUsage(stats);
        script.tick += 250;
        script.systemTime += 1'000'000;
        script.processTime += static_cast<uint64_t>(percent) * 10'000;
    }

    void DrawPanel()
    {
        device.BeginOverlayPass();
        DrawStatsOverlay(graphics, device.settings, stats, rates, 10, kWidth / 2.0f, kHeight / 2.0f);
        device.ReadBack();
    }

    // Rows of column x in the outline colour.
    std::vector<int> OutlineRows(int x) const
    {
        std::vector<int> rows;
        for (int y = 0; y < kHeight; ++y)
            if (SameRgb(device.At(x, y), kOutline))
                rows.push_back(y);
        return rows;
    }
    std::vector<int> OutlineColumns(int y) const
    {
        std::vector<int> columns;
        for (int x = 0; x < kWidth; ++x)
            if (SameRgb(device.At(x, y), kOutline))
                columns.push_back(x);
        return columns;
    }
};

// A one-pixel line centred on a pixel boundary lights the pixel on one side
// of it; which side is the rasterizer's choice.
void ExpectLinesAt(const std::vector<int>& found, const std::vector<double>& borders, const char* what)
{
    ASSERT_EQ(found.size(), borders.size()) << what << ": " << testing::PrintToString(found);
    for (size_t i = 0; i < borders.size(); ++i)
        EXPECT_NEAR(found[i], borders[i] - 0.5, 1.0) << what << " line " << i;
}

}  // namespace

TEST_F(StatsOverlayTest, StripsFramesAndTicksLieAtTheirPixels)
{
    rates.framesThisInterval = 0;
    DrawPanel();

    // Down column 150: the three frames' top and bottom edges, 184 / 174,
    // 162 / 108 and 93 / 83 pixels above the bottom.
    ExpectLinesAt(OutlineRows(150), {56, 66, 78, 132, 147, 157}, "frame edges down column 150");
    // Across the FPS strip: its two ends and the ticks at 10, 30, 60, 100 and 200 frames.
    ExpectLinesAt(OutlineColumns(61), {60, 68.343, 84.029, 107.558, 138.93, 217.36, 260},
                  "across the FPS strip");
    // Nothing of the panel outside its 260-pixel corner.
    for (int y = 0; y < kHeight; y += 3)
        EXPECT_TRUE(IsClearColourPixel(device.At(kLeft - 3, y))) << y;

    // Inside the frames: the translucent black strips.
    EXPECT_TRUE(SameRgb(device.At(150, 61), kStripBackground)) << device.At(150, 61);
    EXPECT_TRUE(SameRgb(device.At(150, 100), kStripBackground)) << device.At(150, 100);
    EXPECT_TRUE(SameRgb(device.At(150, 152), kStripBackground)) << device.At(150, 152);
}

TEST_F(StatsOverlayTest, FpsBarGrowsWithTheFramesAndChangesColourPast255)
{
    struct Case {
        int frames;
        int lastColumn;  // last column of the bar: L + frames x 0.7843, truncated, minus one;
                         // column 259 is the frame's right edge
        Rgba colour;
    };
    const Case cases[] = {
        {30, 82, {225, 30, 0, 255}},   // 23.5 px: red turning green
        {60, 106, {195, 60, 0, 255}},  // about 47 px, up to the third tick
        {255, 258, {0, 255, 0, 255}},  // the whole strip but its last pixel
        {256, 258, {0, 254, 1, 255}},  // full length from here on, green turning blue
        {600, 258, {0, 0, 255, 255}},  // beyond 510 the channels leave 0..1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        BeginFrame(graphics);
        rates.framesThisInterval = c.frames;
        DrawPanel();
        // Row 61 is the bar's middle; step past the tick columns.
        for (int x = kLeft + 2; x <= c.lastColumn; ++x) {
            if (x == 67 || x == 83 || x == 107 || x == 138 || x == 216)
                continue;
            ASSERT_TRUE(SameRgb(device.At(x, 61), c.colour)) << x << " " << device.At(x, 61);
        }
        if (c.lastColumn < 258) {
            EXPECT_TRUE(SameRgb(device.At(c.lastColumn + 2, 61), kStripBackground))
                << device.At(c.lastColumn + 2, 61);
        }
    }
}

TEST_F(StatsOverlayTest, ProcessorGraphSpansTwoHundredPixelsAtAFullHistory)
{
    struct Case {
        size_t samples;
        double endColumn;  // L + 2 (samples - 1) x 100 / 99
    };
    for (const Case& c : {Case{100, 260.0}, Case{50, 158.99}}) {
        SCOPED_TRACE(c.samples);
        BeginFrame(graphics);
        // A flat history at 100 %: the line 160 pixels above the bottom (row
        // 80). The clock stands still, so the panel's own call adds nothing.
        stats.cpuHistory.assign(c.samples, 100);
        script.tick = stats.lastMeasurementTick;
        DrawPanel();
        ASSERT_EQ(stats.cpuHistory.size(), c.samples);
        auto lineAt = [&](int x) {
            return SameRgb(device.At(x, 79), kProcessor) || SameRgb(device.At(x, 80), kProcessor);
        };
        EXPECT_TRUE(lineAt(kLeft + 2));
        EXPECT_TRUE(lineAt(static_cast<int>(c.endColumn) - 4));
        EXPECT_FALSE(lineAt(static_cast<int>(c.endColumn) + 2));
    }
}

TEST_F(StatsOverlayTest, ProcessorBarAndTextsShowTheMeasuredFigures)
{
    NextUsage(50);
    script.workingSet = uint64_t(512) << 20;
    stats.totalPhysicalMemory = uint64_t(8) << 30;
    rates = FrameRates{59.5f, 61.25f, 42};
    DrawPanel();

    // 50 %: the bar ends at anchorX - 258 + 97.25, L + 99.25.
    EXPECT_TRUE(SameRgb(device.At(kLeft + 97, 152), kProcessor)) << device.At(kLeft + 97, 152);
    EXPECT_TRUE(SameRgb(device.At(kLeft + 101, 152), kStripBackground)) << device.At(kLeft + 101, 152);
    EXPECT_EQ(stats.cpuHistory.back(), 50);

    const std::vector<DrawnText> expected = {
        {L"Total entities: 10", 10, 60, 26, 0xFFFFFFFF, 0},
        {L"FPS: 59.50 (42)", 10, 60, 40, 0xFFFFFFFF, 0},
        {L"Max: 61.25", 10, 195, 40, 0xFFFFFFFF, 0},
        {L"CPU usage: 50%", 10, 60, 162, 0xFFFFFFFF, 0},
        {L"RAM usage: 6.25%", 10, 60, 176, 0xFFFFFFFF, 0},
        {L"Alloc.: 512.000 MB / 8.000 GB", 10, 60, 190, 0xFFFFFFFF, 0},
    };
    EXPECT_EQ(TextLog::Texts(), expected);
}

TEST_F(StatsOverlayTest, BeforeTheFirstMeasurementTheBarIsEmptyAndTheTextSaysMinusOne)
{
    stats.totalPhysicalMemory = 0;  // unknown: no share of it is shown
    script.workingSet = uint64_t(3) << 20;
    DrawPanel();
    for (int x = kLeft + 2; x < kLeft + 20; ++x)
        EXPECT_TRUE(SameRgb(device.At(x, 152), kStripBackground)) << x << " " << device.At(x, 152);
    ASSERT_EQ(TextLog::Texts().size(), 6u);
    EXPECT_EQ(TextLog::Texts()[3].text, L"CPU usage: -1%");
    EXPECT_EQ(TextLog::Texts()[4].text, L"RAM usage: 0.00%");
    EXPECT_EQ(TextLog::Texts()[5].text, L"Alloc.: 3.000 MB / 0.000 GB");
}
