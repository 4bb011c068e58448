#include "app/screenshot.h"

#include <stb_image_write.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "console/dev_console.h"
#include "core/result.h"
#include "gfx/device.h"
#include "platform/files.h"
#include "platform/game_folders.h"
#include "platform/system.h"

namespace {

// Names already taken by other files are skipped; this many at most.
constexpr int kMaxNameTries = 1000;

struct ScreenshotJob {
    std::vector<uint8_t> rgba;
    int32_t width = 0;
    int32_t height = 0;
    std::string stamp;
    GamePath folder;  // where the shot goes, and why there
};

// The writer thread and what it shares with the main thread (under mutex).
struct ScreenshotWriter {
    std::mutex mutex;
    std::condition_variable wake;    // a job was queued, or stopping was set
    std::deque<ScreenshotJob> jobs;  // waiting, oldest first
    size_t writing = 0;              // jobs taken by the thread and not yet reported
    size_t pendingBytes = 0;         // pictures of the jobs waiting and being written
    size_t byteLimit = kMaxPendingScreenshotBytes;
    bool held = false;               // takes no new job while set, unless stopping
    std::vector<ScreenshotReport> reports;
    bool stopping = false;
    std::thread thread;

    ~ScreenshotWriter() { Stop(); }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
        stopping = false;
        held = false;
    }
};

ScreenshotWriter writer;

// The PNG encoder's output, collected in memory.
void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Writes png under a new name from stamp and counter, never over an
// existing file (counter moves on past names taken).
void WriteUnderNewName(const std::vector<uint8_t>& png, const ScreenshotJob& job, int& counter,
                       ScreenshotReport& report)
{
    for (int tries = 0; tries < kMaxNameTries; ++tries, ++counter) {
        report.path = job.folder.path + "/" + ScreenshotFileName(job.stamp, counter);
        const FileResult written = WriteNewFile(report.path, png.data(), png.size());
        if (written.error == kErrorFileExists)
            continue;
        report.saved = written.error == 0;
        report.reason = written.reason;
        return;
    }
    report.reason = "every name for this second is taken";
}

ScreenshotReport SaveShot(ScreenshotJob& job, int& counter)
{
    ScreenshotReport report;
    if (job.folder.path.empty()) {
        report.reason = "there is no folder for screenshots (" + job.folder.source + ")";
        return report;
    }
    report.path = job.folder.path + "/" + ScreenshotFileName(job.stamp, counter);
    // The back buffer's alpha is not part of the picture the player sees:
    // packed to RGB in place (each pixel moves to a place not after its own).
    const size_t pixels = size_t(job.width) * size_t(job.height);
    uint8_t* rgb = job.rgba.data();
    for (size_t i = 0; i < pixels; ++i)
        std::memmove(&rgb[i * 3], &job.rgba[i * 4], 3);
    std::vector<uint8_t> png;
    if (stbi_write_png_to_func(AppendBytes, &png, job.width, job.height, 3, rgb, job.width * 3) == 0) {
        report.reason = "the picture could not be encoded";
        return report;
    }
    const FileResult folder = CreateGameFolder(GameFolderPaths(), job.folder.path);
    if (folder.error == kErrorNotAFolder)
        report.reason = job.folder.path + " is not a folder";
    else if (folder.error != 0)
        report.reason = "cannot create the folder " + job.folder.path + " (" + folder.reason + ")";
    else
        WriteUnderNewName(png, job, counter, report);
    return report;
}

void WriterLoop()
{
    // Counters per stamp, so two shots in one second get two names.
    std::string lastStamp;
    int lastCounter = 0;
    std::unique_lock<std::mutex> lock(writer.mutex);
    for (;;) {
        writer.wake.wait(lock, [] { return writer.stopping || (!writer.held && !writer.jobs.empty()); });
        if (writer.jobs.empty())
            return;
        ScreenshotJob job = std::move(writer.jobs.front());
        writer.jobs.pop_front();
        writer.writing += 1;
        lock.unlock();

        lastCounter = job.stamp == lastStamp ? lastCounter + 1 : 1;
        lastStamp = job.stamp;
        const size_t bytes = job.rgba.size();
        ScreenshotReport report = SaveShot(job, lastCounter);
        job = ScreenshotJob{};

        lock.lock();
        writer.writing -= 1;
        writer.pendingBytes -= bytes;
        writer.reports.push_back(std::move(report));
    }
}

