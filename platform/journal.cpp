// The journal file and the recorded sources. A journal is a header (magic,
// format version, settings block, checksum) followed by one record per
// frame: its length, flags, the world-state hash when stored, the frame's
// input records in the order the program used them, and a checksum. All
// numbers are little-endian. A replay reads and checks the whole file before
// the game starts, then reads it again frame by frame as it goes (never more
// than a frame and a read window in memory) and hands the records out one by
// one as the program asks for the clock, the queue and the gamepads; the
// first request that does not meet the next record marks the replay diverged.
#include "platform/journal.h"

#include "platform/files.h"

#include "platform/gamepad_reader.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "platform/window_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr uint8_t kMagic[8] = {'V', 'L', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kVersionOffset = 8;
constexpr size_t kSettingsLengthOffset = 12;
constexpr size_t kSettingsOffset = 16;
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;
// A file is read through a window of this many bytes; a larger frame is read
// straight into its own buffer.
constexpr size_t kReadWindowBytes = size_t(1) << 20;
constexpr uint32_t kErrorDeviceNotConnected = 1167;
constexpr uint32_t kPadCount = 4;
// No run lasts longer (about 31 years of milliseconds).
constexpr double kMaxClockReading = 1e12;
// A paced replay waits at most this long for one frame, and in slices of at
// most kPaceSliceMilliseconds.
constexpr double kMaxPacedJumpMilliseconds = 3000.0;
constexpr double kPaceSliceMilliseconds = 20.0;

// Input records, each a tag byte and its fields. A message from outside
// has a byte for its window (1: the main window, 0: none), then its kind,
// wParam, lParam and raw-input fields.
constexpr uint8_t kClockItem = 'C';     // f64 reading
constexpr uint8_t kMessageItem = 'M';   // a message from outside
constexpr uint8_t kInternalItem = 'I';  // u32 kind of the program's own message
constexpr uint8_t kEmptyItem = 'E';     // the queue was empty
constexpr uint8_t kPadItem = 'P';       // u8 index, u32 result, state when result is 0
// A whole file the program read: u16 length and the file's key (its path's
// last two parts), u32 result, u16 length and the reason, u32 length and the
// bytes.
constexpr uint8_t kFileItem = 'F';
constexpr size_t kMaxFilePathBytes = 4096;
constexpr size_t kMaxFileReasonBytes = 1024;

constexpr uint8_t kFrameHasHash = 1;
constexpr uint8_t kFrameFinal = 2;

// ------------------------------------------------------------ bytes

