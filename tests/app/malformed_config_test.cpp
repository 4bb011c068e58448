// The real game, started offscreen on a table of malformed config.ini files.
// Each must either run (and then end cleanly when asked: SIGTERM
// goes through the normal shut-down, so log.txt runs from its start banner
// to its end banner and the exit code is 0) or refuse to start with exit
// code 1 and a message on standard error that says what is wrong. Never a
// crash, never a hang, and in a sanitizer build never a report. Where the
// game has something to say about the file, the row names what standard
// error must hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/file_support.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Hang guards, not speed limits: a run ends the wait as soon as it answers.
// They are wide because on a machine whose processors are taken by other work
// (a virtual machine whose host steals its time, or other sessions' jobs that
// nice does not hold back, as each session is its own scheduling group) a
// start-up that takes 0.5 s alone has taken 7 to 9 s.
constexpr std::chrono::seconds kVerdictTime{30};  // to the main loop or to the refusal
constexpr std::chrono::seconds kEndTime{30};      // from SIGTERM to the exit
constexpr std::chrono::milliseconds kPlayTime{300};

enum class Outcome { Runs, Refused };

struct ConfigCase {
    const char* name;
    std::string (*bytes)();
    Outcome outcome;
    const char* message = "";  // a regular expression standard error must contain
    const char* output = "";   // a regular expression standard output must contain
    bool fifo = false;         // config.ini is a FIFO nobody writes to, not a file
    const char* videoDriver = "offscreen";  // SDL_VIDEODRIVER for the game
    bool ownCache = false;  // an empty cache folder of its own (XDG_CACHE_HOME), not the shared one
};

// Rows are named by their name in test output, not by their bytes.
void PrintTo(const ConfigCase& c, std::ostream* out)
{
    *out << c.name;
}

// A small window keeps the software rasterizer's frames cheap.
const std::string kSmall = "[display]\nWindowWidth=320\nWindowHeight=200\n";

