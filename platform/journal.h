// Record and replay journal: what made a run, frame by frame (the frame
// clock's readings, the events each frame took in, every gamepad read, the
// whole files the run read) with the world's state every 60 frames, written
// to a file as the run goes or read back in place of the live sources. Knows
// nothing of the world or the settings: the state's hash and digest and the
// settings block are the caller's opaque values.
// One journal per process, main thread only; it lives until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FileResult;
struct Message;
struct PadState;

// A journal frame stores the world's state when its number (from 1) is a
// multiple of this, and in the last frame of a run.
constexpr uint64_t kJournalHashInterval = 60;
// Largest settings block a journal header holds, bytes.
constexpr size_t kMaxJournalSettingsBytes = 1024;

// ------------------------------------------------------------ checking bytes

// What a check found: the header's settings block, where the first frame
// starts, and how many frames a replay runs (all, or as many as the frame
// limit lets in).
struct JournalSummary {
    std::vector<uint8_t> settings;
    uint64_t firstFrame = 0;
    uint64_t frames = 0;
};

// Where one frame lies in a journal's bytes (tools and tests).
struct JournalFrameSpan {
    uint64_t offset = 0;      // byte offset of the frame record
    uint64_t itemsBegin = 0;  // byte range of its input records
    uint64_t itemsEnd = 0;
    bool hasState = false;  // the world's state was stored for this frame
    bool final = false;     // the last frame of the recorded run
    uint64_t hash = 0;
    uint64_t digestBegin = 0;  // byte range of the state's digest
    uint64_t digestEnd = 0;
};

// Checks a whole journal: header, version, every frame's length, checksum
// and records, and that the run ends with its final frame. With frameLimit
// above 0 only the first frameLimit frames need to be there and sound (a run
// cut short by a crash replays up to its last whole frame). False with a
// one-line reason that says what is wrong and where (byte offset, frame).
// With spans, also where each frame lies.
bool CheckJournalBytes(const uint8_t* data, size_t size, uint64_t frameLimit, JournalSummary& summary,
                       std::string& error, std::vector<JournalFrameSpan>* spans = nullptr);

// Recomputes every checksum of a journal in place, as far as its frame
// lengths can be followed (tools and tests that edit a journal on purpose).
void SealJournalChecksums(std::vector<uint8_t>& bytes);

// ------------------------------------------------------------ opening

// Checks the replay file (see CheckJournalBytes); from then on the live clock, queue and gamepads are
// replaced by the recorded ones, read from the file frame by frame as the
// replay goes. A file longer than the journal's byte limit (1 GiB) is
// refused before it is read unless frameLimit is above 0: then its first
// frameLimit frames replay, as far as they lie within the limit. False with
// a one-line reason naming the file.
bool OpenReplay(const std::string& path, uint64_t frameLimit, std::string& error);
// The same with the file's bytes already read; name stands for the file in
// the error.
bool OpenReplayBytes(const std::string& name, std::vector<uint8_t> bytes, uint64_t frameLimit,
                     std::string& error);
// Replay pacing: false (the default) waits until each frame's recorded time
// has come; true runs frames as fast as the machine allows.
void SetReplayFast(bool fast);
// The settings block of the replay's header.
const std::vector<uint8_t>& ReplaySettings();

// The most bytes a journal holds: what a replay reads of a file and where a
// recording ends; kMaxJournalBytes unless a test sets a smaller one (0
// restores it). Kept across CloseJournal.
void SetJournalByteLimit(uint64_t bytes);

// Starts a recording to path: it is written to a new file beside path and
// takes path's place once its first frame is written, so until then (a
// start-up that fails) an older file at path is left as it was. A FIFO,
// device or folder at path is refused. False with a one-line reason.
bool OpenRecording(const std::string& path, std::string& error);
// Writes the header with the settings block (at most
// kMaxJournalSettingsBytes). Frames are written only after it.
void WriteRecordingHeader(const std::vector<uint8_t>& settings);

