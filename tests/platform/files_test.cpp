// Reading and creating the game's files: what each kind of path gives, and
// that a FIFO or device is refused without waiting on it.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test gets its own temporary folder holding a ten-byte file, a subfolder and a FIFO with no
// reader. TearDown removes the folder again.
class FilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder's name.
        char pattern[] = "/tmp/vorlandis-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Opening the folder to other users means the unprivileged child is refused by
        // secret.txt's own mode of 0 rather than by the folder's.
        chmod(dir.c_str(), 0755);
        std::ofstream(dir + "/ten.txt") << "0123456789";
        mkdir((dir + "/folder").c_str(), 0755);
        mkfifo((dir + "/fifo").c_str(), 0644);
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string dir;
};

TEST_F(FilesTest, ReadingGivesTheBytesOrTheReason)
{
    struct Case {
        std::string path;
        uint32_t error;
        const char* reason;
    } cases[] = {
        {dir + "/ten.txt", 0, ""},
        {dir + "/missing.txt", kErrorFileNotFound, "No such file or directory"},
        {dir + "/missing/ten.txt", kErrorPathNotFound, "No such file or directory"},
        {dir + "/ten.txt/inside", kErrorPathNotFound, "Not a directory"},
        {dir + "/folder", kErrorDirectoryNotSupported, "a folder, not a regular file"},
        {dir + "/fifo", kErrorOpenFailed, "a FIFO, not a regular file"},
        {"/dev/zero", kErrorOpenFailed, "a device, not a regular file"},
        {"", kErrorFileNotFound, "No such file or directory"},
    };
    for (const Case& c : cases) {
        // Starting with "stale" shows that a failing read empties the string and a successful read
        // replaces its contents rather than appending to them.
        std::string bytes = "stale";
        const auto start = std::chrono::steady_clock::now();
        const FileResult result = ReadRegularFile(c.path, 100, bytes);
        // The two-second bound catches a read that blocks opening the FIFO or that goes on reading
        // /dev/zero.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
        EXPECT_EQ(result.error, c.error) << c.path;
        EXPECT_EQ(result.reason, c.reason) << c.path;
        EXPECT_EQ(bytes, c.error == 0 ? "0123456789" : "") << c.path;
    }
}

TEST_F(FilesTest, ReadingStopsAtTheLimitAndSaysSo)
{
    std::string bytes;
    bool truncated = false;
    // With a limit of 4 only "0123" is read and truncated is set. With a limit of 10, equal to the
    // size, truncated is cleared.
    EXPECT_EQ(ReadRegularFile(dir + "/ten.txt", 4, bytes, &truncated).error, 0u);
    EXPECT_EQ(bytes, "0123");
    EXPECT_TRUE(truncated);
    EXPECT_EQ(ReadRegularFile(dir + "/ten.txt", 10, bytes, &truncated).error, 0u);
    EXPECT_EQ(bytes, "0123456789");
    EXPECT_FALSE(truncated);
}

