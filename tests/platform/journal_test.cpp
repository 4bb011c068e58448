// The journal: a small program that uses the clock, the queue (outside
// messages, its own quit) and the gamepads is recorded and replayed through
// the real sources; replays that leave the recording are caught in the frame
// where they do; damaged files are refused with what and where.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/gamepad_reader.h"
#include "platform/journal.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "support/error_capture.h"
#include "support/file_support.h"

namespace {

constexpr int kFrames = 70;  // one stored hash at frame 60, and the final one
const std::vector<uint8_t> kSettings = {1, 2, 3};

uint64_t currentHash = 0;  // what the "world" hashes to in the frame being ended

// The "world": its hash, and a digest of one byte, the hash's lowest.
JournalState CurrentState()
{
    return JournalState{currentHash, {uint8_t(currentHash)}};
}

std::string DescribeDigests(const std::vector<uint8_t>& recorded, const std::vector<uint8_t>& now)
{
    return "digest " + std::to_string(now.at(0)) + " where the recording has " + std::to_string(recorded.at(0));
}

const WorldStateSource CurrentHash{CurrentState, DescribeDigests};

// Pad 0 answers with a stick that moves each read; the others are absent.
uint32_t ScriptedPad(uint32_t userIndex, PadState* state)
{
    static int16_t stick = 0;
    if (userIndex != 0)
        return 1167;
    state->thumbLX = stick;
    stick = int16_t(stick + 1000);
    state->buttons = PAD_A;
    return 0;
}

// What one frame of the program saw.
struct FrameTrace {
    std::vector<uint32_t> kinds;
    std::vector<uint64_t> params;
    std::vector<int16_t> sticks;  // -1 for a pad that did not answer
    double clock = 0.0;

    bool operator==(const FrameTrace& other) const
    {
        return kinds == other.kinds && params == other.params && sticks == other.sticks &&
               clock == other.clock;
    }
};

// One frame of the program: outside input arrives (ignored while
// replaying), the program takes the frame's events in and empties the queue
// (taking one message first and the rest in a second loop when split),
// polls the pads on a pad report, posts its own quit in frame 3 and reads
// the clock.
FrameTrace RunProgramFrame(int frame, bool split = false)
{
    if (frame % 2 == 1) {
        Message key;
        key.message = WM_KEYDOWN;
        key.wParam = uint64_t(frame);
        PostPlatformMessage(key);
    }
    if (frame % 5 == 0) {
        Message report;
        report.message = WM_INPUT;
        report.raw.type = RIM_TYPEHID;
        PostPlatformMessage(report);
    }
    FrameTrace trace;
    PumpMessages();
    Message msg;
    auto take = [&trace](const Message& msg) {
        trace.kinds.push_back(msg.message);
        trace.params.push_back(msg.wParam);
        if (msg.message == WM_INPUT && msg.raw.type == RIM_TYPEHID) {
            for (uint32_t pad = 0; pad < 4; ++pad) {
                PadState state;
                trace.sticks.push_back(JournalReadGamepad(pad, &state) == 0 ? state.thumbLX : int16_t(-1));
            }
        }
    };
    if (split && PeekMessage(&msg))
        take(msg);
    while (PeekMessage(&msg))
        take(msg);
    if (frame == 3)
        PostQuitMessage(7);
    trace.clock = FrameClockReading();
    return trace;
}

class JournalTest : public testing::Test {
protected:
    void SetUp() override
    {
        CloseJournal();
        ClearMessageQueue();
        SetJournalPadReader(ScriptedPad);
    }

    void TearDown() override
    {
        SetJournalByteLimit(0);
        CloseJournal();
        ClearMessageQueue();
        // Newest first: files before the folders that hold them.
        for (auto path = paths_.rbegin(); path != paths_.rend(); ++path)
            std::remove(path->c_str());
    }

    std::string TempPath(const std::string& name)
    {
        paths_.push_back("/tmp/vorlandis-journal-" + std::to_string(getpid()) + "-" + name);
        return paths_.back();
    }

