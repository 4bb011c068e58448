// Screenshots: the snapshot key in the real frame loop, offscreen, and the
// writer on its own (names, refusals and failed writes). The game is one per
// process, so the tests that start it run in a scratch folder of their own
// (ctest runs each test as its own process); the others only use the writer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stb_image.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/game_frames.h"
#include "app/screenshot.h"
#include "gfx/device.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "support/error_capture.h"
#include "support/message_support.h"
#include "world/initial_scene.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t VK_F12 = 0x7B;  // the default kSnapshot

// A scratch working directory, left again (and removed) at the end.
class ScratchFolder : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("vorlandis-shots-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy(home_ / "Shaders", dir_ / "Shaders");
        fs::current_path(dir_);
    }

    void TearDown() override
    {
        FinishScreenshots();
        TakeScreenshotReports();
        fs::current_path(home_);
        fs::remove_all(dir_);
    }

    // Reports of the writer, waited for until count have come (10 s at most).
    static std::vector<ScreenshotReport> WaitForReports(size_t count)
    {
        std::vector<ScreenshotReport> reports;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reports.size() < count && std::chrono::steady_clock::now() < end) {
            for (ScreenshotReport& report : TakeScreenshotReports())
                reports.push_back(std::move(report));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return reports;
    }

    fs::path home_;
    fs::path dir_;
};

// The game itself, in Debug mode so that the developer console reports.
class SnapshotKeyTest : public ScratchFolder {
protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        std::ofstream("config.ini") << "[display]\nWindowWidth=160\nWindowHeight=100\n[game]\nDebug=1\n";
        ClearMessageQueue();
        ASSERT_TRUE(InitApplication(1));
        BuildInitialScene(app.sim.world);
    }

    void TearDown() override
    {
        ShutDownUnlessDone();
        ScratchFolder::TearDown();
    }

    // One frame with a tap of the key: down in this frame, up in the next.
    static void TapKey(uint16_t virtualKey)
    {
        for (uint32_t kind : {WM_KEYDOWN, WM_KEYUP}) {
            PostPlatformMessage(RawKeyMessage(virtualKey, kind));
            RunFrame();
        }
    }

    // Frames run until the console has a line starting with prefix (10 s at
    // most); the line, or empty.
    static std::string RunUntilConsoleLine(const std::string& prefix)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            for (const std::wstring& line : app.devConsole.lines) {
                const std::string text = ToUtf8(line);
                if (text.rfind(prefix, 0) == 0)
                    return text;
            }
            RunFrame();
        }
        return "";
    }
};

std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(SnapshotKeyTest, KeySavesTheFrameAsThePlayerSeesIt)
{
    RunFrame();
    PostPlatformMessage(RawKeyMessage(VK_F12, WM_KEYDOWN));
    RunFrame();
    // The back buffer keeps the shot frame until the next frame clears it.
    std::vector<uint8_t> rgba;
    int32_t width = 0, height = 0;
    ASSERT_EQ(ReadBackBuffer(app.graphics.swapChain, rgba, width, height), 0);

    const std::string line = RunUntilConsoleLine("Saved ");
    const std::regex name(R"(Saved (screenshots/vorlandis-\d{8}-\d{6}-01\.png))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, name)) << line;

    const std::vector<uint8_t> png = ReadFile(match[1].str());
    int pngWidth = 0, pngHeight = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &pngWidth, &pngHeight, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pngWidth, app.settings.resolutionX);
    EXPECT_EQ(pngHeight, app.settings.resolutionY);
    ASSERT_EQ(pngWidth, width);
    ASSERT_EQ(pngHeight, height);
    size_t differing = 0;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        differing += std::memcmp(&pixels[i * 3], &rgba[i * 4], 3) != 0 ? 1 : 0;
    stbi_image_free(pixels);
    EXPECT_EQ(differing, 0u);

    std::ifstream log("log.txt");
    const std::string logText((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(logText.find("screenshots"), std::string::npos) << "the log's vocabulary is fixed";
}

TEST_F(SnapshotKeyTest, KeyGoesToTheOpenConsoleAndTakesNoShot)
{
    app.devConsole.enabled = true;
    app.devConsole.open = true;
    TapKey(VK_F12);
    FinishScreenshots();
    RunFrame();
    EXPECT_FALSE(fs::exists("screenshots"));
}

TEST_F(SnapshotKeyTest, UnwritableWorkingDirectoryIsReportedAndTheGameGoesOn)
{
    // /sys takes no new folders, whoever asks (read-only, or refused even
    // to root).
    fs::current_path("/sys");
    TapKey(VK_F12);
    const std::string line = RunUntilConsoleLine("Could not save ");
    fs::current_path(dir_);
    EXPECT_TRUE(
        std::regex_match(line, std::regex(R"(Could not save screenshots/vorlandis-\d{8}-\d{6}-01\.png: )"
                                          R"(cannot create the folder screenshots \(.+\))")))
        << line;

    const double phase = app.sim.world.platformPhase;
    const double end = ClockMilliseconds() + 50.0;
    while (ClockMilliseconds() < end)
        RunFrame();
    EXPECT_EQ(app.sim.gameState, Running);
    EXPECT_NE(app.sim.world.platformPhase, phase) << "the world goes on";
}

TEST_F(ScratchFolder, NamesNeverCollideWithinASecondOrWithFilesThere)
{
    fs::create_directories("screenshots");
    const fs::path taken = fs::path("screenshots") / "vorlandis-20261212-154501-02.png";
    std::ofstream(taken) << "someone else's";
    const std::vector<uint8_t> pixel = {10, 20, 30, 0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(QueueScreenshot(pixel, 1, 1, "20261212-154501"));

    const std::vector<ScreenshotReport> reports = WaitForReports(3);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].path, "screenshots/vorlandis-20261212-154501-01.png");
    EXPECT_EQ(reports[1].path, "screenshots/vorlandis-20261212-154501-03.png");
    EXPECT_EQ(reports[2].path, "screenshots/vorlandis-20261212-154501-04.png");
    for (const ScreenshotReport& report : reports)
        EXPECT_TRUE(report.saved) << report.reason;
    const std::vector<uint8_t> kept = ReadFile(taken);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "someone else's");
    EXPECT_EQ(ScreenshotFileName("20261212-154501", 123), "vorlandis-20261212-154501-123.png");
}

