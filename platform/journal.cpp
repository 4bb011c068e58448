// Recording and replaying: the journal's state, the recorded sources (the
// frame clock, the frame's events, the gamepads, whole files) and the ends
// of frames. A replay reads and checks the whole file before the game starts,
// then reads it again frame by frame as it goes (never more than a frame and
// a read window in memory) and hands the records out one by one as the
// program asks for them; the first request that does not meet the next
// record marks the replay diverged. The bytes are journal_format.cpp's.
#include "platform/journal.h"

#include "core/byte_codec.h"
#include "platform/files.h"
#include "platform/gamepad_reader.h"
#include "platform/journal_format.h"
#include "platform/messages.h"
#include "platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kErrorDeviceNotConnected = 1167;
// A paced replay waits at most this long for one frame, and in slices of at
// most kPaceSliceMilliseconds.
constexpr double kMaxPacedJumpMilliseconds = 3000.0;
constexpr double kPaceSliceMilliseconds = 20.0;

// ------------------------------------------------------------ state

struct ReplayState {
    bool active = false;
    bool fast = false;
    std::string path;
    JournalSource source;
    JournalSummary summary;
    JournalFrame current;   // the frame being replayed
    double checkedClock = 0.0;  // the last clock reading read from the file
    uint64_t frame = 0;     // index of the frame being replayed
    size_t cursor = 0;      // offset of its next unused record in current.bytes
    uint64_t divergedFrame = 0;  // frame number (from 1); 0 while on course
    std::string divergence;
    bool windowClosed = false;
    double lastClock = 0.0;
    bool paced = false;  // liveStart / recordedStart are set
    double liveStart = 0.0;
    double recordedStart = 0.0;  // moved on by the part of each long jump that is not waited for
    bool jumpReported = false;   // a shortened jump was named on standard error
};

// A recording is written to a file beside its own (besidePath) and takes the
// place of path once its first frame is in: a run that never gets that far
// leaves an older file of that name as it was.
struct RecordState {
    bool active = false;
    bool headerWritten = false;
    std::string path;
    std::string besidePath;  // empty once the recording has taken path's place
    int fd = -1;
    std::vector<uint8_t> items;  // the frame in progress
    std::vector<uint8_t> record;
    uint64_t frames = 0;      // frames written whole
    uint64_t wholeBytes = 0;  // the header and those frames
    // The last frame written, kept so it can be written again as the final
    // one when the next frame does not fit under the byte limit.
    uint64_t lastOffset = 0;          // where its record starts in the file
    std::vector<uint8_t> lastItems;   // its input records
    JournalState lastState;           // the world's state at its end
};

ReplayState replay;
RecordState recording;
JournalPadReader padReader = ReadGamepadState;
uint64_t byteLimit = kMaxJournalBytes;  // see SetJournalByteLimit

// The bytes a frame record gains when it stores state.
uint64_t StateRecordBytes(const JournalState& state)
{
    return 8 + 4 + std::min<uint64_t>(state.digest.size(), kMaxStateDigestBytes);
}

// The next unused record of the current frame; false at the frame's end.
bool PeekItem(JournalItem& item, size_t& next)
{
    if (replay.frame >= replay.summary.frames || replay.cursor >= replay.current.itemsEnd)
        return false;
    next = replay.cursor;
    std::string why;
    return DecodeItem(replay.current.bytes.data(), next, replay.current.itemsEnd, item, why);
}

// The next record when it has the tag, used up; otherwise the replay
// diverges here, with what the program asked for.
bool TakeItem(uint8_t tag, JournalItem& item)
{
    if (replay.divergedFrame != 0)
        return false;
    size_t next = 0;
    if (!PeekItem(item, next)) {
        item.tag = 0;
    } else if (item.tag == tag) {
        replay.cursor = next;
        return true;
    }
    MarkReplayDiverged("the program asked for " + ItemName(tag) + " where the recording has " +
                       ItemName(item.tag));
    return false;
}