    // Records frames 1..frames of the program (the last one final) into path.
    std::vector<FrameTrace> Record(const std::string& path, int frames)
    {
        std::string error;
        EXPECT_TRUE(OpenRecording(path, error)) << error;
        WriteRecordingHeader(kSettings);
        std::vector<FrameTrace> traces;
        for (int frame = 1; frame <= frames; ++frame) {
            traces.push_back(RunProgramFrame(frame));
            currentHash = uint64_t(frame) * 1000003u;
            EndRecordedFrame(frame == frames, CurrentHash);
        }
        CloseJournal();
        ClearMessageQueue();
        SetJournalPadReader(ScriptedPad);
        return traces;
    }

    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::vector<std::string> paths_;
};

}  // namespace

// The program reads the queue differently in the replay (taking one message
// before the rest): the journal holds the events each frame took in, not how
// the program read them, so nothing changes.
TEST_F(JournalTest, ReplayGivesTheProgramWhatItGotAndRecordsTheSameBytes)
{
    const std::string first = TempPath("first");
    const std::vector<FrameTrace> recorded = Record(first, kFrames);
    ASSERT_EQ(recorded[3].kinds.front(), WM_QUIT) << "frame 4 takes the quit posted in frame 3";

    std::string error;
    ASSERT_TRUE(OpenReplay(first, 0, error)) << error;
    EXPECT_EQ(ReplaySettings(), kSettings);
    SetReplayFast(true);
    const std::string second = TempPath("second");
    ASSERT_TRUE(OpenRecording(second, error)) << error;
    WriteRecordingHeader(ReplaySettings());

    for (int frame = 1; frame <= kFrames; ++frame) {
        ASSERT_EQ(RunProgramFrame(frame, true), recorded[size_t(frame) - 1]) << "frame " << frame;
        currentHash = uint64_t(frame) * 1000003u;
        const ReplayProgress progress = EndReplayFrame(false, CurrentHash);
        EndRecordedFrame(progress != ReplayProgress::Going, CurrentHash);
        ASSERT_EQ(progress, frame == kFrames ? ReplayProgress::Ended : ReplayProgress::Going) << frame;
    }
    EXPECT_EQ(ReplayedFrames(), uint64_t(kFrames));
    EXPECT_EQ(ReplayDivergedFrame(), 0u);
    EXPECT_FALSE(JournalRecording()) << "the final frame closes the recording";
    EXPECT_EQ(ReadFileBytes(second), ReadFileBytes(first));
}