std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// CRC-32 (the zlib polynomial).
uint32_t Crc32(const uint8_t* data, size_t size)
{
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void PutBytes(std::vector<uint8_t>& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

uint64_t GetBytes(const uint8_t* data, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= uint64_t(data[i]) << (8 * i);
    return value;
}

uint32_t GetU32(const uint8_t* data)
{
    return uint32_t(GetBytes(data, 4));
}

// Reads fixed-size fields from [pos, end); ok turns false (and every later
// read gives 0) once a field would pass end.
struct FieldReader {
    const uint8_t* data;
    size_t pos;
    size_t end;
    bool ok = true;

    uint64_t Take(int count)
    {
        if (!ok || end - pos < size_t(count)) {
            ok = false;
            return 0;
        }
        const uint64_t value = GetBytes(data + pos, count);
        pos += size_t(count);
        return value;
    }

    // A length of lengthBytes, then that many bytes, at most maxCount.
    std::string TakeText(int lengthBytes, size_t maxCount)
    {
        const uint64_t count = Take(lengthBytes);
        if (!ok || count > maxCount || end - pos < count) {
            ok = false;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(data + pos), size_t(count));
        pos += size_t(count);
        return text;
    }
};

// What a recording keeps of a path the program read: its last two parts
// ("saves/base.json"). The folders above differ from one machine and user to
// the next (an installed game reads from the home folder), so a replay
// elsewhere still meets the same file, and no home folder goes into a file
// that may be passed on.
std::string FileKey(const std::string& path)
{
    const size_t last = path.find_last_of('/');
    if (last == std::string::npos || last == 0)
        return path;
    const size_t before = path.find_last_of('/', last - 1);
    return before == std::string::npos ? path : path.substr(before + 1);
}

void PutText(std::vector<uint8_t>& out, const std::string& text, int lengthBytes)
{
    PutBytes(out, text.size(), lengthBytes);
    out.insert(out.end(), text.begin(), text.end());
}

void PutMessage(std::vector<uint8_t>& out, const Message& msg)
{
    PutBytes(out, msg.window != nullptr ? 1 : 0, 1);
    PutBytes(out, msg.message, 4);
    PutBytes(out, msg.wParam, 8);
    PutBytes(out, uint64_t(msg.lParam), 8);
    PutBytes(out, msg.raw.type, 4);
    PutBytes(out, msg.raw.keyboard.vKey, 2);
    PutBytes(out, msg.raw.keyboard.message, 4);
    PutBytes(out, msg.raw.mouse.buttonFlags, 2);
    PutBytes(out, msg.raw.mouse.buttonData, 2);
    PutBytes(out, uint32_t(msg.raw.mouse.lastX), 4);
    PutBytes(out, uint32_t(msg.raw.mouse.lastY), 4);
}

// window is 0 or 1: no window, or the main window, as the replay has it.
Message TakeMessage(FieldReader& in, uint8_t& window)
{
    Message msg;
    window = uint8_t(in.Take(1));
    msg.message = uint32_t(in.Take(4));
    msg.wParam = in.Take(8);
    msg.lParam = int64_t(in.Take(8));
    msg.raw.type = uint32_t(in.Take(4));
    msg.raw.keyboard.vKey = uint16_t(in.Take(2));
    msg.raw.keyboard.message = uint32_t(in.Take(4));
    msg.raw.mouse.buttonFlags = uint16_t(in.Take(2));
    msg.raw.mouse.buttonData = uint16_t(in.Take(2));
    msg.raw.mouse.lastX = int32_t(uint32_t(in.Take(4)));
    msg.raw.mouse.lastY = int32_t(uint32_t(in.Take(4)));
    return msg;
}

void PutPadState(std::vector<uint8_t>& out, const PadState& state)
{
    PutBytes(out, state.packetNumber, 4);
    PutBytes(out, state.buttons, 2);
    PutBytes(out, state.leftTrigger, 1);
    PutBytes(out, state.rightTrigger, 1);
    PutBytes(out, uint16_t(state.thumbLX), 2);
    PutBytes(out, uint16_t(state.thumbLY), 2);
    PutBytes(out, uint16_t(state.thumbRX), 2);
    PutBytes(out, uint16_t(state.thumbRY), 2);
}

PadState TakePadState(FieldReader& in)
{
    PadState state;
    state.packetNumber = uint32_t(in.Take(4));
    state.buttons = uint16_t(in.Take(2));
    state.leftTrigger = uint8_t(in.Take(1));
    state.rightTrigger = uint8_t(in.Take(1));
    state.thumbLX = int16_t(uint16_t(in.Take(2)));
    state.thumbLY = int16_t(uint16_t(in.Take(2)));
    state.thumbRX = int16_t(uint16_t(in.Take(2)));
    state.thumbRY = int16_t(uint16_t(in.Take(2)));
    return state;
}

// One decoded input record.
struct JournalItem {
    uint8_t tag = 0;
    double clock = 0.0;
    Message msg;
    uint32_t internalKind = 0;
    uint32_t padIndex = 0;
    uint32_t padResult = 0;
    PadState pad;
    std::string filePath;
    uint32_t fileError = 0;
    std::string fileReason;
    std::string fileBytes;
};

// Decodes the record at pos (before end) and moves pos past it. False with
// what is wrong when the record is cut off or holds an impossible value.
bool DecodeItem(const uint8_t* data, size_t& pos, size_t end, JournalItem& item, std::string& why)
{
    FieldReader in{data, pos, end};
    item = JournalItem{};
    item.tag = uint8_t(in.Take(1));
    switch (item.tag) {
    case kClockItem: {
        const uint64_t bits = in.Take(8);
        std::memcpy(&item.clock, &bits, sizeof(item.clock));
        if (in.ok && !(item.clock >= 0.0 && item.clock <= kMaxClockReading)) {
            why = "a clock reading that is not a time";
            return false;
        }
        break;
    }
    case kMessageItem: {
        uint8_t window = 0;
        item.msg = TakeMessage(in, window);
        if (in.ok && window > 1) {
            why = "a message for an unknown window";
            return false;
        }
        // Messages from outside are addressed to the main window (or, when
        // injected, to none); a replay addresses its own.
        item.msg.window = window != 0 ? MainPlatformWindow() : nullptr;
        break;
    }
    case kInternalItem:
        item.internalKind = uint32_t(in.Take(4));
        break;
    case kEmptyItem:
        break;
    case kPadItem:
        item.padIndex = uint32_t(in.Take(1));
        item.padResult = uint32_t(in.Take(4));
        if (item.padResult == 0)
            item.pad = TakePadState(in);
        if (in.ok && item.padIndex >= kPadCount) {
            why = "a gamepad read of pad " + std::to_string(item.padIndex);
            return false;
        }
        break;
    case kFileItem:
        item.filePath = in.TakeText(2, kMaxFilePathBytes);
        item.fileError = uint32_t(in.Take(4));
        item.fileReason = in.TakeText(2, kMaxFileReasonBytes);
        item.fileBytes = in.TakeText(4, end - in.pos);
        break;
    default:
        why = "an unknown record kind " + std::to_string(item.tag);
        return false;
    }
    if (!in.ok) {
        why = "a record cut off by the frame's end";
        return false;
    }
    pos = in.pos;
    return true;
}

// What the program or the recording had at one point, for divergence reports.
std::string ItemName(uint8_t tag)
{
    switch (tag) {
    case kClockItem:
        return "a clock reading";
    case kMessageItem:
        return "a message from outside";
    case kInternalItem:
        return "one of the program's own messages";
    case kEmptyItem:
        return "an empty queue";
    case kPadItem:
        return "a gamepad read";
    case kFileItem:
        return "a file read";
    default:
        return "the end of the frame";
    }
}

std::string At(uint64_t offset, uint64_t frame)
{
    return "at byte " + std::to_string(offset) + " in frame " + std::to_string(frame);
}

// ------------------------------------------------------------ reading

// Where a journal's bytes come from: a file read through a window, or bytes
// in memory (tests and fuzzing hand those over whole).
struct JournalSource {
    int fd = -1;                   // the file, or -1 for bytes in memory
    const uint8_t* data = nullptr;  // the bytes in memory: owned, or the caller's during a check
    std::vector<uint8_t> owned;
    uint64_t size = 0;
    std::vector<uint8_t> window;  // file bytes from windowStart on
    uint64_t windowStart = 0;
};

// pread until count bytes are in or the file ends: how many came in; false
// with why when the file cannot be read.
bool ReadFileAt(int fd, uint64_t offset, size_t count, uint8_t* out, size_t& got, std::string& why)
{
    got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, out + got, count - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return true;
}

// Copies count bytes at offset, which the caller has checked lie within the
// source's size. False with why when the file cannot be read there, or has
// become shorter since it was checked.
bool ReadSource(JournalSource& source, uint64_t offset, size_t count, uint8_t* out, std::string& why)
{
    if (count == 0)
        return true;
    if (source.fd < 0) {
        std::memcpy(out, source.data + offset, count);
        return true;
    }
    const char* const shorter = "the file ended early; it changed after it was checked";
    while (count > 0) {
        const uint64_t windowEnd = source.windowStart + source.window.size();
        if (offset >= source.windowStart && offset < windowEnd) {
            const size_t at = size_t(offset - source.windowStart);
            const size_t part = std::min(count, source.window.size() - at);
            std::memcpy(out, source.window.data() + at, part);
            out += part;
            offset += part;
            count -= part;
            continue;
        }
        size_t got = 0;
        if (count >= kReadWindowBytes) {
            if (!ReadFileAt(source.fd, offset, count, out, got, why))
                return false;
            if (got < count)
                why = shorter;
            return got == count;
        }
        source.window.resize(size_t(std::min<uint64_t>(kReadWindowBytes, source.size - offset)));
        source.windowStart = offset;
        const bool read = ReadFileAt(source.fd, offset, source.window.size(), source.window.data(), got, why);
        source.window.resize(read ? got : 0);
        if (!read)
            return false;
        if (got < count) {
            why = shorter;
            return false;
        }
    }
    return true;
}

// One frame record, read and checked. Offsets in bytes are within it.
struct JournalFrame {
    uint64_t offset = 0;  // where the record starts in the journal
    uint64_t next = 0;    // where the record after it starts
    bool hasHash = false;
    bool final = false;
    uint64_t hash = 0;
    std::vector<uint8_t> bytes;  // the whole record: length, flags, hash, input records, checksum
    size_t itemsBegin = 0;       // the input records
    size_t itemsEnd = 0;
};

// Reads the header: settings block and where the first frame starts. False
// with what is wrong.
bool ReadJournalHeader(JournalSource& source, std::vector<uint8_t>& settings, uint64_t& firstFrame,
                       std::string& error)
{
    const uint64_t size = source.size;
    uint8_t fixed[kSettingsOffset] = {};
    std::string why;
    if (!ReadSource(source, 0, size_t(std::min<uint64_t>(size, sizeof fixed)), fixed, why)) {
        error = "cannot be read (" + why + ")";
        return false;
    }
    if (size < sizeof(kMagic) || std::memcmp(fixed, kMagic, sizeof(kMagic)) != 0) {
        error = "not a Vorlandis replay (no replay header at byte 0)";
        return false;
    }
    if (size < kSettingsOffset) {
        error = "truncated at byte " + std::to_string(size) + " (in the header)";
        return false;
    }
    const uint32_t version = GetU32(fixed + kVersionOffset);
    if (version != kFormatVersion) {
        error = "replay format version " + std::to_string(version) + " at byte " +
                std::to_string(kVersionOffset) + "; this build reads version " +
                std::to_string(kFormatVersion);
        return false;
    }
    const uint32_t settingsLength = GetU32(fixed + kSettingsLengthOffset);
    if (settingsLength > kMaxJournalSettingsBytes) {
        error = "corrupted at byte " + std::to_string(kSettingsLengthOffset) + " (a settings block of " +
                std::to_string(settingsLength) + " bytes)";
        return false;
    }
    const size_t headerEnd = kSettingsOffset + settingsLength + 4;
    if (size < headerEnd) {
        error = "truncated at byte " + std::to_string(size) + " (in the header)";
        return false;
    }
    std::vector<uint8_t> header(headerEnd);
    if (!ReadSource(source, 0, headerEnd, header.data(), why)) {
        error = "cannot be read (" + why + ")";
        return false;
    }
    if (Crc32(header.data(), headerEnd - 4) != GetU32(header.data() + headerEnd - 4)) {
        error = "corrupted in bytes 0 to " + std::to_string(headerEnd - 1) +
                " (the header's checksum does not match)";
        return false;
    }
    settings.assign(header.begin() + kSettingsOffset, header.end() - 4);
    firstFrame = headerEnd;
    return true;
}

// Reads and checks frame number (from 1) at offset: its length, checksum,
// flags and every input record; clock is the last reading before it (a
// reading may not go back) and becomes the frame's last. False with what is
// wrong and where.
bool ReadJournalFrame(JournalSource& source, uint64_t offset, uint64_t number, double& clock,
                      JournalFrame& frame, std::string& error)
{
    const uint64_t size = source.size;
    std::string cut = "truncated at byte " + std::to_string(size) + ": frame " + std::to_string(number) +
                      " (from byte " + std::to_string(offset) + ") is cut off, or its length corrupted";
    if (number > 1)
        cut += "; --frames " + std::to_string(number - 1) + " replays the frames before it";
    std::string why;
    uint8_t lengthBytes[4];
    if (size - offset < 4) {
        error = cut;
        return false;
    }
    if (!ReadSource(source, offset, 4, lengthBytes, why)) {
        error = "cannot be read at byte " + std::to_string(offset) + " (" + why + ")";
        return false;
    }
    const uint32_t length = GetU32(lengthBytes);
    if (length > size - offset - 4 || size - offset - 4 - length < 4) {
        error = cut;
        return false;
    }
    frame.offset = offset;
    frame.next = offset + 4 + length + 4;
    frame.bytes.resize(size_t(4) + length + 4);
    if (!ReadSource(source, offset, frame.bytes.size(), frame.bytes.data(), why)) {
        error = "cannot be read at byte " + std::to_string(offset) + " (" + why + ")";
        return false;
    }
    const uint8_t* data = frame.bytes.data();
    const size_t bodyEnd = size_t(4) + length;
    if (Crc32(data, bodyEnd) != GetU32(data + bodyEnd)) {
        error = "corrupted " + At(offset, number) + " (the frame's checksum does not match)";
        return false;
    }
    FieldReader in{data, 4, bodyEnd};
    const uint8_t flags = uint8_t(in.Take(1));
    frame.hasHash = (flags & kFrameHasHash) != 0;
    frame.final = (flags & kFrameFinal) != 0;
    frame.hash = frame.hasHash ? in.Take(8) : 0;
    if (!in.ok || (flags & ~(kFrameHasHash | kFrameFinal)) != 0) {
        error = "corrupted " + At(offset, number) + " (the frame's flags)";
        return false;
    }
    frame.itemsBegin = in.pos;
    frame.itemsEnd = bodyEnd;
    for (size_t pos = frame.itemsBegin; pos < bodyEnd;) {
        const uint64_t itemOffset = offset + pos;
        JournalItem item;
        if (!DecodeItem(data, pos, bodyEnd, item, why)) {
            error = "corrupted " + At(itemOffset, number) + " (" + why + ")";
            return false;
        }
        if (item.tag == kClockItem) {
            if (item.clock < clock) {
                error = "corrupted " + At(itemOffset, number) + " (the clock goes back)";
                return false;
            }
            clock = item.clock;
        }
    }
    return true;
}

// Checks a whole journal (see CheckJournalBytes): its settings block and how
// many frames a replay runs; with spans, where each frame lies.
bool CheckJournal(JournalSource& source, uint64_t frameLimit, JournalSummary& summary,
                  std::vector<JournalFrameSpan>* spans, std::string& error)
{
    summary = JournalSummary{};
    if (spans != nullptr)
        spans->clear();
    uint64_t offset = 0;
    if (!ReadJournalHeader(source, summary.settings, offset, error))
        return false;
    summary.firstFrame = offset;
    const uint64_t size = source.size;
    double clock = 0.0;
    JournalFrame frame;
    bool final = false;
    while (offset < size && (frameLimit == 0 || summary.frames < frameLimit)) {
        const uint64_t number = summary.frames + 1;
        if (!ReadJournalFrame(source, offset, number, clock, frame, error))
            return false;
        summary.frames = number;
        if (spans != nullptr)
            spans->push_back(JournalFrameSpan{frame.offset, frame.offset + frame.itemsBegin,
                                              frame.offset + frame.itemsEnd, frame.hasHash, frame.final,
                                              frame.hash});
        offset = frame.next;
        final = frame.final;
        if (final && offset < size && (frameLimit == 0 || summary.frames < frameLimit)) {
            error = "corrupted at byte " + std::to_string(offset) + " (data after the final frame " +
                    std::to_string(number) + ")";
            return false;
        }
        if (final)
            break;
    }
    if (summary.frames == 0) {
        error = "truncated at byte " + std::to_string(size) + " (no frames after the header)";
        return false;
    }
    const bool limitReached = frameLimit != 0 && summary.frames >= frameLimit;
    if (!limitReached && !final) {
        const std::string whole = std::to_string(summary.frames);
        error = "truncated at byte " + std::to_string(size) + " after frame " + whole +
                " (the run's final frame is missing; --frames " + whole + " replays what is there)";
        return false;
    }
    return true;
}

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
    size_t peekedNext = 0;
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
};

ReplayState replay;
RecordState recording;
JournalPadReader padReader = ReadGamepadState;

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

// ------------------------------------------------------------ checking bytes

bool CheckJournalBytes(const uint8_t* data, size_t size, uint64_t frameLimit, JournalSummary& summary,
                       std::string& error, std::vector<JournalFrameSpan>* spans)
{
    JournalSource source;
    source.data = data;
    source.size = size;
    return CheckJournal(source, frameLimit, summary, spans, error);
}

void SealJournalChecksums(std::vector<uint8_t>& bytes)
{
    const size_t size = bytes.size();
    if (size < kSettingsOffset)
        return;
    const uint32_t settingsLength = GetU32(bytes.data() + kSettingsLengthOffset);
    if (settingsLength > size - kSettingsOffset || size - kSettingsOffset - settingsLength < 4)
        return;
    size_t offset = kSettingsOffset + settingsLength;
    const uint32_t headerCrc = Crc32(bytes.data(), offset);
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(headerCrc >> (8 * i));
    offset += 4;
    while (size - offset >= 8) {
        const uint32_t length = GetU32(bytes.data() + offset);
        if (length > size - offset - 8)
            return;
        const uint32_t crc = Crc32(bytes.data() + offset, 4 + size_t(length));
        const size_t at = offset + 4 + length;
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(crc >> (8 * i));
        offset = at + 4;
    }
}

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
    if (fstat(source.fd, &status) != 0 || uint64_t(status.st_size) > kMaxFileBytes) {
        error = path + ": more than " + std::to_string(kMaxFileBytes) + " bytes; a replay holds at most that";
        close(source.fd);
        return false;
    }
    source.size = uint64_t(status.st_size);
    return StartReplay(path, std::move(source), frameLimit, error);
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
    std::vector<uint8_t> header(std::begin(kMagic), std::end(kMagic));
    PutBytes(header, kFormatVersion, 4);
    const size_t length =
        settings.size() < kMaxJournalSettingsBytes ? settings.size() : kMaxJournalSettingsBytes;
    PutBytes(header, length, 4);
    header.insert(header.end(), settings.begin(), settings.begin() + std::ptrdiff_t(length));
    PutBytes(header, Crc32(header.data(), header.size()), 4);
    recording.headerWritten = true;
    WriteRecord(header);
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
        PutBytes(recording.items, bits, 8);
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
        PutBytes(recording.items, uint8_t(userIndex), 1);
        PutBytes(recording.items, result, 4);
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
        PutBytes(recording.items, result.error, 4);
        PutText(recording.items, result.reason.substr(0, kMaxFileReasonBytes), 2);
        PutText(recording.items, bytes, 4);
    }
    return result;
}

