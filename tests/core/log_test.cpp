/*
 * Checks the debug log, which writes text to a file, to a mirror and, once enabled, to the
 * console. WriteLog(startsLine, text) puts a timestamp before a piece that starts a line, turns LF
 * into CR LF in the file, and writes each character as one byte. Every piece also goes to the
 * mirror that LogFixture exposes through MirroredPieces. After CreateDebugConsole, pieces also go
 * to standard output, each with a timestamp. Failures to open or write the file are said once on
 * standard error, and the other channels keep working. Console failures come back as a ResultCode.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "core/log.h"
#include "core/result.h"
#include "core_test_support.h"

namespace {

// Points standard output at a file of the test's choosing and restores it.
class StdoutRedirect {
public:
    // Standard output is flushed before the switch, so output already buffered goes to the old
    // target rather than into the test's file. Once dup2 has pointed descriptor 1 at the file, the
    // extra descriptor is closed. The destructor puts the saved descriptor back.
    explicit StdoutRedirect(const std::string& path, int flags = O_WRONLY | O_CREAT | O_TRUNC)
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int fd = open(path.c_str(), flags, 0600);
        EXPECT_GE(fd, 0) << path;
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~StdoutRedirect()
    {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    // Holds the duplicate of the original standard output until the destructor restores it.
    int saved = -1;
};

using LogTest = LogFixture;

TEST_F(LogTest, TimestampIsBracketedLocalTimeAndASpace)
{
    std::wstring stamp = LogTimestamp();
    // Copying each element narrows the wide stamp, which works for the ASCII characters a
    // timestamp holds.
    EXPECT_TRUE(MatchesWhole(std::string(stamp.begin(), stamp.end()), kTimestampPattern));
}

TEST_F(LogTest, StepLineContinuesWithoutTimestampAndEndsInCrLf)
{
    // true starts a new line with a timestamp, and false continues the current line without one.
    // "two\nlines\n" gets a single timestamp, because only the start of a piece is stamped. The
    // mirror keeps the pieces exactly as given.
    WriteLog(true, L"Initializing physics... ");
    WriteLog(false, L"done!\n");
    WriteLog(true, L"two\nlines\n");
    EXPECT_TRUE(MatchesWhole(LogText(), std::string(kTimestampPattern) +
                                            "Initializing physics\\.\\.\\. done!\r\n" + kTimestampPattern +
                                            "two\r\nlines\r\n"))
        << LogText();
    EXPECT_EQ(MirroredPieces(),
              (std::vector<std::wstring>{L"Initializing physics... ", L"done!\n", L"two\nlines\n"}));
}

TEST_F(LogTest, EveryPieceIsOnDiskBeforeTheCallReturns)
{
    // Each write is checked straight away, so no piece may wait in a buffer.
    WriteLog(false, L"abc");
    EXPECT_EQ(LogText(), "abc");
    WriteLog(false, L"\n");
    EXPECT_EQ(LogText(), "abc\r\n");
}

TEST_F(LogTest, CharactersAreWrittenOneByteEach)
{
    // Characters up to U+00FF become their own byte (é becomes 0xE9, and 0x7F is kept). The euro
    // sign and the character beyond U+FFFF each become "?".
    WriteLog(false, std::wstring(L"caf\u00E9 \u20AC \U0001F600 ") + L'\x7F');
    EXPECT_EQ(LogText(), "caf\xE9 ? ? \x7F");
}

TEST_F(LogTest, OpeningEmptiesTheFileOfThePreviousRun)
{
    WriteLog(true, L"first run\n");
    // OpenLogFile truncates the file, so only the second run's text remains.
    CloseLogFile();
    EXPECT_EQ(debugLog.file, nullptr);
    OpenLogFile(logPath.c_str());
    WriteLog(false, L"second run\n");
    EXPECT_EQ(LogText(), "second run\r\n");
}

// The game goes on without the file and says once, on standard error, why.
// A FIFO is refused at once: opening it would wait for a reader.
TEST_F(LogTest, UnopenableFileIsSaidAndLeavesTheOtherChannelsWorking)
{
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir + "/missing-dir/log.txt", "No such file or directory"},
        {dir + "/folder", "a folder, not a regular file"},
        {dir + "/fifo", "a FIFO, not a regular file"},
    };
    for (const auto& c : cases) {
        // Every case starts with no file and an empty mirror, so one case's state does not carry
        // into the next.
        CloseLogFile();
        MirroredPieces().clear();
        testing::internal::CaptureStderr();
        OpenLogFile(c.path.c_str());
        EXPECT_EQ(debugLog.file, nullptr) << c.path;
        // Running without a file is not an error: WriteLog returns 0.
        EXPECT_EQ(WriteLog(true, L"still mirrored\n"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.path + ": cannot be written (" + c.reason + "); the game runs without a log\n");
        EXPECT_EQ(MirroredPieces(), std::vector<std::wstring>{L"still mirrored\n"});
    }
    CloseLogFile();
}

// A write that fails (here: past the process's file-size limit, as a full
// disk would) is said once; the file is given up and the game goes on.
TEST_F(LogTest, AFailedWriteIsSaidOnceAndEndsTheFile)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored, because by default a write past the size limit would end the process.
    // The 4096 'a' bytes fill the limit exactly, so the next write fails with EFBIG, which
    // strerror gives as "File too large".
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;  // the captured standard error stays below it
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    WriteLog(false, std::wstring(4096, L'a'));
    WriteLog(false, L"one too many\n");
    WriteLog(false, L"and more\n");
    const std::string errors = testing::internal::GetCapturedStderr();
    // The limit and the signal handler are restored only after the capture ends, because the
    // capture's own file is subject to the same limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(errors,
              logPath + ": writing failed (File too large); the rest of the log is lost, the game goes on\n");
    EXPECT_EQ(debugLog.file, nullptr);
    // The file keeps exactly the bytes written before the failure. The mirror still receives all
    // three pieces.
    EXPECT_EQ(LogText(), std::string(4096, 'a'));
    EXPECT_EQ(MirroredPieces().size(), 3u);
}

TEST_F(LogTest, WithoutConsoleNothingReachesStandardOutput)
{
    std::string outPath = dir + "/stdout.txt";
    {
        StdoutRedirect redirect(outPath);
        EXPECT_EQ(WriteLog(true, L"quiet... "), 0);
        EXPECT_EQ(WriteConsoleText(L"echo"), 0);
    }
    // No console was created, so standard output must stay empty.
    EXPECT_EQ(ReadWholeFile(outPath), "");
}

TEST_F(LogTest, ConsoleShowsTheTimestampBeforeEveryPiece)
{
    EXPECT_EQ(CreateDebugConsole(), 0);
    EXPECT_TRUE(debugLog.consoleEnabled);
    std::string outPath = dir + "/stdout.txt";
    {
        StdoutRedirect redirect(outPath);
        // On the console every piece gets a timestamp, the continuation "done!\n" included. LF
        // stays LF, and é is written as its two UTF-8 bytes.
        EXPECT_EQ(WriteLog(true, L"Initializing D3D11... "), 0);
        EXPECT_EQ(WriteLog(false, L"done!\n"), 0);
        EXPECT_EQ(WriteConsoleText(L"\u00E9"), 0);
    }
    EXPECT_TRUE(MatchesWhole(ReadWholeFile(outPath), std::string(kTimestampPattern) +
                                                         "Initializing D3D11\\.\\.\\. " + kTimestampPattern +
                                                         "done!\n\xC3\xA9"))
        << ReadWholeFile(outPath);
    // The timestamp that went to the console does not reach the mirror.
    EXPECT_EQ(MirroredPieces(), (std::vector<std::wstring>{L"Initializing D3D11... ", L"done!\n"}));
}

TEST_F(LogTest, FailedConsoleWriteReturnsTheErrorAsAResult)
{
    // Every write to /dev/full fails with ENOSPC.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full not available";
    CreateDebugConsole();
    // The redirect lives to the end of the test, and its destructor restores standard output.
    StdoutRedirect redirect("/dev/full", O_WRONLY);
    // ENOSPC (28) becomes 0x8007001C.
    EXPECT_EQ(WriteConsoleText(L"x"), ResultCode(0x8007001Cu));
    EXPECT_EQ(WriteLog(false, L"y"), ResultCode(0x8007001Cu));
}

}  // namespace