TEST_F(JournalTest, LeavingTheRecordingIsCaughtInTheFrameWhereItHappens)
{
    const std::string path = TempPath("run");
    Record(path, kFrames);

    enum Deviation { WrongHash, ClockFirst, SkippedMessagePass, EarlyQuit };
    const struct {
        Deviation deviation;
        int frame;
        const char* reason;
    } cases[] = {
        {WrongHash, 60,
         "digest 1 where the recording has 180 (world-state hash 0000000000000001 where the recording has "
         "00000000039387b4)"},
        {ClockFirst, 4, "the program asked for a clock reading where the recording has a frame's events"},
        {SkippedMessagePass, 7, "the program ended the frame where the recording has a frame's events"},
        {EarlyQuit, 12, "the program quit where the recording goes on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        CloseJournal();
        ClearMessageQueue();
        std::string error;
        ASSERT_TRUE(OpenReplay(path, 0, error)) << error;
        SetReplayFast(true);
        ReplayProgress progress = ReplayProgress::Going;
        for (int frame = 1; frame <= kFrames && progress == ReplayProgress::Going; ++frame) {
            const bool here = frame == c.frame;
            if (here && c.deviation == ClockFirst)
                FrameClockReading();
            if (!(here && c.deviation == SkippedMessagePass))
                RunProgramFrame(frame);
            currentHash = here && c.deviation == WrongHash ? 1 : uint64_t(frame) * 1000003u;
            progress = EndReplayFrame(here && c.deviation == EarlyQuit, CurrentHash);
        }
        EXPECT_EQ(progress, ReplayProgress::Diverged);
        EXPECT_EQ(ReplayDivergedFrame(), uint64_t(c.frame));
        EXPECT_EQ(ReplayDivergence(), c.reason);
    }
}

TEST_F(JournalTest, DamagedFilesAreRefusedWithWhatAndWhere)
{
    const std::string path = TempPath("good");
    Record(path, 3);
    const std::vector<uint8_t> good = ReadFileBytes(path);
    JournalSummary summary;
    std::vector<JournalFrameSpan> frames;
    std::string error;
    ASSERT_TRUE(CheckJournalBytes(good.data(), good.size(), 0, summary, error, &frames)) << error;
    ASSERT_EQ(summary.frames, 3u);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(summary.settings, kSettings);
    const size_t frame2 = frames[1].offset;
    const size_t frame3 = frames[2].offset;
    // Frame 1's records: its events (a key: 1 + 4 + 45 bytes), the clock.
    const size_t eventsRecord = frames[0].itemsBegin;
    const size_t clockRecord = eventsRecord + 50;

    auto with = [&](size_t offset, std::vector<uint8_t> replacement) {
        std::vector<uint8_t> bytes = good;
        std::copy(replacement.begin(), replacement.end(), bytes.begin() + std::ptrdiff_t(offset));
        SealJournalChecksums(bytes);
        return bytes;
    };
    auto cut = [&](size_t size) {
        return std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(size));
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    uint64_t nanBits = 0x7FF8000000000000ull;
    std::vector<uint8_t> nan(8), zero(8, 0);
    for (int i = 0; i < 8; ++i)
        nan[size_t(i)] = uint8_t(nanBits >> (8 * i));
    const std::string g = std::to_string(good.size());

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"empty", {}, "not a Vorlandis replay (no replay header at byte 0)"},
        {"other bytes", std::vector<uint8_t>(64, 0x41),
         "not a Vorlandis replay (no replay header at byte 0)"},
        {"an older version", with(8, {1, 0, 0, 0}),
         "replay format version 1 at byte 8; this build reads version 2"},
        {"a newer version", with(8, {3, 0, 0, 0}),
         "replay format version 3 at byte 8; this build reads version 2"},
        {"cut in the header", cut(20), "truncated at byte 20 (in the header)"},
        {"header only", cut(frames[0].offset),
         "truncated at byte " + std::to_string(frames[0].offset) + " (no frames after the header)"},
        {"cut in frame 2", cut(frame2 + 6),
         "truncated at byte " + std::to_string(frame2 + 6) + ": frame 2 (from byte " +
             std::to_string(frame2) +
             ") is cut off, or its length corrupted; --frames 1 replays the frames before it"},
        {"cut after frame 2", cut(frame3),
         "truncated at byte " + std::to_string(frame3) +
             " after frame 2 (the run's final frame is missing; --frames 2 replays what is there)"},
        {"data after the end", trailing, "corrupted at byte " + g + " (data after the final frame 3)"},
        {"unknown record", with(eventsRecord, {'Q'}),
         "corrupted at byte " + std::to_string(eventsRecord) + " in frame 1 (an unknown record kind 81)"},
        {"more events than the frame holds", with(eventsRecord + 1, {2, 0, 0, 0}),
         "corrupted at byte " + std::to_string(eventsRecord) +
             " in frame 1 (a count of 2 events the frame cannot hold)"},
        {"clock not a time", with(clockRecord + 1, nan),
         "corrupted at byte " + std::to_string(clockRecord) +
             " in frame 1 (a clock reading that is not a time)"},
        {"clock going back", with(frames[1].itemsEnd - 8, zero),
         "corrupted at byte " + std::to_string(frames[1].itemsEnd - 9) +
             " in frame 2 (the clock goes back)"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(CheckJournalBytes(c.bytes.data(), c.bytes.size(), 0, summary, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }

    // A run cut short replays up to its last whole frame when asked to.
    const std::vector<uint8_t> shortRun = cut(frame2 + 6);
    EXPECT_TRUE(CheckJournalBytes(shortRun.data(), shortRun.size(), 1, summary, error)) << error;
    EXPECT_EQ(summary.frames, 1u);

    // Any one byte changed anywhere is found.
    for (size_t offset = 0; offset < good.size(); ++offset) {
        std::vector<uint8_t> bytes = good;
        bytes[offset] ^= 0x5A;
        EXPECT_FALSE(CheckJournalBytes(bytes.data(), bytes.size(), 0, summary, error)) << "byte " << offset;
    }
}

// A journal of frames whose events are messagesPerFrame key-downs from
// outside, each with a clock reading, the last one final; settings kSettings.
std::vector<uint8_t> JournalOfKeyFrames(size_t frames, size_t messagesPerFrame)
{
    auto put = [](std::vector<uint8_t>& out, uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    std::vector<uint8_t> bytes = {'V', 'L', 'R', 'E', 'P', 'L', 'A', 'Y'};
    put(bytes, 2, 4);
    put(bytes, kSettings.size(), 4);
    bytes.insert(bytes.end(), kSettings.begin(), kSettings.end());
    put(bytes, 0, 4);  // checksums are sealed below
    for (size_t frame = 1; frame <= frames; ++frame) {
        const size_t lengthAt = bytes.size();
        put(bytes, 0, 4);
        bytes.push_back(frame == frames ? 2 + 1 : 0);  // the final frame, with its state
        if (frame == frames) {
            put(bytes, 0, 8);  // hash
            put(bytes, 0, 4);  // an empty digest
        }
        bytes.push_back('V');
        put(bytes, messagesPerFrame, 4);
        for (size_t m = 0; m < messagesPerFrame; ++m) {
            bytes.push_back(0);  // no window
            put(bytes, WM_KEYDOWN, 4);
            put(bytes, 0x41, 8);
            bytes.insert(bytes.end(), 32, 0);  // lParam and the raw fields
        }
        bytes.push_back('C');
        const double reading = double(frame);
        uint64_t bits = 0;
        std::memcpy(&bits, &reading, 8);
        put(bytes, bits, 8);
        const uint32_t length = uint32_t(bytes.size() - lengthAt - 4);
        for (int i = 0; i < 4; ++i)
            bytes[lengthAt + size_t(i)] = uint8_t(length >> (8 * i));
        put(bytes, 0, 4);
    }
    SealJournalChecksums(bytes);
    return bytes;
}

TEST_F(JournalTest, ReplayHoldsLittleOfItsFileInMemory)
{
    // 32 MiB of frames with 1000 key-downs each.
    const std::string path = TempPath("large");
    constexpr size_t kFrames = 800, kMessages = 1000;
    WriteBytes(path, JournalOfKeyFrames(kFrames, kMessages));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    const uint64_t fileBytes = uint64_t(status.st_size);
    ASSERT_GT(fileBytes, uint64_t(32) << 20);

    const uint64_t before = ProcessHeapFigures().inUse;
    std::string error;
    ASSERT_TRUE(OpenReplay(path, 0, error)) << error;
    SetReplayFast(true);
    uint64_t most = ProcessHeapFigures().inUse;
    size_t keys = 0;
    ReplayProgress progress = ReplayProgress::Going;
    while (progress == ReplayProgress::Going) {
        PumpMessages();
        Message msg;
        while (PeekMessage(&msg))
            keys += msg.message == WM_KEYDOWN ? 1 : 0;
        FrameClockReading();
        most = std::max(most, ProcessHeapFigures().inUse);
        currentHash = 0;
        progress = EndReplayFrame(false, CurrentHash);
    }
    EXPECT_EQ(progress, ReplayProgress::Ended) << ReplayDivergence();
    EXPECT_EQ(keys, kFrames * kMessages);
    // The file is read as it is replayed: a frame and a read buffer at a time.
    EXPECT_LT(most - before, fileBytes / 8) << (most - before) << " bytes held for a file of " << fileBytes;
}

TEST_F(JournalTest, FileCutShortDuringTheReplayStopsIt)
{
    // 4.5 MB of frames with 1000 key-downs each (45 kB a frame), cut to 2 MB
    // once checked: the frames past the first read window are gone.
    const std::string path = TempPath("shrinking");
    WriteBytes(path, JournalOfKeyFrames(100, 1000));
    std::string error;
    ASSERT_TRUE(OpenReplay(path, 0, error)) << error;
    SetReplayFast(true);
    ASSERT_EQ(truncate(path.c_str(), 2 << 20), 0);
    ReplayProgress progress = ReplayProgress::Going;
    while (progress == ReplayProgress::Going) {
        PumpMessages();
        Message msg;
        while (PeekMessage(&msg)) {
        }
        FrameClockReading();
        progress = EndReplayFrame(false, CurrentHash);
    }
    EXPECT_EQ(progress, ReplayProgress::Stopped);
    EXPECT_EQ(ReplayedFrames(), 46u) << "the whole frames of the 2 MB that are left";
    EXPECT_EQ(ReplayDivergedFrame(), 0u);
}

// Frames 1..frames of the program recorded into path, the file limited to
// its size after `whole` frames plus 10 bytes from then on; what standard
// error said.
std::string RecordIntoFullDisk(const std::string& path, int whole, int frames)
{
    std::string error;
    EXPECT_TRUE(OpenRecording(path, error)) << error;
    StandardErrorCapture capture;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const sighandler_t savedHandler = signal(SIGXFSZ, SIG_IGN);
    auto limit = [](off_t bytes) {
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &small);
    };
    if (whole == 0)
        limit(10);
    WriteRecordingHeader(kSettings);
    for (int frame = 1; frame <= frames; ++frame) {
        RunProgramFrame(frame);
        EndRecordedFrame(frame == frames, CurrentHash);
        struct stat status {};
        if (frame == whole && stat(path.c_str(), &status) == 0)
            limit(status.st_size + 10);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    return capture.Take();
}

TEST_F(JournalTest, AFailedWriteKeepsTheWholeFramesAndSaysHowMany)
{
    const std::string path = TempPath("full");
    WriteBytes(path, {'o', 'l', 'd'});
    // The header cannot be written: the older file stays, nothing else is left.
    std::string said = RecordIntoFullDisk(path, 0, 5);
    EXPECT_EQ(said, "vorlandis: " + path +
                        ": cannot write (File too large); recording stopped before its first frame, the file "
                        "is left as it was; the game goes on\n");
    EXPECT_FALSE(JournalRecording());
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    CloseJournal();
    ClearMessageQueue();
    SetJournalPadReader(ScriptedPad);

    // Frame 4 is cut off by the full disk: the file keeps frames 1 to 3.
    said = RecordIntoFullDisk(path, 3, 5);
    EXPECT_EQ(said, "vorlandis: " + path +
                        ": cannot write (File too large); recording stopped after frame 3, the last whole "
                        "frame in the file (--frames 3 replays it); the game goes on\n");
    const std::vector<uint8_t> kept = ReadFileBytes(path);
    JournalSummary summary;
    std::string error;
    EXPECT_TRUE(CheckJournalBytes(kept.data(), kept.size(), 3, summary, error)) << error;
    EXPECT_FALSE(CheckJournalBytes(kept.data(), kept.size(), 4, summary, error));
    EXPECT_EQ(error, "truncated at byte " + std::to_string(kept.size()) +
                         " after frame 3 (the run's final frame is missing; --frames 3 replays what is there)");
}

TEST_F(JournalTest, OnlyRegularFilesAreOpened)
{
    std::string error;
    EXPECT_FALSE(OpenReplay("/nonexistent/run.replay", 0, error));
    EXPECT_EQ(error, "/nonexistent/run.replay: No such file or directory");
    const std::string pipe = TempPath("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(OpenReplay(pipe, 0, error)) << "a pipe would wait for a writer";
    EXPECT_EQ(error, pipe + ": a FIFO, not a regular file");
    EXPECT_FALSE(OpenRecording("/nonexistent/run.replay", error));
    EXPECT_EQ(error, "/nonexistent/run.replay: cannot create the recording (No such file or directory)");
    EXPECT_FALSE(OpenRecording(pipe, error)) << "a pipe would wait for a reader";
    EXPECT_EQ(error, pipe + ": cannot create the recording (a FIFO, not a regular file)");
    EXPECT_FALSE(JournalReplaying() || JournalRecording());
}

// Whole files the program reads are kept in the recording: a replay gets the
// recorded bytes and results wherever the files are now and whatever they
// hold, finds them by their last two path parts (the folders above differ
// from machine to machine), and diverges where it reads another file.
TEST_F(JournalTest, FilesReadAreReplayedFromTheRecording)
{
    const std::string home = TempPath("home");
    const std::string elsewhere = TempPath("elsewhere");
    for (const std::string& folder : {home, elsewhere}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        paths_.push_back(folder + "/maps");
        ASSERT_EQ(mkdir(paths_.back().c_str(), 0755), 0);
        paths_.push_back(folder + "/maps/a.json");
    }
    WriteBytes(home + "/maps/a.json", {'o', 'n', 'e'});

    // Frame 2 reads a file that is there and one that is not.
    const auto run = [](const std::string& folder, const char* second, std::vector<std::string>& seen) {
        for (int frame = 1; frame <= 3; ++frame) {
            RunProgramFrame(frame);
            if (frame == 2) {
                for (const std::string name : {"a.json", second}) {
                    std::string bytes;
                    const FileResult result = JournalReadWholeFile(folder + "/maps/" + name, 100, bytes);
                    seen.push_back(std::to_string(result.error) + " " + result.reason + " [" + bytes + "]");
                }
            }
            currentHash = uint64_t(frame);
            if (JournalRecording())
                EndRecordedFrame(frame == 3, CurrentHash);
            else if (EndReplayFrame(false, CurrentHash) != ReplayProgress::Going)
                return;
        }
    };
    const std::string path = TempPath("files");
    std::string error;
    ASSERT_TRUE(OpenRecording(path, error)) << error;
    WriteRecordingHeader(kSettings);
    std::vector<std::string> recorded;
    run(home, "b.json", recorded);
    CloseJournal();
    ClearMessageQueue();
    ASSERT_EQ(recorded, (std::vector<std::string>{"0  [one]", "2 No such file or directory []"}));
    WriteBytes(home + "/maps/a.json", {'t', 'w', 'o'});

    for (const std::string& folder : {home, elsewhere}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(OpenReplay(path, 0, error)) << error;
        SetReplayFast(true);
        std::vector<std::string> replayed;
        run(folder, "b.json", replayed);
        EXPECT_EQ(replayed, recorded);
        EXPECT_EQ(ReplayDivergedFrame(), 0u) << ReplayDivergence();
        CloseJournal();
        ClearMessageQueue();
    }

    ASSERT_TRUE(OpenReplay(path, 0, error)) << error;
    SetReplayFast(true);
    std::vector<std::string> replayed;
    run(home, "c.json", replayed);
    EXPECT_EQ(ReplayDivergedFrame(), 2u);
    EXPECT_EQ(ReplayDivergence(), "the program read maps/c.json where the recording reads maps/b.json");
    EXPECT_EQ(replayed.back(), "30 the replay does not read this file here []");
}

// A recording that would grow past what a replay reads ends whole at the
// last frame that fits, which becomes its final frame with its state; the
// program goes on. A replay of a longer file reads the frames asked for.
// The byte limit is a small one set for the test.
TEST_F(JournalTest, ARecordingEndsWholeAtTheByteLimitAndReplaysToThere)
{
    constexpr uint64_t kLimit = 16 << 10;
    const std::string scene = TempPath("big.json");
    WriteBytes(scene, std::vector<uint8_t>(32 << 10, 'x'));
    // Frames 1..70; frame 65 reads the 32 KiB file, which cannot fit.
    const auto run = [&scene](int frames) {
        for (int frame = 1; frame <= frames; ++frame) {
            RunProgramFrame(frame);
            if (frame == 65) {
                std::string bytes;
                EXPECT_EQ(JournalReadWholeFile(scene, 1 << 20, bytes).error, 0u);
                EXPECT_EQ(bytes.size(), size_t(32 << 10)) << "the program reads the file all the same";
            }
            currentHash = uint64_t(frame) * 1000003u;
            if (JournalRecording())
                EndRecordedFrame(frame == frames, CurrentHash);
            else if (JournalReplaying() && EndReplayFrame(false, CurrentHash) != ReplayProgress::Going)
                return frame;
        }
        return frames;
    };
    const std::string path = TempPath("limited");
    SetJournalByteLimit(kLimit);
    std::string error;
    ASSERT_TRUE(OpenRecording(path, error)) << error;
    WriteRecordingHeader(kSettings);
    StandardErrorCapture capture;
    EXPECT_EQ(run(70), 70) << "the program goes on";
    EXPECT_EQ(capture.Take(), "vorlandis: " + path +
                                  ": frame 65 would take the recording past 16384 bytes, the most a replay "
                                  "reads; the recording ends with frame 64, its final frame (it replays to "
                                  "there); the game goes on\n");
    EXPECT_FALSE(JournalRecording());
    CloseJournal();
    ClearMessageQueue();

    const std::vector<uint8_t> kept = ReadFileBytes(path);
    EXPECT_LE(kept.size(), kLimit);
    JournalSummary summary;
    std::vector<JournalFrameSpan> spans;
    ASSERT_TRUE(CheckJournalBytes(kept.data(), kept.size(), 0, summary, error, &spans)) << error;
    ASSERT_EQ(summary.frames, 64u);
    EXPECT_TRUE(spans.back().final && spans.back().hasState);
    EXPECT_EQ(spans.back().hash, 64u * 1000003u);

    // It replays whole, its last frame's state checked too.
    ASSERT_TRUE(OpenReplay(path, 0, error)) << error;
    SetReplayFast(true);
    EXPECT_EQ(run(70), 64);
    EXPECT_EQ(ReplayedFrames(), 64u);
    EXPECT_EQ(ReplayDivergedFrame(), 0u) << ReplayDivergence();
    CloseJournal();
    ClearMessageQueue();

    // The same file under a smaller limit is longer than a replay reads:
    // refused as a whole, its first frames replay with --frames.
    const uint64_t half = kept.size() / 2;
    const std::string more = "more than " + std::to_string(half) + " bytes; a replay reads at most that";
    SetJournalByteLimit(half);
    EXPECT_FALSE(OpenReplay(path, 0, error));
    EXPECT_EQ(error, path + ": " + more + " (--frames N replays the first N frames)");
    EXPECT_FALSE(OpenReplay(path, 64, error));
    EXPECT_NE(error.find(" is cut off, or its length corrupted; --frames "), std::string::npos) << error;
    const std::string why = " (the file has " + more + ")";
    EXPECT_EQ(error.substr(error.size() - std::min(error.size(), why.size())), why) << error;
    ASSERT_TRUE(OpenReplay(path, 10, error)) << error;
    SetReplayFast(true);
    EXPECT_EQ(run(70), 10);
    EXPECT_EQ(ReplayedFrames(), 10u);
    EXPECT_EQ(ReplayDivergedFrame(), 0u) << ReplayDivergence();
    CloseJournal();
    ClearMessageQueue();

    // Not even the first frame fits: the older file is left as it was.
    WriteBytes(path, {'o', 'l', 'd'});
    SetJournalByteLimit(30);
    SetJournalPadReader(ScriptedPad);
    ASSERT_TRUE(OpenRecording(path, error)) << error;
    WriteRecordingHeader(kSettings);
    StandardErrorCapture first;
    run(3);
    EXPECT_EQ(first.Take(), "vorlandis: " + path +
                                ": frame 1 would take the recording past 30 bytes, the most a replay reads; "
                                "recording stopped before its first frame, the file is left as it was; the "
                                "game goes on\n");
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    SetJournalByteLimit(0);
}