ReplayDelivery PeekReplayDelivery(Message* external, uint32_t* internalKind)
{
    if (replay.divergedFrame != 0)
        return ReplayDelivery::Diverged;
    JournalItem item;
    size_t next = 0;
    if (!PeekItem(item, next))
        item.tag = 0;
    replay.peekedNext = next;
    switch (item.tag) {
    case kMessageItem:
        *external = item.msg;
        return ReplayDelivery::External;
    case kInternalItem:
        *internalKind = item.internalKind;
        return ReplayDelivery::Internal;
    case kEmptyItem:
        return ReplayDelivery::Empty;
    default:
        MarkReplayDiverged("the program read the message queue where the recording has " +
                           ItemName(item.tag));
        return ReplayDelivery::Diverged;
    }
}

void UseReplayDelivery()
{
    replay.cursor = replay.peekedNext;
}

void MarkReplayDiverged(const std::string& reason)
{
    if (replay.divergedFrame != 0)
        return;
    replay.divergedFrame = replay.frame + 1;
    replay.divergence = reason;
}

void RecordQueueRead(bool found, bool removed, bool external, const Message& msg)
{
    if (!recording.active)
        return;
    if (!found) {
        recording.items.push_back(kEmptyItem);
    } else if (removed && external) {
        recording.items.push_back(kMessageItem);
        PutMessage(recording.items, msg);
    } else if (removed) {
        recording.items.push_back(kInternalItem);
        PutBytes(recording.items, msg.message, 4);
    }
}