// Ends the recording after a failure (why): the file keeps its header and
// whole frames, a frame cut off by the failed write is taken off again; a
// recording that never took its file's place is removed.
void StopRecording(const std::string& why)
{
    std::string kept;
    if (!recording.besidePath.empty()) {
        unlink(recording.besidePath.c_str());
        kept = "recording stopped before its first frame, the file is left as it was";
    } else {
        const std::string frames = std::to_string(recording.frames);
        if (ftruncate(recording.fd, off_t(recording.wholeBytes)) != 0) {
            // The cut-off frame stays; --frames still replays the whole ones.
        }
        kept = "recording stopped after frame " + frames + ", the last whole frame in the file (--frames " +
               frames + " replays it)";
    }
    WriteStandardError("vorlandis: " + recording.path + ": " + why + "; " + kept + "; the game goes on\n");
    if (recording.fd >= 0)
        close(recording.fd);
    recording.fd = -1;
    recording.besidePath.clear();
    recording.active = false;
}

// Appends bytes to the record file; false (the recording stopped) when they
// could not all be written.
bool WriteRecord(const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(recording.fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            StopRecording(std::string("cannot write (") + std::strerror(written < 0 ? errno : EIO) + ")");
            return false;
        }
        done += size_t(written);
    }
    recording.wholeBytes += bytes.size();
    return true;
}

// Ends the recording before frame number, which would take the file past
// the byte limit: the frame before it is written again as the final frame,
// with its state, so that the file replays whole. Its first frame not
// fitting, the recording stops as after a failed write.
void EndRecordingAtLimit(uint64_t number)
{
    const std::string past = "frame " + std::to_string(number) + " would take the recording past " +
                             std::to_string(byteLimit) + " bytes, the most a replay reads";
    if (recording.frames == 0) {
        StopRecording(past);
        return;
    }
    MakeFrameRecord(recording.record, true, &recording.lastState, recording.lastItems);
    // Until it is written again whole, the file keeps the frames before it.
    recording.frames -= 1;
    recording.wholeBytes = recording.lastOffset;
    if (ftruncate(recording.fd, off_t(recording.lastOffset)) != 0 ||
        lseek(recording.fd, off_t(recording.lastOffset), SEEK_SET) < 0) {
        StopRecording(std::string("cannot write (") + std::strerror(errno) + ")");
        return;
    }
    if (!WriteRecord(recording.record))
        return;
    recording.frames += 1;
    const std::string last = std::to_string(recording.frames);
    WriteStandardError("vorlandis: " + recording.path + ": " + past + "; the recording ends with frame " +
                       last + ", its final frame (it replays to there); the game goes on\n");
    close(recording.fd);
    recording.fd = -1;
    recording.active = false;
}

// Puts the recording in its file's place; false (the recording stopped) when
// the system refuses.
bool PublishRecording()
{
    const FileResult replaced = RenameOver(recording.besidePath, recording.path);
    if (replaced.error != 0) {
        StopRecording("cannot put the recording in place (" + replaced.reason + ")");
        return false;
    }
    recording.besidePath.clear();
    return true;
}