// A failed shot on standard error; after is what happens next ("" at exit).
void ReportFailure(const ScreenshotReport& report, const std::string& after)
{
    WriteStandardError("vorlandis: " + (report.path.empty() ? std::string("screenshot") : report.path) +
                       ": not saved (" + report.reason + ")" + after + "\n");
}

void Report(const ScreenshotReport& report, DevConsole& console, bool debug)
{
    if (debug)
        Print(console, FromUtf8(ScreenshotReportText(report)) + L"\n");
    if (!report.saved)
        ReportFailure(report, "; the game goes on");
}

// Under writer.mutex: whether a picture of bytes fits beside those pending.
bool HasRoom(size_t bytes, std::string* whyNot)
{
    const size_t pending = writer.jobs.size() + writer.writing;
    std::string reason;
    if (pending >= kMaxPendingScreenshots)
        reason = std::to_string(pending) + " are still being written";
    else if (pending > 0 && bytes > writer.byteLimit - std::min(writer.byteLimit, writer.pendingBytes))
        reason = "the screenshots still being written hold " +
                 std::to_string((writer.pendingBytes + (size_t(1) << 20) - 1) >> 20) +
                 " MB; with this one they would pass " + std::to_string(writer.byteLimit >> 20) + " MB";
    if (whyNot != nullptr)
        *whyNot = reason;
    return reason.empty();
}

}  // namespace

std::string ScreenshotFileName(const std::string& stamp, int counter)
{
    char number[16];
    std::snprintf(number, sizeof(number), "%02d", counter);
    return "vorlandis-" + stamp + "-" + number + ".png";
}

std::string ScreenshotReportText(const ScreenshotReport& report)
{
    if (report.saved)
        return "Saved " + report.path;
    if (report.path.empty())
        return "Could not save a screenshot: " + report.reason;
    return "Could not save " + report.path + ": " + report.reason;
}

bool ScreenshotWriterHasRoom(size_t bytes, std::string* whyNot)
{
    std::lock_guard<std::mutex> lock(writer.mutex);
    return HasRoom(bytes, whyNot);
}

void SetScreenshotByteLimit(size_t bytes)
{
    std::lock_guard<std::mutex> lock(writer.mutex);
    writer.byteLimit = bytes;
}

void HoldScreenshotWriter(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        writer.held = hold;
    }
    writer.wake.notify_all();
}

bool QueueScreenshot(std::vector<uint8_t> rgba, int32_t width, int32_t height, const std::string& stamp)
{
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        if (!HasRoom(rgba.size(), nullptr))
            return false;
        writer.pendingBytes += rgba.size();
        writer.jobs.push_back(
            ScreenshotJob{std::move(rgba), width, height, stamp, GameFolderPaths().screenshotFolder});
        if (!writer.thread.joinable())
            writer.thread = std::thread(WriterLoop);
    }
    writer.wake.notify_one();
    return true;
}

std::vector<ScreenshotReport> TakeScreenshotReports()
{
    std::lock_guard<std::mutex> lock(writer.mutex);
    std::vector<ScreenshotReport> reports;
    reports.swap(writer.reports);
    return reports;
}

void FinishScreenshots()
{
    writer.Stop();
    for (const ScreenshotReport& report : TakeScreenshotReports())
        if (!report.saved)
            ReportFailure(report, "");
}

void SnapshotStep(bool snapshotPressed, DevConsole& console, bool debug, GfxSwapChain* swapChain)
{
    for (const ScreenshotReport& report : TakeScreenshotReports())
        Report(report, console, debug);
    if (!snapshotPressed || console.open)
        return;

    // The room is asked for before the frame is read back: a refused shot
    // never holds its picture.
    ScreenshotReport refused;
    std::vector<uint8_t> rgba;
    int32_t width = 0;
    int32_t height = 0;
    const size_t bytes = swapChain == nullptr ? 0
                                              : size_t(std::max(swapChain->desc.width, 0)) *
                                                    size_t(std::max(swapChain->desc.height, 0)) * 4;
    if (ScreenshotWriterHasRoom(bytes, &refused.reason)) {
        if (swapChain == nullptr || Failed(ReadBackBuffer(swapChain, rgba, width, height)) || width <= 0 ||
            height <= 0)
            refused.reason = "the frame could not be read back";
        else if (QueueScreenshot(std::move(rgba), width, height, FormatLocalTime("%Y%m%d-%H%M%S")))
            return;
        else
            ScreenshotWriterHasRoom(size_t(width) * size_t(height) * 4, &refused.reason);
    }
    Report(refused, console, debug);
}