std::string Repeat(const std::string& piece, size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Deterministic noise: the same bytes in every run.
std::string Garbage(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// ASCII text as UTF-16 code units, with or without a byte-order mark.
std::string Utf16(const std::string& ascii, bool bigEndian, bool withMark)
{
    std::string out;
    auto unit = [&](uint16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    if (withMark)
        unit(0xFEFF);
    for (unsigned char c : ascii)
        unit(c);
    return out;
}

// Debug mode on in the file's first section, so it is on only if the file
// was read from its first line.
const std::string kSmallDebug = "[game]\nDebug=1\n" + kSmall;
// Debug mode copies the log to standard output: proof that Debug=1 was read.
const char* const kDebugConsole = "\\] Entering main loop\\.\\.\\.";

// The bytes are made when a row runs, not when the table is listed: a few
// rows are megabytes long.
const ConfigCase kCases[] = {
    {"BinaryGarbage", [] { return Garbage(4096, 1); }, Outcome::Runs,
     "config\\.ini line 1: (line holding a NUL character|neither a section header)"},
    {"GarbageAroundRealSections", [] { return Garbage(700, 2) + "\n" + kSmall + Garbage(700, 3); },
     Outcome::Runs},
    {"OnlyNulBytes", [] { return std::string(65536, '\0'); }, Outcome::Runs},
    {"NulBytesInNamesAndValues",
     [] {
         return "[display]\nWindowWidth=320\nWindowHeight=200\nWindow\0X=5\nResolutionX=3\0"
                "20\n[ga\0me]\nDebug=1\n"s;
     },
     Outcome::Runs},
    {"MegabyteKeyName", [] { return kSmall + std::string(1 << 20, 'K') + "=1\n"; }, Outcome::Runs},
    {"MegabyteFloatValue",
     [] { return kSmall + "[controls]\nmSensibility=" + std::string(1 << 20, '7') + "\n"; }, Outcome::Runs},
    {"MegabyteLineWithoutEnd", [] { return kSmall + std::string(1 << 20, '['); }, Outcome::Runs},
    {"FileBeyond16MiB",
     [] { return kSmall + Repeat("; filler comment line\n", 800000) + "[game]\nDebug=1\n"; }, Outcome::Runs},
    {"HundredThousandSections", [] { return Repeat("[s]\nk=v\n", 100000) + kSmall; }, Outcome::Runs},
    {"KeysBeforeAnySection", [] { return "WindowWidth=-5\nWindowHeight=-5\n" + kSmall; }, Outcome::Runs},
    {"DuplicateKeysFirstWins", [] { return kSmall + "WindowWidth=-1\nWindowHeight=99999\n"; }, Outcome::Runs},
    {"DuplicateSectionsFirstWins", [] { return kSmall + "[display]\nWindowWidth=-1\n"; }, Outcome::Runs},
    {"BrokenSectionHeader", [] { return kSmall + "[display\nWindowWidth=-1\nResolutionX=-1\n"; },
     Outcome::Runs},
    {"IntegerWrapsToASize", [] { return "[display]\nWindowWidth=4294967616\nWindowHeight=200\n"s; },
     Outcome::Runs},
    {"OnlySignsAndJunk",
     [] { return "[display]\nWindowWidth=-\nWindowHeight=+x\nResolutionX=\nResolutionY= \n"s; },
     Outcome::Runs},
    {"AllSizesZero",
     [] { return "[display]\nWindowWidth=0\nWindowHeight=0\nResolutionX=0\nResolutionY=0\n"s; },
     Outcome::Runs},
    {"WindowOneByOne", [] { return "[display]\nWindowWidth=1\nWindowHeight=1\n"s; }, Outcome::Runs},
    {"ResolutionXOne", [] { return kSmall + "ResolutionX=1\n"; }, Outcome::Runs},
    {"ResolutionOneByOne", [] { return kSmall + "ResolutionX=1\nResolutionY=1\n"; }, Outcome::Runs},
    {"WindowPositionAtTheIntegerLimits", [] { return kSmall + "WindowX=2147483647\nWindowY=-2147483648\n"; },
     Outcome::Runs},
    {"FullscreenIgnoresWidthAndBorderless",
     [] { return "[display]\nFullscreen=1\nWindowWidth=-7\nBorderless=1\n"s; }, Outcome::Runs},
    {"NotANumberFloats",
     [] { return kSmall + "RenderDistance1=nan\n[controls]\nmSensibility=NaN\nxSensibility=-nan\n"; },
     Outcome::Runs},
    {"InfiniteFloats",
     [] { return kSmall + "RenderDistance1=inf\n[controls]\nmSensibility=infinity\nxSensibility=-inf\n"; },
     Outcome::Runs},
    {"OverflowingFloats",
     [] { return kSmall + "RenderDistance2=1e999\n[controls]\nmSensibility=1e39\nxSensibility=-1e999\n"; },
     Outcome::Runs},
    {"HugeFiniteFloats", [] { return kSmall + "[controls]\nmSensibility=3e38\nxSensibility=-3.4e38\n"; },
     Outcome::Runs},
    {"KeyCodesOutOfRange",
     [] {
         return kSmall +
                "[controls]\nkForward=256\nkBackward=-1\nkLeft=0x7FFFFFFF\nkRight=-2147483648\n"
                "kSprint=0xFFFFFFFF\nkJump=65536\nkAction=0x100000000\nkDevConsole=999999999999\n"
                "kSnapshot=-0x80000000\nkPause=0x1B\n";
     },
     Outcome::Runs},
    {"KeyCodesThatAreNotNumbers",
     [] {
         return kSmall + "[controls]\nkForward=0x\nkBackward=W\nkLeft=0xZZ\nkRight=\"\"\nkJump=" +
                std::string(200, '9') + "\n";
     },
     Outcome::Runs},
    {"Utf8ByteOrderMark", [] { return "\xEF\xBB\xBF" + kSmallDebug; }, Outcome::Runs, "", kDebugConsole},
    {"Utf8ByteOrderMarkTwice", [] { return "\xEF\xBB\xBF\xEF\xBB\xBF" + kSmallDebug; }, Outcome::Runs, "",
     kDebugConsole},
    {"ConfigIsAFifo", [] { return ""s; }, Outcome::Runs,
     "config\\.ini: cannot be read \\(a FIFO, not a regular file\\); every setting keeps its default", "", true},
    {"Utf16LittleEndianWithMark", [] { return Utf16(kSmallDebug, false, true); }, Outcome::Runs, "",
     kDebugConsole},
    {"Utf16BigEndianWithMark", [] { return Utf16(kSmallDebug, true, true); }, Outcome::Runs, "", kDebugConsole},
    // Without a mark the file is read as bytes: every line holds NULs.
    {"Utf16WithoutMark", [] { return Utf16(kSmallDebug, false, false); }, Outcome::Runs,
     "config\\.ini line 1: section header holding a NUL character; skipped with the keys under it"},
    {"CarriageReturnLineEnds",
     [] { return "[display]\rWindowWidth=320\rWindowHeight=200\r[game]\rDebug=1\r"s; }, Outcome::Runs, "",
     kDebugConsole},
    {"MixedLineEnds",
     [] { return "[display]\r\nWindowWidth=320\rWindowHeight=200\n\r[game]\n\rDebug=1\r\n"s; },
     Outcome::Runs, "", kDebugConsole},
    {"DebugModeWithJunk", [] { return kSmall + "[game]\nDebug=-2147483648\nCameraWobble=abc\n"; },
     Outcome::Runs},
    {"WindowWidthIntMax", [] { return "[display]\nWindowWidth=2147483647\nWindowHeight=200\n"s; },
     Outcome::Refused, "WindowWidth=2147483647: the window system cannot make a window 2147483647 pixels wide"},
    {"WindowWidthNegative", [] { return "[display]\nWindowWidth=-1\nWindowHeight=200\n"s; }, Outcome::Refused,
     "WindowWidth=-1: the window system cannot make a window -1 pixels wide"},
    {"WindowHeightWrapsNegative", [] { return "[display]\nWindowWidth=320\nWindowHeight=4294967000\n"s; },
     Outcome::Refused,
     "WindowHeight=4294967000: beyond the 32-bit range; read as -296\n.*WindowHeight=-296: .*high"},
    {"WindowHeightTwentyDigits",
     [] { return "[display]\nWindowWidth=320\nWindowHeight=99999999999999999999\n"s; }, Outcome::Refused,
     "WindowHeight=1661992959: the window system cannot make a window 1661992959 pixels high \\(each side 1 to "
     "32767 pixels\\); the game cannot start"},
    {"ResolutionBeyondTheDevice", [] { return kSmall + "ResolutionX=100000\n"; }, Outcome::Refused,
     "ResolutionX=100000: the graphics device cannot make a back buffer 100000 pixels wide"},
    {"ResolutionNegative", [] { return kSmall + "ResolutionY=-1\n"; }, Outcome::Refused,
     "ResolutionY=-1: the graphics device cannot make a back buffer -1 pixels high \\(each side 1 to \\d+ "
     "pixels\\); the game cannot start"},
    // Start-up stops at once, while its shader thread is still at work.
    {"NoVideoSystem", [] { return kSmall; }, Outcome::Refused,
     "main window of 320 x 200 pixels at \\(0, 0\\): not created \\(the video system did not start\\); the game "
     "cannot start", "", false, "no-such-driver", true},
    {"MultisamplingBeyondTheDriver", [] { return kSmall + "AAKind=1\nAAMult=1000\n"; }, Outcome::Runs,
     "AAMult=1000: the graphics driver offers at most \\d+ samples? a pixel; \\d+ (are|\\(no multisampling\\) "
     "is) used\n"},
    {"MultisamplingBelowOneSample", [] { return kSmall + "AAKind=1\nAAMult=-3\n"; }, Outcome::Runs,
     "AAMult=-3: a pixel has at least 1 sample; 1 is used \\(no multisampling\\)\n"},
    {"AntiAliasingKindUnknown", [] { return kSmall + "AAKind=7\nAAMult=4\n"; }, Outcome::Runs,
     "AAKind=7: not a kind of anti-aliasing the game has \\(0 none, 1 multisampling\\); none is used\n"},
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The game in a scratch folder of its own with the repository's shaders and
// the case's config.ini; standard output and error go to files there.
class GameProcess {
public:
    explicit GameProcess(const ConfigCase& c)
    {
        if (scratch_.path().empty())
            return;
        fs::copy(fs::current_path() / "Shaders", scratch_.path() / "Shaders", fs::copy_options::recursive);
        if (c.fifo)
            mkfifo((scratch_.path() / "config.ini").c_str(), 0644);
        else
            std::ofstream(scratch_.path() / "config.ini", std::ios::binary) << c.bytes();
        start_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(scratch_.path().c_str()) != 0 || setenv("SDL_VIDEODRIVER", c.videoDriver, 1) != 0 ||
                (c.ownCache && setenv("XDG_CACHE_HOME", (scratch_.path() / "cache").c_str(), 1) != 0))
                _exit(127);
            const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execl(VORLANDIS_GAME_PATH, VORLANDIS_GAME_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    ~GameProcess()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }

    // Waits until the process has exited or its log says the main loop has
    // begun; false when neither happened before the deadline.
    bool WaitForVerdict(Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            if (Reap())
                return true;
            if (Log().find("Entering main loop...") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Reap();
    }

    bool WaitForExit(Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            if (Reap())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Reap();
    }

    void Terminate() { kill(pid_, SIGTERM); }

    bool Exited() const { return exited_; }
    int Status() const { return status_; }
    std::string Log() const { return ReadFileText(scratch_.path() / "log.txt"); }
    std::string Stdout() const { return ReadFileText(scratch_.path() / "stdout.txt"); }
    std::string Stderr() const { return ReadFileText(scratch_.path() / "stderr.txt"); }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    bool Reap()
    {
        if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            exited_ = true;
        return exited_;
    }

    ScratchFolder scratch_{"config"};
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    Clock::time_point start_;
};

std::string Describe(int status)
{
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

class MalformedConfig : public testing::TestWithParam<ConfigCase> {};

TEST_P(MalformedConfig, RunsOrRefusesCleanly)
{
    const ConfigCase& c = GetParam();
    GameProcess game(c);
    ASSERT_TRUE(game.Started());

    const bool verdict = game.WaitForVerdict(Clock::now() + kVerdictTime);
    ASSERT_TRUE(verdict) << "neither reached the main loop nor exited within " << kVerdictTime.count() << " s\n" << game.Stderr();
    const bool refused = game.Exited();
    if (!refused) {
        std::this_thread::sleep_for(kPlayTime);
        game.Terminate();
        ASSERT_TRUE(game.WaitForExit(Clock::now() + kEndTime)) << "still running " << kEndTime.count() << " s after SIGTERM";
    }

    const std::string err = game.Stderr();
    const std::string log = game.Log();
    const std::vector<std::string> lines = Lines(log);
    EXPECT_FALSE(std::regex_search(err, std::regex("Sanitizer|runtime error:"))) << err;
    ASSERT_TRUE(WIFEXITED(game.Status())) << Describe(game.Status()) << "\n" << err;
    ASSERT_FALSE(lines.empty()) << "no log.txt";
    EXPECT_NE(lines.front().find("---> START OF DEBUG CONSOLE <---"), std::string::npos) << log;

    if (c.outcome == Outcome::Runs) {
        EXPECT_FALSE(refused) << "refused to start: " << Describe(game.Status()) << "\n" << err << log;
        EXPECT_EQ(WEXITSTATUS(game.Status()), 0) << err;
        EXPECT_NE(lines.back().find("----> END OF DEBUG CONSOLE <----"), std::string::npos) << log;
    } else {
        EXPECT_TRUE(refused) << "started although it should refuse";
        EXPECT_EQ(WEXITSTATUS(game.Status()), 1) << err;
        EXPECT_EQ(log.find("END OF DEBUG CONSOLE"), std::string::npos) << log;
    }
    EXPECT_TRUE(std::regex_search(err, std::regex(c.message))) << "expected /" << c.message << "/ in\n" << err;
    const std::string out = game.Stdout();
    EXPECT_TRUE(std::regex_search(out, std::regex(c.output))) << "expected /" << c.output << "/ in\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedConfig, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

}  // namespace
