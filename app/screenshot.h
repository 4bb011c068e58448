// Screenshots: the frame as the player sees it (the back buffer with every
// overlay, top row first) saved as a PNG under screenshots/ in the working
// directory, named by local date and time with a counter. Reading back is the
// main thread's; encoding and writing belong to one writer thread, so a frame
// never waits for the disk, and each shot's outcome comes back to the main
// thread as a report. The writer lives from the first shot until
// FinishScreenshots (or the end of the process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DevConsole;
struct GfxSwapChain;
struct Keyboard;

// The folder shots go to, relative to the working directory.
constexpr const char* kScreenshotFolder = "screenshots";
// Shots handed over and not yet written, at most; more are refused.
constexpr size_t kMaxPendingScreenshots = 4;

struct ScreenshotReport {
    bool saved = false;
    std::string path;    // screenshots/vorlandis-....png; empty when no name was reached
    std::string reason;  // why it was not saved
};

// The snapshot step, just before the present: reports the shots finished
// since the last frame ("Saved screenshots/....png" or why not) in the
// developer console in Debug mode, failures also on standard error; then,
// when the snapshot key went down this frame and the console is closed,
// reads the back buffer and hands it to the writer.
void SnapshotStep(const Keyboard& keyboard, DevConsole& console, bool debug, GfxSwapChain* swapChain);

// Hands a picture (RGBA, top row first) taken at stamp ("20261212-154501")
// to the writer. False, with nothing queued, while kMaxPendingScreenshots
// are still being written.
bool QueueScreenshot(std::vector<uint8_t> rgba, int32_t width, int32_t height, const std::string& stamp);

// The outcomes finished since the last call, oldest first.
std::vector<ScreenshotReport> TakeScreenshotReports();

// Waits until every handed-over shot is written and stops the writer; a shot
// that could not be saved and was not yet reported is named on standard
// error (at exit no frame is left to report it).
void FinishScreenshots();

// "vorlandis-<stamp>-<counter>.png", the counter at least two digits.
std::string ScreenshotFileName(const std::string& stamp, int counter);

// The line a report gives in the developer console.
std::string ScreenshotReportText(const ScreenshotReport& report);