TEST_F(ScratchFolder, AShotThatFailsAsTheGameEndsIsStillNamed)
{
    // Quitting right after the key: the writer finishes while the game shuts
    // down, and no frame is left to report it in.
    std::ofstream("screenshots") << "not a folder";
    StandardErrorCapture capture;
    ASSERT_TRUE(QueueScreenshot({10, 20, 30, 0}, 1, 1, "20261212-154501"));
    FinishScreenshots();
    EXPECT_EQ(capture.Take(),
              "vorlandis: screenshots/vorlandis-20261212-154501-01.png: not saved (screenshots is not a "
              "folder)\n");
    EXPECT_TRUE(TakeScreenshotReports().empty());
}

TEST_F(ScratchFolder, PicturesBeingWrittenAreBoundedInBytes)
{
    const std::vector<uint8_t> picture(512 * 512 * 4, 7);  // 1 MiB
    SetScreenshotByteLimit(size_t(2) << 20);
    HoldScreenshotWriter(true);
    EXPECT_TRUE(QueueScreenshot(picture, 512, 512, "20261212-154501"));
    EXPECT_TRUE(QueueScreenshot(picture, 512, 512, "20261212-154501"));
    std::string why;
    EXPECT_FALSE(ScreenshotWriterHasRoom(1, &why));
    EXPECT_EQ(why, "the screenshots still being written hold 2 MB; with this one they would pass 2 MB");
    EXPECT_FALSE(QueueScreenshot(picture, 512, 512, "20261212-154501"));
    HoldScreenshotWriter(false);
    EXPECT_EQ(WaitForReports(2).size(), 2u);

    // Written pictures give their bytes back; with nothing pending one
    // picture is taken whatever its size.
    HoldScreenshotWriter(true);
    EXPECT_TRUE(QueueScreenshot(std::vector<uint8_t>(size_t(3) << 20, 0), 1024, 768, "20261212-154502"));
    EXPECT_FALSE(ScreenshotWriterHasRoom(4));
    HoldScreenshotWriter(false);
    EXPECT_EQ(WaitForReports(1).size(), 1u);
    EXPECT_TRUE(ScreenshotWriterHasRoom(size_t(2) << 20));
    SetScreenshotByteLimit(kMaxPendingScreenshotBytes);
}

TEST_F(ScratchFolder, FailedSavesSayWhyAndLeaveNoFileBehind)
{
    // A noisy picture: its PNG is far larger than the file-size limit below.
    std::vector<uint8_t> noise(64 * 64 * 4);
    uint32_t seed = 12345;
    for (uint8_t& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }

    // "screenshots" is a file: there is no folder to write into.
    std::ofstream("screenshots") << "not a folder";
    ASSERT_TRUE(QueueScreenshot(noise, 64, 64, "20261212-154501"));
    std::vector<ScreenshotReport> reports = WaitForReports(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].saved);
    EXPECT_EQ(ScreenshotReportText(reports[0]),
              "Could not save screenshots/vorlandis-20261212-154501-01.png: screenshots is not a folder");
    fs::remove("screenshots");

    // The write fails part-way, as on a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(QueueScreenshot(noise, 64, 64, "20261212-154502"));
    reports = WaitForReports(1);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].saved);
    EXPECT_EQ(reports[0].reason, std::strerror(EFBIG));
    EXPECT_FALSE(fs::exists(reports[0].path)) << "a cut-short file is removed";
}
