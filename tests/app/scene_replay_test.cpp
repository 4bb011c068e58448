// A recorded session that loads a map, spawns balls and gives a barrel,
// saves, plays on and loads the save again replays to the same hashes after
// the files it read have changed: the recording keeps what each load read.
// Recorded in-process (the game's own frames with typed console lines),
// replayed by the game executable.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/game_frames.h"
#include "app/session.h"
#include "platform/journal.h"
#include "platform/messages.h"
#include "support/message_support.h"
#include "world/grip.h"
#include "world/initial_scene.h"
#include "world/scene_format.h"
#include "support/file_support.h"

namespace {

namespace fs = std::filesystem;

class SceneReplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("vorlandis-scene-replay-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "maps");
        fs::copy(home_ / "Shaders", dir_ / "Shaders");
        fs::copy(home_ / "maps" / "course.json", dir_ / "maps" / "course.json");
        std::ofstream(dir_ / "config.ini")
            << "[display]\nWindowWidth=320\nWindowHeight=200\n[game]\nDebug=1\nCameraWobble=0\n";
        fs::current_path(dir_);
        ClearMessageQueue();
    }
    void TearDown() override
    {
        CloseJournal();
        ShutDownUnlessDone();
        fs::current_path(home_);
        fs::remove_all(dir_);
    }

    // One frame of the main loop, with the session's end of frame.
    static void Frame(bool last = false)
    {
        RunFrame();
        EndSessionFrame(!last);
    }

    static void Post(uint16_t virtualKey, uint32_t kind, wchar_t character = 0)
    {
        PostPlatformMessage(RawKeyMessage(virtualKey, kind));
        if (kind != WM_KEYDOWN)
            return;
        PostPlatformMessage(KeyDownMessage(virtualKey));
        if (character != 0) {
            Message msg;
            msg.message = WM_CHAR;
            msg.wParam = static_cast<uint64_t>(character);
            PostPlatformMessage(msg);
        }
    }

    // A line typed into the open console and entered, a frame per key.
    static void Type(const std::wstring& line)
    {
        for (wchar_t c : line + L"\r") {
            const uint16_t key = c >= L'a' && c <= L'z' ? static_cast<uint16_t>(c - L'a' + 0x41)
                                 : c == L'\r'           ? uint16_t(0x0D)
                                                        : static_cast<uint16_t>(c);
            Post(key, WM_KEYDOWN, c);
            Post(key, WM_KEYUP);
            Frame();
        }
    }

    fs::path home_;
    fs::path dir_;
};

TEST_F(SceneReplayTest, ReplaysLoadsFromTheRecordingAfterTheFilesChanged)
{
    RunOptions options;
    options.recordPath = "session.replay";
    std::string error;
    ASSERT_TRUE(StartSession(options, error)) << error;
    ASSERT_TRUE(InitApplication(1));
    BuildInitialScene(app.sim.world);
    for (int i = 0; i < 10; ++i)
        Frame();
    Post(0xC0, WM_KEYDOWN, L'`');
    Frame();
    Post(0xC0, WM_KEYUP);
    ASSERT_TRUE(app.devConsole.open);

    SceneFile course;
    std::string refusal;
    ASSERT_TRUE(ParseSceneFile(ReadFileText(dir_ / "maps" / "course.json"), "course", course, refusal))
        << refusal;
    const size_t courseEntities = course.entities.size();
    Type(L"loadmap course");
    ASSERT_EQ(courseEntities, app.sim.world.entities.size()) << app.devConsole.lines.back();
    // Balls bouncing and a barrel in the player's hands, saved and loaded.
    Type(L"spawn ball 2 0 3 1");
    Type(L"give barrel");
    for (int i = 0; i < 30; ++i)
        Frame();
    Type(L"save base");
    Type(L"spawn cube 3");
    for (int i = 0; i < 30; ++i)
        Frame();
    Type(L"load base");
    ASSERT_EQ(courseEntities + 3, app.sim.world.entities.size()) << app.devConsole.lines.back();
    ASSERT_NE(HeldEntity(app.sim.world), nullptr);
    for (int i = 0; i < 60; ++i)
        Frame();
    Frame(true);
    ShutDownApplication();
    CloseJournal();

    // The map is another one now, and the save is gone.
    fs::copy_file(home_ / "maps" / "default.json", dir_ / "maps" / "course.json",
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir_ / "saves" / "base.json") << "not a scene";

    const std::string command = std::string("SDL_VIDEODRIVER=offscreen VORLANDIS_NO_MESSAGE_BOXES=1 '") +
                                VORLANDIS_GAME_PATH + "' --replay session.replay --fast >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << ReadFileText(dir_ / "err.txt");
    // Debug mode writes its status line to standard output too.
    const std::string out = ReadFileText(dir_ / "out.txt");
    EXPECT_NE(std::string::npos, out.find("\nreplay matches: ")) << out;
    EXPECT_EQ("not a scene", ReadFileText(dir_ / "saves" / "base.json")) << "a replay writes no saves";
}

}  // namespace