// Waits until the recorded time of reading has come, in slices, so that a
// closed window or a stop signal ends the wait at once. A recorded jump of
// the clock longer than kMaxPacedJumpMilliseconds (the game was stopped, the
// machine asleep) is waited for only that long; the frames after it keep
// their recorded pace. The readings themselves are replayed unchanged.
void PaceReplay(double reading)
{
    if (replay.fast)
        return;
    if (!replay.paced) {
        replay.paced = true;
        replay.liveStart = ClockMilliseconds();
        replay.recordedStart = reading;
        return;
    }
    const double jump = reading - replay.lastClock;
    if (jump > kMaxPacedJumpMilliseconds) {
        replay.recordedStart += jump - kMaxPacedJumpMilliseconds;
        if (!replay.jumpReported) {
            replay.jumpReported = true;
            char seconds[48];
            std::snprintf(seconds, sizeof(seconds), "%.1f", jump / 1000.0);
            WriteStandardError("vorlandis: " + replay.path + ": frame " + std::to_string(replay.frame + 1) +
                               ": the recorded clock jumps by " + seconds + " s; the replay waits " +
                               std::to_string(int(kMaxPacedJumpMilliseconds / 1000.0)) +
                               " s at this and any longer jump\n");
        }
    }
    for (;;) {
        const double wait = replay.liveStart + (reading - replay.recordedStart) - ClockMilliseconds();
        if (wait <= 0.0 || replay.windowClosed)
            return;
        std::this_thread::sleep_for(
            std::chrono::duration<double, std::milli>(std::min(wait, kPaceSliceMilliseconds)));
        PumpReplayEvents();
    }
}

}  // namespace

// ------------------------------------------------------------ opening

namespace {

// Checks the source whole, then starts the replay at its first frame.
bool StartReplay(const std::string& name, JournalSource source, uint64_t frameLimit, std::string& error)
{
    CloseJournal();
    JournalSummary summary;
    std::string why;
    if (!CheckJournal(source, frameLimit, summary, nullptr, why)) {
        error = name + ": " + why;
        if (source.fd >= 0)
            close(source.fd);
        return false;
    }
    replay.source = std::move(source);
    replay.summary = std::move(summary);
    replay.path = name;
    replay.active = true;
    if (!ReadJournalFrame(replay.source, replay.summary.firstFrame, 1, replay.checkedClock, replay.current,
                          why)) {
        error = name + ": " + why;
        CloseJournal();
        return false;
    }
    replay.cursor = replay.current.itemsBegin;
    return true;
}

}  // namespace

bool OpenReplay(const std::string& path, uint64_t frameLimit, std::string& error)
{
    // Only a regular file is read: a named pipe or a device could block or
    // never end. Its size is known before anything is read.
    FileResult opened;
    JournalSource source;
    source.fd = OpenRegularFile(path, opened);
    if (source.fd < 0) {
        error = path + ": " + opened.reason;
        return false;
    }
    struct stat status {};
    if (fstat(source.fd, &status) != 0) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
        close(source.fd);
        return false;
    }
    const std::string tooLong =
        "more than " + std::to_string(byteLimit) + " bytes; a replay reads at most that";
    const bool over = uint64_t(status.st_size) > byteLimit;
    if (over && frameLimit == 0) {
        error = path + ": " + tooLong + " (--frames N replays the first N frames)";
        close(source.fd);
        return false;
    }
    // Of a longer file, the frames asked for are read from its first bytes.
    source.size = std::min(uint64_t(status.st_size), byteLimit);
    if (StartReplay(path, std::move(source), frameLimit, error))
        return true;
    if (over)
        error += " (the file has " + tooLong + ")";
    return false;
}

bool OpenReplayBytes(const std::string& name, std::vector<uint8_t> bytes, uint64_t frameLimit,
                     std::string& error)
{
    JournalSource source;
    source.owned = std::move(bytes);
    source.data = source.owned.data();
    source.size = source.owned.size();
    return StartReplay(name, std::move(source), frameLimit, error);
}

void SetReplayFast(bool fast)
{
    replay.fast = fast;
}

const std::vector<uint8_t>& ReplaySettings()
{
    return replay.summary.settings;
}

void SetJournalByteLimit(uint64_t bytes)
{
    byteLimit = bytes != 0 ? bytes : kMaxJournalBytes;
}

bool OpenRecording(const std::string& path, std::string& error)
{
    FileResult created;
    std::string besidePath;
    const int fd = CreateFileBeside(path, besidePath, created);
    if (fd < 0) {
        error = path + ": cannot create the recording (" + created.reason + ")";
        return false;
    }
    recording.fd = fd;
    recording.path = path;
    recording.besidePath = besidePath;
    recording.active = true;
    return true;
}

