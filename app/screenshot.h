// Screenshots: the frame as the player sees it (the back buffer with every
// overlay, top row first) saved as a PNG in the game's screenshot folder
// (screenshots/ in a game folder), named by local date and time with a
// counter. Reading back is the main thread's; encoding and writing belong to
// one writer thread, so a frame never waits for the disk, and each shot's
// outcome comes back to the main thread as a report. The writer lives from
// the first shot until FinishScreenshots (or the end of the process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DevConsole;
struct GfxSwapChain;

// Shots handed over and not yet written, at most, and the bytes of their
// pictures at most (one shot of any size is taken when nothing is pending);
// more are refused. A shot takes about three times its picture's bytes while
// it is written.
constexpr size_t kMaxPendingScreenshots = 4;
constexpr size_t kMaxPendingScreenshotBytes = size_t(512) << 20;

struct ScreenshotReport {
    bool saved = false;
    std::string path;    // <folder>/vorlandis-....png; empty when no name was reached
    std::string reason;  // why it was not saved
};

// The snapshot step, just before the present: reports the shots finished
// since the last frame ("Saved screenshots/....png" or why not) in the
// developer console in Debug mode, failures also on standard error; then,
// when the snapshot key went down this frame (snapshotPressed) and the
// console is closed, reads the back buffer and hands it to the writer.
void SnapshotStep(bool snapshotPressed, DevConsole& console, bool debug, GfxSwapChain* swapChain);

// Whether the writer takes a picture of this many bytes now; when not, why
// ("4 are still being written").
bool ScreenshotWriterHasRoom(size_t bytes, std::string* whyNot = nullptr);

// Hands a picture (RGBA, top row first) taken at stamp ("20261212-154501")
// to the writer, for the game's screenshot folder. False, with nothing
// queued, when the writer has no room for it (ScreenshotWriterHasRoom).
bool QueueScreenshot(std::vector<uint8_t> rgba, int32_t width, int32_t height, const std::string& stamp);

// The byte bound QueueScreenshot keeps to: kMaxPendingScreenshotBytes unless
// set (tests).
void SetScreenshotByteLimit(size_t bytes);

// While held, the writer starts no new shot (FinishScreenshots still writes
// them all), so a test sees a queue that stays put.
void HoldScreenshotWriter(bool hold);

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
