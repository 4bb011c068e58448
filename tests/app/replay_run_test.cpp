// The game executable with its options, offscreen: the committed replays
// (real play under Xvfb, see tests/replay/record_session.sh and
// record_grip_session.sh) match and record again to the same bytes, changed
// runs diverge at the checkpoint that sees the change, and bad options and
// files end with one line and exit code 2 before the game starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/game_frames.h"
#include "app/session.h"
#include "platform/journal.h"
#include "world/initial_scene.h"
#include "support/file_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kSecondsAtMost = 300;  // a replay that takes longer has hung

using Clock = std::chrono::steady_clock;

struct RunResult {
    int exitCode = -1;  // -1 when a signal ended the game
    int signal = 0;     // the signal that ended it; 0 when it exited
    std::string out;
    std::string err;
    double secondsAfterSignal = 0.0;  // from the interrupting signal to the exit
};

// A signal sent to the game once it has been in its main loop for a while.
struct Interruption {
    int signal = 0;  // none
    std::chrono::milliseconds after{0};  // counted from the log's "Entering main loop"
    std::string errorText = {};           // when set, counted from its first appearance on standard error
};

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The journal with every clock reading from frame `from` (counted from 1) on
// moved later by jump milliseconds, checksums made good again: a recording
// of a game that stood still for that long.
// Calls visit(frame, tag, offset) for each input record of a journal, in
// order (frames counted from 1). The committed replays hold clock
// readings, events and gamepad reads only.
template <typename Visit>
void ForEachRecord(const std::vector<uint8_t>& bytes, Visit visit)
{
    const auto u32 = [&bytes](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    size_t offset = 16 + u32(12) + 4;  // past the header and its settings
    for (size_t frame = 1; offset < bytes.size(); ++frame) {
        const size_t end = offset + 4 + u32(offset);
        size_t at = offset + 4 + 1;  // past the length and the flags
        if ((bytes[offset + 4] & 1) != 0)
            at += 8 + 4 + u32(at + 8);  // the stored state: hash, digest
        while (at < end) {
            visit(frame, bytes[at], at);
            switch (bytes[at]) {
            case 'C':
                at += 9;
                break;
            case 'V':
                at += 5 + size_t(u32(at + 1)) * 45;
                break;
            case 'P':
                at += 6 + (u32(at + 2) == 0 ? 16 : 0);
                break;
            default:
                ADD_FAILURE() << "a record kind the committed replays do not hold: " << int(bytes[at]);
                return;
            }
        }
        offset = end + 4;
    }
}

// The journal with every clock reading from frame `from` on moved by jump.
std::vector<uint8_t> WithClockJump(std::vector<uint8_t> bytes, size_t from, double jump)
{
    ForEachRecord(bytes, [&](size_t frame, uint8_t tag, size_t at) {
        if (tag != 'C' || frame < from)
            return;
        double reading = 0.0;
        std::memcpy(&reading, &bytes[at + 1], 8);
        reading += jump;
        std::memcpy(&bytes[at + 1], &reading, 8);
    });
    SealJournalChecksums(bytes);
    return bytes;
}

class ReplayRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path home = fs::current_path();
        committed_ = home / "tests" / "replay" / "session.replay";
        dir_ = fs::temp_directory_path() / ("vorlandis-replay-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy(home / "Shaders", dir_ / "Shaders");
        // A small window: the picture is no part of what a replay checks.
        std::ofstream(dir_ / "config.ini") << "[display]\nWindowWidth=160\nWindowHeight=100\n";
    }

    void TearDown() override { fs::remove_all(dir_); }

    // Runs the game in the scratch folder with args (SIGHUP, SIGINT and SIGTERM
    // at their defaults, as from a terminal), interrupted as asked; its exit
    // code and output. A game still running after secondsAtMost is killed.
    RunResult Run(const std::vector<std::string>& args, Interruption interruption = {},
                  int secondsAtMost = kSecondsAtMost) const
    {
        std::vector<std::string> argv = {VORLANDIS_GAME_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        const std::string out = (dir_ / "stdout.txt").string();
        const std::string err = (dir_ / "stderr.txt").string();
        fs::remove(dir_ / "log.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGHUP, SIGINT, SIGTERM})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, pointers[0], &actions, &attributes, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        RunResult result;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return result;
        }
        const auto end = Clock::now() + std::chrono::seconds(secondsAtMost);
        std::optional<Clock::time_point> signalAt;
        std::optional<Clock::time_point> signalled;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the game did not end within " << secondsAtMost << " s";
                return result;
            }
            if (interruption.signal != 0 && !signalAt &&
                (interruption.errorText.empty()
                     ? ReadFileText(dir_ / "log.txt").find("Entering main loop") != std::string::npos
                     : ReadFileText(err).find(interruption.errorText) != std::string::npos))
                signalAt = Clock::now() + interruption.after;
            if (signalAt && !signalled && Clock::now() >= *signalAt) {
                kill(child, interruption.signal);
                signalled = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (interruption.signal != 0 && !signalled)
            ADD_FAILURE() << "the game ended before it could be interrupted";
        if (signalled)
            result.secondsAfterSignal = std::chrono::duration<double>(Clock::now() - *signalled).count();
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = ReadFileText(out);
        result.err = ReadFileText(err);
        // No run here ends by a signal: say which one, whatever the test expected.
        if (result.signal != 0) {
            const char* abbreviation = sigabbrev_np(result.signal);
            ADD_FAILURE() << "the game was ended by signal " << result.signal << " (SIG"
                          << (abbreviation != nullptr ? abbreviation : "?") << ", " << strsignal(result.signal)
                          << "); its standard error:\n"
                          << result.err;
        }
        return result;
    }

    // The committed replay with changes, checksums made good again.
    fs::path Edited(const std::string& name, const std::vector<std::pair<size_t, uint8_t>>& changes) const
    {
        std::vector<uint8_t> bytes = ReadFileBytes(committed_);
        for (const auto& [offset, value] : changes)
            bytes.at(offset) = value;
        SealJournalChecksums(bytes);
        const fs::path path = dir_ / name;
        WriteBytes(path, bytes);
        return path;
    }

    // Where each frame of the committed replay lies.
    std::vector<JournalFrameSpan> CommittedFrames() const
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(committed_);
        JournalSummary summary;
        std::vector<JournalFrameSpan> frames;
        std::string error;
        EXPECT_TRUE(CheckJournalBytes(bytes.data(), bytes.size(), 0, summary, error, &frames)) << error;
        return frames;
    }

    fs::path committed_;
    fs::path dir_;
};

}  // namespace