void WriteRecordingHeader(const std::vector<uint8_t>& settings)
{
    if (!recording.active || recording.headerWritten)
        return;
    recording.headerWritten = true;
    WriteRecord(JournalHeader(settings));
}

bool JournalReplaying()
{
    return replay.active;
}

bool JournalRecording()
{
    return recording.active;
}

void CloseJournal()
{
    if (replay.source.fd >= 0)
        close(replay.source.fd);
    if (recording.fd >= 0)
        close(recording.fd);
    if (!recording.besidePath.empty())
        unlink(recording.besidePath.c_str());
    recording = RecordState{};
    replay = ReplayState{};
    padReader = ReadGamepadState;
}

// ------------------------------------------------------------ the sources

double FrameClockReading()
{
    double reading = 0.0;
    if (replay.active) {
        JournalItem item;
        if (TakeItem(kClockItem, item)) {
            PaceReplay(item.clock);
            replay.lastClock = item.clock;
        }
        reading = replay.lastClock;
    } else {
        reading = ClockMilliseconds();
    }
    if (recording.active) {
        recording.items.push_back(kClockItem);
        uint64_t bits = 0;
        std::memcpy(&bits, &reading, sizeof(bits));
        PutLittleEndian(recording.items, bits, 8);
    }
    return reading;
}

void SetJournalPadReader(JournalPadReader reader)
{
    padReader = reader != nullptr ? reader : ReadGamepadState;
}

uint32_t JournalReadGamepad(uint32_t userIndex, PadState* state)
{
    uint32_t result = kErrorDeviceNotConnected;
    if (replay.active) {
        JournalItem item;
        if (TakeItem(kPadItem, item)) {
            if (item.padIndex != userIndex) {
                MarkReplayDiverged("the program read pad " + std::to_string(userIndex) +
                                   " where the recording reads pad " + std::to_string(item.padIndex));
            } else {
                result = item.padResult;
                if (result == 0)
                    *state = item.pad;
            }
        }
    } else {
        result = padReader(userIndex, state);
    }
    if (recording.active) {
        recording.items.push_back(kPadItem);
        PutLittleEndian(recording.items, uint8_t(userIndex), 1);
        PutLittleEndian(recording.items, result, 4);
        if (result == 0)
            PutPadState(recording.items, *state);
    }
    return result;
}

FileResult JournalReadWholeFile(const std::string& path, size_t maxBytes, std::string& bytes)
{
    FileResult result;
    const std::string key = FileKey(path);
    if (replay.active) {
        bytes.clear();
        JournalItem item;
        if (TakeItem(kFileItem, item) && item.filePath != key)
            MarkReplayDiverged("the program read " + key + " where the recording reads " + item.filePath);
        if (replay.divergedFrame != 0) {
            result.error = kErrorReadFault;
            result.reason = "the replay does not read this file here";
        } else {
            result.error = item.fileError;
            result.reason = item.fileReason;
            bytes = std::move(item.fileBytes);
        }
    } else {
        result = ReadWholeRegularFile(path, maxBytes, bytes);
    }
    if (recording.active) {
        recording.items.push_back(kFileItem);
        PutText(recording.items, key.substr(0, kMaxFilePathBytes), 2);
        PutLittleEndian(recording.items, result.error, 4);
        PutText(recording.items, result.reason.substr(0, kMaxFileReasonBytes), 2);
        PutText(recording.items, bytes, 4);
    }
    return result;
}

void JournalFrameEvents(std::vector<Message>& events)
{
    if (replay.active) {
        events.clear();
        JournalItem item;
        if (TakeItem(kEventsItem, item))
            events = std::move(item.events);
    }
    if (recording.active) {
        recording.items.push_back(kEventsItem);
        PutEvents(recording.items, events);
    }
}