void NoteReplayWindowClosed()
{
    replay.windowClosed = true;
}

// ------------------------------------------------------------ frame ends

ReplayProgress EndReplayFrame(bool programQuit, WorldHashFunction worldHash)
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
    if (frame.hasHash) {
        const uint64_t hash = worldHash();
        if (hash != frame.hash) {
            char text[96];
            std::snprintf(text, sizeof(text),
                          "world-state hash %016" PRIx64 " where the recording has %016" PRIx64, hash,
                          frame.hash);
            MarkReplayDiverged(text);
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

void EndRecordedFrame(bool final, WorldHashFunction worldHash)
{
    if (!recording.active || !recording.headerWritten) {
        recording.items.clear();
        return;
    }
    const uint64_t number = recording.frames + 1;
    const bool hasHash = final || number % kJournalHashInterval == 0;
    std::vector<uint8_t>& record = recording.record;
    record.clear();
    PutBytes(record, 0, 4);  // the length, filled in below
    record.push_back(uint8_t((hasHash ? kFrameHasHash : 0) | (final ? kFrameFinal : 0)));
    if (hasHash)
        PutBytes(record, worldHash(), 8);
    record.insert(record.end(), recording.items.begin(), recording.items.end());
    recording.items.clear();
    const uint32_t length = uint32_t(record.size() - 4);
    for (int i = 0; i < 4; ++i)
        record[size_t(i)] = uint8_t(length >> (8 * i));
    PutBytes(record, Crc32(record.data(), record.size()), 4);
    if (!WriteRecord(record))
        return;
    recording.frames = number;
    if (!recording.besidePath.empty() && !PublishRecording())
        return;
    if (final) {
        close(recording.fd);
        recording.fd = -1;
        recording.active = false;
    }
}