// Permissions do not bind root, so the read is made by a child process that
// has become the unprivileged user "nobody" when the test runs as root.
TEST_F(FilesTest, AFileThePermissionsForbidIsAccessDenied)
{
    const std::string path = dir + "/secret.txt";
    std::ofstream(path) << "hidden";
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // The child never returns into the framework; it reports through its exit code alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is dropped before the user, because a process that has given up root may no
        // longer change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        std::string bytes;
        const FileResult result = ReadRegularFile(path, 100, bytes);
        _exit(result.error == kErrorAccessDenied && result.reason == "Permission denied" && bytes.empty()
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody; 1: wrong result";
}

TEST_F(FilesTest, CreatingEmptiesARegularFileAndRefusesAnythingElse)
{
    FileResult result;
    // Opening the existing ten-byte file empties it: after "ab" is written, the file holds "ab"
    // and not "ab23456789".
    const int fd = CreateRegularFile(dir + "/ten.txt", result);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(result.error, 0u);
    // The descriptor is expected to be blocking and close-on-exec.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(write(fd, "ab", 2), 2);
    close(fd);
    std::string bytes;
    ReadRegularFile(dir + "/ten.txt", 100, bytes);
    EXPECT_EQ(bytes, "ab");

    struct Case {
        std::string path;
        uint32_t error;
    } refused[] = {
        {dir + "/folder", kErrorDirectoryNotSupported},
        {dir + "/fifo", kErrorOpenFailed},  // no reader: opening it would wait for one
        {dir + "/missing/log.txt", kErrorPathNotFound},
    };
    for (const Case& c : refused) {
        // A refusal returns -1 and fills both the error and a reason.
        EXPECT_EQ(CreateRegularFile(c.path, result), -1) << c.path;
        EXPECT_EQ(result.error, c.error) << c.path;
        EXPECT_FALSE(result.reason.empty()) << c.path;
    }
    // The FIFO must still exist and still be a FIFO after the refusals.
    struct stat status {};
    ASSERT_EQ(stat((dir + "/fifo").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO is left as it was";
}

// The names in the test folder, to see that no temporary file is left.
std::vector<std::string> Listed(const std::string& folder)
{
    // Only regular files are listed; the FIFO, the subfolder and the folder made in a later test
    // never appear. Sorting makes the comparison independent of directory order.
    std::vector<std::string> names = ListRegularFiles(folder);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FilesTest, ReadingWholeRefusesALargerFileBeforeReadingIt)
{
    std::string bytes = "stale";
    // A limit equal to the file's size reads the whole file; one byte less refuses it and empties
    // bytes.
    EXPECT_EQ(ReadWholeRegularFile(dir + "/ten.txt", 10, bytes).error, 0u);
    EXPECT_EQ(bytes, "0123456789");
    const FileResult tooLarge = ReadWholeRegularFile(dir + "/ten.txt", 9, bytes);
    EXPECT_EQ(tooLarge.error, kErrorFileTooLarge);
    EXPECT_EQ(tooLarge.reason, "larger than 9 bytes");
    EXPECT_EQ(bytes, "");
    // A (sparse) file of 1 TiB is refused at once: it is never read.
    const std::string sparse = dir + "/sparse";
    std::ofstream(sparse).close();
    // truncate extends the empty file to 1 TiB without writing any data, so refusing it by size is
    // what keeps this check quick.
    ASSERT_EQ(truncate(sparse.c_str(), off_t(1) << 40), 0);
    EXPECT_EQ(ReadWholeRegularFile(sparse, 100, bytes).error, kErrorFileTooLarge);
    EXPECT_EQ(ReadWholeRegularFile(dir + "/fifo", 100, bytes).error, kErrorOpenFailed);
}

TEST_F(FilesTest, ReplacingWritesAllOrNothing)
{
    const std::string path = dir + "/save.json";
    EXPECT_EQ(ReplaceFile(path, "first", 5).error, 0u);
    EXPECT_EQ(ReplaceFile(path, "second", 6).error, 0u);
    std::string bytes;
    ReadRegularFile(path, 100, bytes);
    EXPECT_EQ(bytes, "second");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The replaced file ends up with mode 0644.
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    // A write that fails midway: past a file-size limit, as on a full disk.
    const std::string large(100000, 'x');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child. The reason expected is the standard text for that error.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit of 50000 bytes lies halfway through the 100000 being written.
        const rlimit limit{50000, 50000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        const FileResult result = ReplaceFile(path, large.data(), large.size());
        _exit(result.error == kErrorFileTooLarge && result.reason == "File too large" ? 0 : 1);
    }
    int exitStatus = 0;
    ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(exitStatus));
    EXPECT_EQ(WEXITSTATUS(exitStatus), 0) << "2: no limit; 1: the failure was not reported";
    ReadRegularFile(path, 100, bytes);
    EXPECT_EQ(bytes, "second") << "the old file is intact";
    // After the failed write, only the old save and the fixture file remain.
    EXPECT_EQ(Listed(dir), (std::vector<std::string>{"save.json", "ten.txt"})) << "no temporary file is left";

    struct Case {
        std::string path;
        uint32_t error;
    } refused[] = {
        {dir + "/folder", kErrorDirectoryNotSupported},
        {dir + "/fifo", kErrorOpenFailed},
        {dir + "/missing/save.json", kErrorPathNotFound},
    };
    for (const Case& c : refused) {
        const FileResult result = ReplaceFile(c.path, "x", 1);
        EXPECT_EQ(result.error, c.error) << c.path;
        EXPECT_FALSE(result.reason.empty()) << c.path;
    }
    ASSERT_EQ(stat((dir + "/fifo").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO is left as it was";
}

// A save killed between making its temporary file and renaming it leaves
// the file behind; the next write in that folder removes it, and only it:
// never a file of a process still running, of another naming or another
// extension, nor anything but a regular file.
TEST_F(FilesTest, WritingRemovesTheTemporaryFilesOfKilledWrites)
{
    // The child makes two temporary files beside good.json and then kills itself, so neither is
    // removed by the process that made it. It exits with 1 only if it could not make them.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string beside;
        FileResult result;
        const bool made = CreateFileBeside(dir + "/good.json", beside, result) >= 0 &&
                          CreateFileBeside(dir + "/good.json", beside, result) >= 0;
        if (made)
            raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not make its files";
    const std::string dead = std::to_string(child);
    const std::vector<std::string> kept = {
        "good.json.1.part",               // pid 1 always runs
        "good.json.part",                 // another program's naming
        "good.json." + dead + ".partial",
        "good.json." + dead + "-x.part",
        "notes.txt." + dead + ".part",    // beside files of another extension
    };
    for (const std::string& name : kept)
        std::ofstream(dir + "/" + name) << "x";
    mkdir((dir + "/old.json." + dead + ".part").c_str(), 0755);
    std::vector<std::string> before = Listed(dir);
    // The first file is named good.json.<pid>.part and the second good.json.<pid>-1.part; each
    // must appear exactly once before the cleanup.
    EXPECT_EQ(std::count(before.begin(), before.end(), "good.json." + dead + ".part"), 1);
    EXPECT_EQ(std::count(before.begin(), before.end(), "good.json." + dead + "-1.part"), 1);

    // Writing any file in the folder triggers the cleanup: both files of the dead child are
    // removed, while every name in kept survives beside other.json and ten.txt.
    EXPECT_EQ(ReplaceFile(dir + "/other.json", "{}", 2).error, 0u);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {"other.json", "ten.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listed(dir), expected);
    struct stat folder {};
    EXPECT_EQ(stat((dir + "/old.json." + dead + ".part").c_str(), &folder), 0) << "a folder is never removed";
}

TEST_F(FilesTest, FoldersAreMadeWithTheFoldersAboveThem)
{
    const std::string deep = dir + "/a/b/c";
    // Each missing level is created with the mode given, 0700 here, as the loop below checks for
    // all three.
    EXPECT_EQ(CreateFolder(deep, 0700).error, 0u);
    struct stat status {};
    for (const std::string& folder : {dir + "/a", dir + "/a/b", deep}) {
        ASSERT_EQ(stat(folder.c_str(), &status), 0) << folder;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
    // A trailing slash on a folder that already exists still counts as success.
    EXPECT_EQ(CreateFolder(deep + "/").error, 0u) << "an existing folder is success";

    // An existing file is NotAFolder, while a path that runs below a file or a FIFO is
    // PathNotFound.
    struct Case {
        std::string path;
        uint32_t error;
    } refused[] = {
        {dir + "/ten.txt", kErrorNotAFolder},
        {dir + "/ten.txt/below", kErrorPathNotFound},
        {dir + "/fifo/below/more", kErrorPathNotFound},
    };
    for (const Case& c : refused) {
        const FileResult result = CreateFolder(c.path);
        EXPECT_EQ(result.error, c.error) << c.path;
        EXPECT_FALSE(result.reason.empty()) << c.path;
    }
}

}  // namespace