void MarkReplayDiverged(const std::string& reason)
{
    if (replay.divergedFrame != 0)
        return;
    replay.divergedFrame = replay.frame + 1;
    replay.divergence = reason;
}

void NoteReplayWindowClosed()
{
    replay.windowClosed = true;
}

// ------------------------------------------------------------ frame ends

ReplayProgress EndReplayFrame(bool programQuit, const WorldStateSource& world)
{
    if (!replay.active || replay.frame >= replay.summary.frames)
        return ReplayProgress::Ended;
    if (replay.divergedFrame != 0)
        return ReplayProgress::Diverged;
    const JournalFrame& frame = replay.current;
    if (replay.cursor < frame.itemsEnd) {
        JournalItem item;
        size_t next = 0;
        if (!PeekItem(item, next))
            item.tag = 0;
        MarkReplayDiverged("the program ended the frame where the recording has " + ItemName(item.tag));
        return ReplayProgress::Diverged;
    }
    if (frame.hasState) {
        const JournalState state = world.capture();
        if (state.hash != frame.hash) {
            char text[96];
            std::snprintf(text, sizeof(text),
                          "world-state hash %016" PRIx64 " where the recording has %016" PRIx64, state.hash,
                          frame.hash);
            const std::string where = world.describe(frame.digest, state.digest);
            MarkReplayDiverged(where.empty() ? std::string(text) : where + " (" + text + ")");
            return ReplayProgress::Diverged;
        }
    }
    if (programQuit && !frame.final) {
        MarkReplayDiverged("the program quit where the recording goes on");
        return ReplayProgress::Diverged;
    }
    replay.frame += 1;
    if (frame.final || replay.frame >= replay.summary.frames)
        return ReplayProgress::Ended;
    if (replay.windowClosed)
        return ReplayProgress::Stopped;
    // The file was checked whole before the replay began; it can only fail
    // here when it was changed since.
    std::string why;
    if (!ReadJournalFrame(replay.source, frame.next, replay.frame + 1, replay.checkedClock, replay.current,
                          why)) {
        WriteStandardError("vorlandis: " + replay.path + ": " + why + "; the replay stops after frame " +
                           std::to_string(replay.frame) + "\n");
        return ReplayProgress::Stopped;
    }
    replay.cursor = replay.current.itemsBegin;
    return ReplayProgress::Going;
}

uint64_t ReplayedFrames()
{
    return replay.frame;
}

uint64_t ReplayFrameCount()
{
    return replay.summary.frames;
}

uint64_t ReplayDivergedFrame()
{
    return replay.divergedFrame;
}

const std::string& ReplayDivergence()
{
    return replay.divergence;
}

const std::string& ReplayPath()
{
    return replay.path;
}

void EndRecordedFrame(bool final, const WorldStateSource& world)
{
    if (!recording.active || !recording.headerWritten) {
        recording.items.clear();
        return;
    }
    const uint64_t number = recording.frames + 1;
    const bool hasState = final || number % kJournalHashInterval == 0;
    JournalState state = world.capture();
    MakeFrameRecord(recording.record, final, hasState ? &state : nullptr, recording.items);
    // The frame is written only when it fits as the final one too, state and
    // all: then the next frame's not fitting can always end the file here.
    const uint64_t finalBytes = recording.record.size() + (hasState ? 0 : StateRecordBytes(state));
    if (recording.wholeBytes + finalBytes > byteLimit) {
        recording.items.clear();
        EndRecordingAtLimit(number);
        return;
    }
    const uint64_t offset = recording.wholeBytes;
    if (!WriteRecord(recording.record)) {
        recording.items.clear();
        return;
    }
    recording.frames = number;
    recording.lastOffset = offset;
    recording.lastItems.swap(recording.items);
    recording.items.clear();
    recording.lastState = std::move(state);
    if (!recording.besidePath.empty() && !PublishRecording())
        return;
    if (final) {
        close(recording.fd);
        recording.fd = -1;
        recording.active = false;
    }
}