bool JournalReplaying();
bool JournalRecording();
// Drops the replay and closes the record file as it is (no final frame); a
// recording that has not yet taken its file's place is removed. The live
// sources again.
void CloseJournal();

// ------------------------------------------------------------ the sources

// The frame clock's reading, milliseconds since process start: the live
// clock (recorded when recording), or the recorded reading during a replay.
double FrameClockReading();

// The reader the journal records from; ReadGamepadState unless set.
using JournalPadReader = uint32_t (*)(uint32_t userIndex, PadState* state);
void SetJournalPadReader(JournalPadReader reader);
// A gamepad read with the result convention of ReadGamepadState: from the
// live reader (recorded when recording) or the recorded read.
uint32_t JournalReadGamepad(uint32_t userIndex, PadState* state);

// A whole file the program reads while it runs (a scene file): read from the
// disk with ReadWholeRegularFile (and kept in the recording, bytes and all),
// or during a replay the recorded bytes and result, whatever the file holds
// now. Files are told apart by their path's last two parts ("maps/x.json"),
// so a replay on another machine meets the same ones; a replay that reads
// another file, or none, here diverges.
FileResult JournalReadWholeFile(const std::string& path, size_t maxBytes, std::string& bytes);

// The events a frame takes in, at the one place the message queue takes
// them (see PumpMessages): recorded when recording; during a replay they are
// replaced by the recorded ones (none once the replay has diverged).
void JournalFrameEvents(std::vector<Message>& events);
// Marks the replay diverged in the current frame, with what was found.
void MarkReplayDiverged(const std::string& reason);
// The window was closed, or the game was told to stop (SIGINT, SIGTERM,
// SIGHUP), while replaying: the replay stops at the end of this frame.
void NoteReplayWindowClosed();

// ------------------------------------------------------------ frame ends

// The world's state as the journal keeps it: a hash that must match, and a
// digest of the caller's own making that can say where two states differ.
struct JournalState {
    uint64_t hash = 0;
    std::vector<uint8_t> digest;  // at most 1 MiB
};
struct WorldStateSource {
    JournalState (*capture)();  // the state now
    // Where now differs from recorded, in words ("entity 7: position");
    // called only when the hashes differ.
    std::string (*describe)(const std::vector<uint8_t>& recorded, const std::vector<uint8_t>& now);
};

enum class ReplayProgress {
    Going,     // more recorded frames follow
    Ended,     // the recorded run (or the part the frame limit let in) ended here
    Stopped,   // the window was closed or the game told to stop before the end
    Diverged,  // the run no longer follows the recording
};
// Ends the frame being replayed: every record of the frame must have been
// used, a stored state's hash must equal the captured one (a difference is
// described by the source), and the program may quit only in the
// recording's final frame. A replay also ends at the last frame its frame
// limit let in, and stops after the user closed the window.
ReplayProgress EndReplayFrame(bool programQuit, const WorldStateSource& world);
// Frames replayed in full so far, and in all (the recording's, or as many
// as the frame limit let in); the frame that diverged (0 for none) and why.
uint64_t ReplayedFrames();
uint64_t ReplayFrameCount();
uint64_t ReplayDivergedFrame();
const std::string& ReplayDivergence();
const std::string& ReplayPath();

// Writes the frame just run, with the world's state every
// kJournalHashInterval frames and in the final one; final ends the run's
// journal and closes the file. A failed write stops the recording with one
// line on standard error naming the last whole frame the file keeps (a frame
// cut off by the failure is taken off again); the game goes on.
// A frame that would take the file past the byte limit is left out: the
// frame before it is written again as the final one, with its state, so
// the recording replays whole up to there, and one line on standard error
// says so; the game goes on. The state is captured every frame for that.
void EndRecordedFrame(bool final, const WorldStateSource& world);
