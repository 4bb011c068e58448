// Clocks, local time, standard output and error, message boxes, UTF-8
// conversion, and the machine's and the process's memory figures.
#include "platform/system.h"


#include <SDL.h>

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Captured during static initialisation, before main runs.
const SteadyClock::time_point processStart = SteadyClock::now();


// Set by the stop signals' handler, taken by the message queue.
volatile sig_atomic_t stopPending = 0;

void NoteStopSignal(int)
{
    stopPending = 1;
}

constexpr char32_t kReplacement = 0xFFFD;

// A function-local static rather than std::call_once: the same guarantee,
// without the dynamic thread-local state call_once keeps in the C++ library,
// which clang 14's leak checker can misread at exit and crash on.
void IgnoreBrokenPipeOnce()
{
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
}

// Standard output and error belong to whoever started the game: a terminal,
// a pipe into another program, a FIFO, a service manager's socket, a file.
// The game writes to them without ever waiting for the reader; what cannot
// be written at once is dropped.
//
// O_NONBLOCK cannot simply be set on descriptors 1 and 2: it belongs to the
// open file description, which the shell and the other programs on the pipe
// share with us, and it would outlive our exit. So each kind of stream is
// written its own way:
// - regular files and block devices never keep a writer waiting: plain writes;
// - sockets: send() with MSG_DONTWAIT, a flag of the one call;
// - pipes, FIFOs and terminals: a private description of the same object,
//   opened through /proc/self/fd with O_NONBLOCK;
// - anything else, or when that open is refused (no /proc, a pipe made by
//   another user): a write only when poll() finds room.
// Every write to a pipe is at most PIPE_BUF bytes, which a pipe takes whole
// or not at all, so a full pipe never receives half a piece.
enum class StreamKind { File, Socket, Private, Polled };

struct StreamWriter {
    bool known = false;  // the fields below describe the descriptor's current object
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;  // S_IFMT bits
    StreamKind kind = StreamKind::File;
    int privateFd = -1;  // Private: our own non-blocking description, close-on-exec
};

// Indexed by descriptor (1 and 2). Main thread only, like all console output.
StreamWriter streamWriters[3];

void ForgetWriter(StreamWriter& writer)
{
    if (writer.privateFd >= 0)
        close(writer.privateFd);
    writer = StreamWriter();
}

// Describes what fd refers to now. A descriptor pointed elsewhere since the
// last write (dup2 in tests, a re-opened stream) is looked at afresh.
int32_t RefreshWriter(int fd, StreamWriter& writer)
{
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        const int32_t error = errno;
        ForgetWriter(writer);
        return error;
    }
    const mode_t type = status.st_mode & S_IFMT;
    if (writer.known && writer.device == status.st_dev && writer.inode == status.st_ino &&
        writer.type == type)
        return 0;
    ForgetWriter(writer);
    writer.known = true;
    writer.device = status.st_dev;
    writer.inode = status.st_ino;
    writer.type = type;
    if (type == S_IFREG || type == S_IFBLK) {
        writer.kind = StreamKind::File;
    } else if (type == S_IFSOCK) {
        writer.kind = StreamKind::Socket;
    } else if (type == S_IFIFO || (type == S_IFCHR && isatty(fd))) {
        // Other character devices are not opened a second time: opening a
        // device can have effects of its own.
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        writer.privateFd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        writer.kind = writer.privateFd >= 0 ? StreamKind::Private : StreamKind::Polled;
    } else {
        writer.kind = StreamKind::Polled;
    }
    return 0;
}

// One write of at most PIPE_BUF bytes (files: all of it) that never waits;
// -1 with errno EAGAIN when the stream has no room now.
ssize_t WriteOnce(int fd, const StreamWriter& writer, const char* data, size_t size)
{
    if (writer.kind == StreamKind::File)
        return write(fd, data, size);
    const size_t chunk = std::min<size_t>(size, PIPE_BUF);
    if (writer.kind == StreamKind::Socket)
        return send(fd, data, chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (writer.kind == StreamKind::Private)
        return write(writer.privateFd, data, chunk);
    pollfd ready{fd, POLLOUT, 0};
    // Any event (room, an error, a hang-up) means the write will not wait.
    if (poll(&ready, 1, 0) != 1) {
        errno = EAGAIN;
        return -1;
    }
    return write(fd, data, chunk);
}

// Writes bytes to standard output (1) or error (2) without waiting. Returns
// 0, EAGAIN when some of it was dropped because the reader is behind, or the
// errno of the write that failed (a closed pipe or terminal does not kill
// the process).
int32_t WriteWithoutWaiting(int fd, const std::string& bytes)
{
    IgnoreBrokenPipeOnce();
    StreamWriter& writer = streamWriters[fd];
    const int32_t refreshed = RefreshWriter(fd, writer);
    if (refreshed != 0)
        return refreshed;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = WriteOnce(fd, writer, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno == EWOULDBLOCK ? EAGAIN : errno;
        }
        if (written == 0)
            return EIO;
        done += size_t(written);
    }
    return 0;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

// Only a default disposition is replaced: a signal ignored by whoever started
// the game stays ignored.
void InstallStopSignalHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = NoteStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

bool StopRequested()
{
    return stopPending != 0;
}

bool TakeStopRequest()
{
    if (stopPending == 0)
        return false;
    stopPending = 0;
    return true;
}

double ClockMilliseconds()
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - processStart).count();
}