// Each committed replay matches and, recorded again, gives the same bytes.
// The grip session was recorded in Debug mode: the log goes to standard
// output first, the verdict is its last line, and standard error says that
// the recorded Debug setting is used and which fonts Debug mode draws with.
TEST_F(ReplayRunTest, CommittedReplaysMatchAndRecordTheSameBytesAgain)
{
    struct Case {
        const char* name;
        const char* errorStart;  // what standard error starts with
    };
    for (const Case c : {Case{"session.replay", ""},
                         Case{"grip_session.replay",
                              "config.ini [game] Debug=0: the replay was recorded with 1; the replay's value is "
                              "used\nfonts: "}}) {
        SCOPED_TRACE(c.name);
        const fs::path replay = committed_.parent_path() / c.name;
        const std::vector<uint8_t> bytes = ReadFileBytes(replay);
        JournalSummary summary;
        std::string error;
        ASSERT_TRUE(CheckJournalBytes(bytes.data(), bytes.size(), 0, summary, error)) << error;
        ASSERT_GT(summary.frames, 1000u);
        fs::remove(dir_ / "again.replay");
        const RunResult run = Run({"--replay", replay.string(), "--record", "again.replay", "--fast"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string verdict = "replay matches: " + std::to_string(summary.frames) + " frames\n";
        ASSERT_GE(run.out.size(), verdict.size());
        EXPECT_EQ(run.out.substr(run.out.size() - verdict.size()), verdict);
        EXPECT_EQ(run.err.substr(0, std::strlen(c.errorStart)), c.errorStart);
        if (*c.errorStart == '\0') {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(ReadFileBytes(dir_ / "again.replay"), bytes);
    }
}

// The grip session holds what it was recorded for: replayed in-process, the
// player takes hold of a cube, and one is let go at a throw's speed (8 m/s
// on top of the player's own), not just put down. VORLANDIS_GRIP_REPLAY
// names another recording to check (tests/replay/record_grip_session.sh
// checks a new one so).
TEST_F(ReplayRunTest, TheGripRecordingHoldsAGrabAndAThrow)
{
    const fs::path home = fs::current_path();
    const char* other = std::getenv("VORLANDIS_GRIP_REPLAY");
    RunOptions options;
    options.replayPath = other != nullptr ? fs::absolute(other).string()
                                          : (committed_.parent_path() / "grip_session.replay").string();
    fs::current_path(dir_);
    options.fast = true;
    std::string error;
    ASSERT_TRUE(StartSession(options, error)) << error;
    ASSERT_TRUE(InitApplication(1));
    BuildInitialScene(app.sim.world);

    int grabs = 0;
    int throws = 0;
    float fastestLetGo = 0.0f;
    Entity* wasHeld = nullptr;
    int32_t exitCode = 0;
    bool running = true;
    while (running) {
        running = RunMessagePass(exitCode);
        UpdateFrame();
        Entity* held = HeldEntity(app.sim.world);
        if (held != nullptr && held != wasHeld)
            ++grabs;
        // A body let go of and still in the world: how fast it leaves the player.
        const auto& entities = app.sim.world.entities;
        if (wasHeld != nullptr && held == nullptr &&
            std::find(entities.begin(), entities.end(), wasHeld) != entities.end()) {
            const btVector3 away = wasHeld->body->getLinearVelocity() -
                                   app.sim.world.players[0]->body->getLinearVelocity();
            fastestLetGo = std::max(fastestLetGo, float(away.length()));
            if (away.length() > 7.0f)
                ++throws;
        }
        wasHeld = held;
        DrawFrame();
        EndFrame();
        running = EndSessionFrame(running);
    }
    ShutDownApplication();
    const int verdict = FinishSession(exitCode);
    fs::current_path(home);
    EXPECT_EQ(0, verdict) << "the replay did not match";
    EXPECT_GE(grabs, 1);
    EXPECT_GE(throws, 1) << "the fastest body let go left the player at " << fastestLetGo << " m/s";
}

TEST_F(ReplayRunTest, ChangedRunsDivergeAtTheCheckpointThatSeesTheChange)
{
    const std::vector<JournalFrameSpan> frames = CommittedFrames();
    // A stored hash changed: the replay is told at that very frame.
    const JournalFrameSpan& checkpoint = frames.at(2 * kJournalHashInterval - 1);
    ASSERT_TRUE(checkpoint.hasState);
    const size_t hashByte = checkpoint.offset + 4 + 1;
    RunResult run =
        Run({"--replay", Edited("hash.replay", {{hashByte, 0x00}, {hashByte + 1, 0x01}}).string(), "--fast"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "replay diverged at frame 120\n");
    EXPECT_NE(run.err.find(": frame 120: world-state hash "), std::string::npos) << run.err;

    // A mouse motion changed: the camera differs, and with it the heading the
    // world keeps (the grip's) from the first frame the world runs on: the
    // replay diverges at that frame's checkpoint, and not before the change.
    const std::vector<uint8_t> bytes = ReadFileBytes(committed_);
    const auto u32 = [&bytes](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    size_t frame = 0;
    size_t motion = 0;
    for (size_t i = kJournalHashInterval; i < frames.size() && motion == 0; ++i) {
        // A frame whose events start with a mouse report: 'V', the count,
        // then the event: its window byte, kind, wParam, lParam, raw type,
        // key, scancode and key message, flags and data, lastX.
        const size_t at = frames[i].itemsBegin;
        if (bytes[at] == 'V' && u32(at + 1) > 0 && u32(at + 6) == 0xFF && u32(at + 26) == 0) {
            frame = i + 1;
            motion = at + 42;
        }
    }
    ASSERT_NE(motion, 0u) << "the committed replay orbits the camera with the mouse";
    const size_t first = (frame + kJournalHashInterval - 1) / kJournalHashInterval * kJournalHashInterval;
    run = Run({"--replay", Edited("mouse.replay", {{motion, 0x7F}}).string(), "--fast"});
    EXPECT_EQ(run.exitCode, 3);
    size_t diverged = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "replay diverged at frame %zu", &diverged), 1) << run.out;
    EXPECT_EQ(diverged % kJournalHashInterval, 0u) << run.out;
    EXPECT_GE(diverged, first) << run.out;
    EXPECT_LE(diverged, first + 4 * kJournalHashInterval) << "a pause of the session is shorter" << run.out;
    EXPECT_NE(run.err.find(": frame " + std::to_string(diverged) + ": "), std::string::npos) << run.err;
}

// A body deliberately changed: the grip session's first spawn, typed as
// "spawn cube 1 1 0.5 0", is edited to spawn at height 0.6. The replay names
// that cube, by its id, and what of it differs.
TEST_F(ReplayRunTest, AChangedBodyIsNamedByItsIdAndWhatDiffers)
{
    std::vector<uint8_t> bytes = ReadFileBytes(committed_.parent_path() / "grip_session.replay");
    size_t five = 0;
    ForEachRecord(bytes, [&](size_t, uint8_t tag, size_t at) {
        if (tag != 'V' || five != 0)
            return;
        const size_t count = bytes[at + 1] | size_t(bytes[at + 2]) << 8;
        for (size_t i = 0; i < count && five == 0; ++i) {
            const size_t event = at + 5 + i * 45;  // window byte, kind, wParam, ...
            if (bytes[event + 1] == 0x02 && bytes[event + 2] == 0x01 && bytes[event + 5] == '5')
                five = event + 5;
        }
    });
    ASSERT_NE(five, 0u) << "the grip session types a 5";
    bytes[five] = '6';
    SealJournalChecksums(bytes);
    WriteBytes(dir_ / "moved.replay", bytes);
    const RunResult run = Run({"--replay", (dir_ / "moved.replay").string(), "--fast"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find(": entity 10 (id 10.11, Dynamic) differs in position"), std::string::npos) << run.err;
}

TEST_F(ReplayRunTest, InterruptedReplaySaysWhereItStoppedAndIsNoPass)
{
    const size_t frames = CommittedFrames().size();
    // The replay at its recorded pace takes about 20 s; each signal comes 1 s in.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const RunResult run =
            Run({"--replay", committed_.string()}, Interruption{signal, std::chrono::milliseconds(1000)});
        EXPECT_EQ(run.exitCode, 4) << run.err;
        const std::string prefix = "replay stopped at frame ";
        const std::string suffix = " of " + std::to_string(frames) + "; no divergence up to there\n";
        ASSERT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
        ASSERT_GT(run.out.size(), prefix.size() + suffix.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - suffix.size()), suffix) << run.out;
        const size_t stoppedAt = std::stoul(run.out.substr(prefix.size()));
        EXPECT_GT(stoppedAt, 0u);
        EXPECT_LT(stoppedAt, frames);
    }
}

TEST_F(ReplayRunTest, PacedReplayShortensARecordedClockJumpAndStillHearsSignals)
{
    // The recording's clock jumps by 1e11 ms (three years) before frame 10.
    WriteBytes(dir_ / "jump.replay", WithClockJump(ReadFileBytes(committed_), 10, 1e11));
    RunResult run = Run({"--replay", "jump.replay", "--frames", "40"}, {}, 60);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "replay matches: 40 frames\n");
    EXPECT_EQ(run.err,
              "vorlandis: jump.replay: frame 10: the recorded clock jumps by 100000000.0 s; the replay "
              "waits 3 s at this and any longer jump\n");

    // A stop signal during the shortened wait is heard at once, however slowly
    // the build reaches frame 10.
    run = Run({"--replay", "jump.replay"},
              Interruption{SIGTERM, std::chrono::milliseconds(300), "the replay waits 3 s"}, 60);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_EQ(run.out.rfind("replay stopped at frame 10 of ", 0), 0u) << run.out;
    EXPECT_LT(run.secondsAfterSignal, 1.5) << "the wait ends with the signal, not 2.4 s later";
}

TEST_F(ReplayRunTest, ReplayUsesItsRecordedSettingsAndSaysWhichDiffer)
{
    std::ofstream(dir_ / "config.ini", std::ios::app) << "[controls]\nmSensibility=0.8\nkJump=0x4A\n";
    const RunResult run = Run({"--replay", committed_.string(), "--frames", "300", "--fast"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "replay matches: 300 frames\n");
    EXPECT_EQ(
        run.err,
        "config.ini [controls] mSensibility=0.8: the replay was recorded with 0.5; the replay's value is "
        "used\n"
        "config.ini [controls] kJump=0x4A: the replay was recorded with 0x20; the replay's value is used\n");
}

TEST_F(ReplayRunTest, RecordingReplacesItsFileOnlyOnceTheGameRuns)
{
    const std::vector<uint8_t> committed = ReadFileBytes(committed_);
    WriteBytes(dir_ / "old.replay", committed);
    // A window the window system cannot make: start-up fails before a frame.
    std::ofstream(dir_ / "config.ini") << "[display]\nWindowWidth=40000\nWindowHeight=100\n";
    RunResult run = Run({"--record", "old.replay"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(ReadFileBytes(dir_ / "old.replay"), committed) << "a failed start leaves the old recording";
    const auto others = [this] {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
            if (entry.path().extension() != ".txt" && entry.path().filename() != "config.ini" &&
                entry.path().filename() != "Shaders" && entry.path().filename() != "old.replay")
                names.push_back(entry.path().filename().string());
        return names;
    };
    EXPECT_EQ(others(), std::vector<std::string>{}) << "no temporary file is left";

    // Once the game runs the new recording takes the old one's place.
    std::ofstream(dir_ / "config.ini") << "[display]\nWindowWidth=160\nWindowHeight=100\n";
    run = Run({"--record", "old.replay", "--frames", "30", "--fast"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = Run({"--replay", "old.replay", "--fast"});
    EXPECT_EQ(run.out, "replay matches: 30 frames\n") << run.err;
    EXPECT_EQ(others(), std::vector<std::string>{});
}

TEST_F(ReplayRunTest, BadOptionsAndFilesEndWithOneLineBeforeTheGameStarts)
{
    const std::vector<uint8_t> committed = ReadFileBytes(committed_);
    WriteBytes(dir_ / "cut.replay", std::vector<uint8_t>(committed.begin(), committed.begin() + 5000));
    WriteBytes(dir_ / "text.replay", std::vector<uint8_t>(300, 'x'));
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "vorlandis: unknown option '--bogus' (vorlandis --help lists the options)\n"},
        {{"--replay"}, "vorlandis: --replay needs a file name (vorlandis --help lists the options)\n"},
        {{"--frames", "0"},
         "vorlandis: --frames 0: not a whole number of frames above 0 (vorlandis --help lists the "
         "options)\n"},
        {{"--replay", "missing.replay"},
         "vorlandis: missing.replay: No such file or directory\n"},
        {{"--replay", "text.replay"},
         "vorlandis: text.replay: not a Vorlandis replay (no replay header at byte 0)\n"},
        {{"--replay", "Shaders"}, "vorlandis: Shaders: a folder, not a regular file\n"},
        {{"--record", "nowhere/run.replay"},
         "vorlandis: nowhere/run.replay: cannot create the recording (No such file or directory)\n"},
        {{"--replay", "again.replay", "--record", "again.replay"},
         "vorlandis: again.replay: --record would overwrite the file being replayed\n"},
        {{"--replay", "again.replay", "--record", "linked.replay"},
         "vorlandis: linked.replay: --record would overwrite the file being replayed\n"},
        // The game's own files, by what they are, not how they are spelt.
        {{"--record", "config.ini"}, "vorlandis: config.ini: --record would overwrite the game's settings\n"},
        {{"--record", "./Shaders/../config.ini"},
         "vorlandis: ./Shaders/../config.ini: --record would overwrite the game's settings\n"},
        {{"--record", "settings-link.ini"},
         "vorlandis: settings-link.ini: --record would overwrite the game's settings\n"},
        {{"--record", "log.txt"}, "vorlandis: log.txt: --record would overwrite the game's log\n"},
        {{"--record", "Shaders/main.hlsl"},
         "vorlandis: Shaders/main.hlsl: --record would write into the game's shader folder\n"},
        {{"--record", "Shaders/new.hlsl"},
         "vorlandis: Shaders/new.hlsl: --record would write into the game's shader folder\n"},
        {{"--record", "saves/keep.json"},
         "vorlandis: saves/keep.json: --record would write into the game's save folder\n"},
        {{"--record", "saves/../saves/new.json"},
         "vorlandis: saves/../saves/new.json: --record would write into the game's save folder\n"},
        {{"--record", "screenshots/shot.png"},
         "vorlandis: screenshots/shot.png: --record would write into the game's screenshot folder\n"},
        {{"--record", "maps/course.json"},
         "vorlandis: maps/course.json: --record would write into the game's map folder\n"},
    };
    fs::copy_file(committed_, dir_ / "again.replay");
    fs::create_hard_link(dir_ / "again.replay", dir_ / "linked.replay");
    fs::create_symlink("config.ini", dir_ / "settings-link.ini");
    const std::string settings = ReadFileText(dir_ / "config.ini");
    const std::string shader = ReadFileText(dir_ / "Shaders" / "main.hlsl");
    fs::create_directories(dir_ / "saves");
    std::ofstream(dir_ / "saves" / "keep.json") << "{\"version\":1}\n";
    for (const auto& c : cases) {
        const RunResult run = Run(c.args, {}, 20);
        EXPECT_EQ(run.exitCode, 2) << c.error;
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
    }
    const RunResult cut = Run({"--replay", "cut.replay"});
    EXPECT_EQ(cut.exitCode, 2);
    EXPECT_EQ(cut.err.rfind("vorlandis: cut.replay: truncated at byte 5000", 0), 0u) << cut.err;
    EXPECT_EQ(cut.err.find('\n'), cut.err.size() - 1) << "one line";
    EXPECT_FALSE(fs::exists(dir_ / "log.txt")) << "the game did not start";
    EXPECT_EQ(ReadFileBytes(dir_ / "again.replay"), committed) << "the replay is never overwritten";
    EXPECT_EQ(ReadFileText(dir_ / "config.ini"), settings);
    EXPECT_EQ(ReadFileText(dir_ / "Shaders" / "main.hlsl"), shader);
    EXPECT_FALSE(fs::exists(dir_ / "Shaders" / "new.hlsl"));
    EXPECT_EQ(ReadFileText(dir_ / "saves" / "keep.json"), "{\"version\":1}\n") << "a save is never replaced";
    EXPECT_FALSE(fs::exists(dir_ / "screenshots"));

    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: vorlandis [--record FILE] [--replay FILE] [--frames N] [--fast]\n", 0),
              0u);
    EXPECT_EQ(help.err, "");
}