uint64_t TickCount64()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count());
}

std::string FormatLocalTime(const char* format)
{
    if (format == nullptr || format[0] == '\0')
        return std::string();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return std::string();
    char buffer[256];
    const size_t length = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, length);
}

int32_t WriteStandardOutput(const std::wstring& text)
{
    return WriteWithoutWaiting(STDOUT_FILENO, ToUtf8(text));
}

void WriteStandardError(const std::string& text)
{
    WriteWithoutWaiting(STDERR_FILENO, text);
}

// Each missing descriptor is opened on /dev/null; without /dev/null (a bare
// chroot) the root folder holds the number, so nothing the game opens later
// can land on it. Writes to it then fail quietly.
void EnsureStandardStreamsOpen()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened < 0)
            opened = open("/", O_RDONLY | O_DIRECTORY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// Each wchar_t is a code point; a high and low surrogate next to each other
// (UTF-16 text carried in a wide string) are joined. Lone surrogates and
// values outside Unicode become U+FFFD.
std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = char32_t(text[i]);
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(char32_t(text[i + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Malformed input (stray continuation bytes, truncated or overlong
// sequences, surrogates, values above U+10FFFF) gives one U+FFFD per
// offending byte and decoding resumes at the next byte.
std::wstring FromUtf8(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = (unsigned char)text[i];
        if (lead < 0x80) {
            out += wchar_t(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = (unsigned char)text[i + k];
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (next & 0x3F);
        }
        if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out += wchar_t(kReplacement);
            ++i;
            continue;
        }
        out += wchar_t(c);
        i += length;
    }
    return out;
}

uint64_t TotalPhysicalMemory()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    return uint64_t(info.totalram) * uint64_t(info.mem_unit);
}

uint64_t ProcessWorkingSet()
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return 0;
    unsigned long long sizePages = 0, residentPages = 0;
    const int fields = std::fscanf(file, "%llu %llu", &sizePages, &residentPages);
    std::fclose(file);
    if (fields != 2)
        return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return 0;
    return uint64_t(residentPages) * uint64_t(pageSize);
}

bool ParseSystemTimes(const std::string& line, long ticksPerSecond, uint64_t& idle, uint64_t& kernel,
                      uint64_t& user)
{
    if (ticksPerSecond <= 0 || line.compare(0, 4, "cpu ") != 0)
        return false;
    // user nice system idle iowait irq softirq steal; guest time is already
    // part of user and nice. Older kernels give only the first four.
    std::istringstream fields(line.substr(4));
    unsigned long long ticks[8] = {};
    int count = 0;
    while (count < 8 && fields >> ticks[count])
        ++count;
    if (count < 4)
        return false;
    const auto units = [ticksPerSecond](unsigned long long t) {
        return uint64_t(t) * 10000000u / uint64_t(ticksPerSecond);
    };
    const unsigned long long idleTicks = ticks[3] + ticks[4];
    idle = units(idleTicks);
    kernel = units(ticks[2] + ticks[5] + ticks[6] + ticks[7] + idleTicks);
    user = units(ticks[0] + ticks[1]);
    return true;
}

bool SystemTimes(uint64_t& idle, uint64_t& kernel, uint64_t& user)
{
    std::FILE* file = std::fopen("/proc/stat", "r");
    if (file == nullptr)
        return false;
    char line[512];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    return read && ParseSystemTimes(line, sysconf(_SC_CLK_TCK), idle, kernel, user);
}

bool ProcessTimes(uint64_t& kernel, uint64_t& user)
{
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return false;
    const auto units = [](const timeval& t) {
        return uint64_t(t.tv_sec) * 10000000u + uint64_t(t.tv_usec) * 10u;
    };
    kernel = units(usage.ru_stime);
    user = units(usage.ru_utime);
    return true;
}

HeapFigures ProcessHeapFigures()
{
    const struct mallinfo2 info = mallinfo2();
    HeapFigures figures;
    figures.inUse = uint64_t(info.uordblks) + uint64_t(info.hblkhd);
    figures.held = uint64_t(info.arena) + uint64_t(info.hblkhd);
    return figures;
}

void ConfigureHeap()
{
    constexpr int kMappedBlockBytes = 128 * 1024;
    constexpr int kKeptTopBytes = 8 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
}

void ReturnFreeHeap()
{
    malloc_trim(0);
}
