// The journal's bytes: encoding and decoding the records, and reading and
// checking a journal from a file (through a read window) or from memory.
#include "platform/journal_format.h"

#include "core/byte_codec.h"
#include "platform/window_record.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

// A file is read through a window of this many bytes; a larger frame is read
// straight into its own buffer.
constexpr size_t kReadWindowBytes = size_t(1) << 20;

// Builds the 256-entry remainder table for a least-significant-bit-first CRC: each index is
// shifted right through its eight bits, folding in the polynomial whenever the bit shifted out is
// set.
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

// Reads fixed-size fields from [pos, end); ok turns false (and every later
// read gives 0) once a field would pass end.
struct FieldReader {
    // Borrowed bytes: the reader copies nothing until TakeText, and pos only moves forward toward
    // end.
    const uint8_t* data;
    size_t pos;
    size_t end;
    // Once false it stays false, so a run of Take calls can be checked once at the end instead of
    // after each field.
    bool ok = true;

    uint64_t Take(int count)
    {
        // Comparing what is left with count, rather than pos + count with end, cannot overflow
        // while pos stays at or below end.
        if (!ok || end - pos < size_t(count)) {
            ok = false;
            return 0;
        }
        const uint64_t value = GetLittleEndian(data + pos, count);
        pos += size_t(count);
        return value;
    }

    // A length of lengthBytes, then that many bytes, at most maxCount.
    std::string TakeText(int lengthBytes, size_t maxCount)
    {
        // A failed length read has already cleared ok, so the checks below reject it before any
        // bytes are copied.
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

// Writes exactly the fields TakeMessage reads, in the same order, 45 bytes in all
// (kEncodedMessageBytes). Any non-null window becomes 1. Signed values go through unsigned casts
// so their two's-complement bits are stored as they are.
void PutMessage(std::vector<uint8_t>& out, const Message& msg)
{
    PutLittleEndian(out, msg.window != nullptr ? 1 : 0, 1);
    PutLittleEndian(out, msg.message, 4);
    PutLittleEndian(out, msg.wParam, 8);
    PutLittleEndian(out, uint64_t(msg.lParam), 8);
    PutLittleEndian(out, msg.raw.type, 4);
    PutLittleEndian(out, msg.raw.keyboard.vKey, 2);
    PutLittleEndian(out, msg.raw.keyboard.scanCode, 2);
    PutLittleEndian(out, msg.raw.keyboard.message, 4);
    PutLittleEndian(out, msg.raw.mouse.buttonFlags, 2);
    PutLittleEndian(out, msg.raw.mouse.buttonData, 2);
    PutLittleEndian(out, uint32_t(msg.raw.mouse.lastX), 4);
    PutLittleEndian(out, uint32_t(msg.raw.mouse.lastY), 4);
}

// window is 0 or 1: no window, or the main window, as the replay has it.
Message TakeMessage(FieldReader& in, uint8_t& window)
{
    // A field past the end reads as 0 and leaves in.ok false; the caller checks in.ok before
    // trusting msg or window.
    Message msg;
    window = uint8_t(in.Take(1));
    msg.message = uint32_t(in.Take(4));
    msg.wParam = in.Take(8);
    msg.lParam = int64_t(in.Take(8));
    msg.raw.type = uint32_t(in.Take(4));
    msg.raw.keyboard.vKey = uint16_t(in.Take(2));
    msg.raw.keyboard.scanCode = uint16_t(in.Take(2));
    msg.raw.keyboard.message = uint32_t(in.Take(4));
    msg.raw.mouse.buttonFlags = uint16_t(in.Take(2));
    msg.raw.mouse.buttonData = uint16_t(in.Take(2));
    // Casting back through int32_t restores the sign: 0xFFFFFFFF read back becomes -1.
    msg.raw.mouse.lastX = int32_t(uint32_t(in.Take(4)));
    msg.raw.mouse.lastY = int32_t(uint32_t(in.Take(4)));
    return msg;
}

// Reads the 16 bytes PutPadState writes, in its order.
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

// For example At(1234, 5) gives "at byte 1234 in frame 5".
std::string At(uint64_t offset, uint64_t frame)
{
    return "at byte " + std::to_string(offset) + " in frame " + std::to_string(frame);
}

// pread until count bytes are in or the file ends: how many came in; false
// with why when the file cannot be read.
bool ReadFileAt(int fd, uint64_t offset, size_t count, uint8_t* out, size_t& got, std::string& why)
{
    // pread may return fewer bytes than asked, so it is called again for the rest. An interrupted
    // call is retried. End of file returns true with got below count, leaving the caller to decide
    // whether that is an error.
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
    // Nothing to copy, so neither the memory nor the window is touched.
    if (count == 0)
        return true;
    // Bytes in memory are copied directly; the caller's range check is all that bounds this copy.
    if (source.fd < 0) {
        std::memcpy(out, source.data + offset, count);
        return true;
    }
    const char* const shorter = "the file ended early; it changed after it was checked";
    // Each pass serves what the current window covers, then either reads a large request straight
    // into out or refills the window starting at offset. With a 1 MiB window at 0, 30 bytes at 1
    // MiB - 10 take 10 bytes from the window, and the other 20 come from a new window starting at
    // 1 MiB.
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
        // A request of a window or more bypasses the window and leaves it as it was.
        if (count >= kReadWindowBytes) {
            if (!ReadFileAt(source.fd, offset, count, out, got, why))
                return false;
            if (got < count)
                why = shorter;
            return got == count;
        }
        // The window holds up to 1 MiB but never runs past source.size; offset lies below size
        // because the caller checked the range.
        source.window.resize(size_t(std::min<uint64_t>(kReadWindowBytes, source.size - offset)));
        source.windowStart = offset;
        const bool read = ReadFileAt(source.fd, offset, source.window.size(), source.window.data(), got, why);
        // After a failed read the window is emptied, so its new windowStart can match no later
        // offset.
        source.window.resize(read ? got : 0);
        if (!read)
            return false;
        // count is below the window size asked for here, so a shorter read means the file holds
        // fewer bytes than source.size says.
        if (got < count) {
            why = shorter;
            return false;
        }
    }
    return true;
}

}  // namespace

// The table is built once, on the first call. The CRC starts at all ones and is inverted at the
// end, with one table lookup per byte; empty input gives 0.
uint32_t Crc32(const uint8_t* data, size_t size)
{
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The folders above differ from one machine and user to the next (an
// installed game reads from the home folder), so a replay elsewhere still
// meets the same file, and no home folder goes into a file that may be
// passed on.
std::string FileKey(const std::string& path)
{
    // "/home/u/game/saves/base.json" gives "saves/base.json". A path with no slash, one that
    // starts with its only slash ("/base.json"), or one with a single slash ("saves/base.json") is
    // returned whole. The last == 0 test also keeps last - 1 from wrapping.
    const size_t last = path.find_last_of('/');
    if (last == std::string::npos || last == 0)
        return path;
    const size_t before = path.find_last_of('/', last - 1);
    return before == std::string::npos ? path : path.substr(before + 1);
}

// The text is written whole; TakeText rejects a length above the reader's limit (kMaxFilePathBytes
// for a path), so the writer has to keep to it.
void PutText(std::vector<uint8_t>& out, const std::string& text, int lengthBytes)
{
    PutLittleEndian(out, text.size(), lengthBytes);
    out.insert(out.end(), text.begin(), text.end());
}

// Writes no tag byte: DecodeItem reads the tag before this u32 count, and it rejects more than
// kMaxFrameEvents events.
void PutEvents(std::vector<uint8_t>& out, const std::vector<Message>& events)
{
    PutLittleEndian(out, events.size(), 4);
    for (const Message& msg : events)
        PutMessage(out, msg);
}

// 16 bytes, in the order TakePadState reads them; the thumb axes go through uint16_t to keep their
// sign bits.
void PutPadState(std::vector<uint8_t>& out, const PadState& state)
{
    PutLittleEndian(out, state.packetNumber, 4);
    PutLittleEndian(out, state.buttons, 2);
    PutLittleEndian(out, state.leftTrigger, 1);
    PutLittleEndian(out, state.rightTrigger, 1);
    PutLittleEndian(out, uint16_t(state.thumbLX), 2);
    PutLittleEndian(out, uint16_t(state.thumbLY), 2);
    PutLittleEndian(out, uint16_t(state.thumbRX), 2);
    PutLittleEndian(out, uint16_t(state.thumbRY), 2);
}

// item is reset so fields from an earlier record never carry over. The reader works on a copy of
// pos, and pos is written back only on success, so after a failure it still points at the bad
// record.
bool DecodeItem(const uint8_t* data, size_t& pos, size_t end, JournalItem& item, std::string& why)
{
    FieldReader in{data, pos, end};
    item = JournalItem{};
    item.tag = uint8_t(in.Take(1));
    switch (item.tag) {
    case kClockItem: {
        // The clock is stored as the raw bits of the double. The range test is written negated so
        // that NaN, for which every comparison is false, fails it too.
        const uint64_t bits = in.Take(8);
        std::memcpy(&item.clock, &bits, sizeof(item.clock));
        if (in.ok && !(item.clock >= 0.0 && item.clock <= kMaxJournalClock)) {
            why = "a clock reading that is not a time";
            return false;
        }
        break;
    }
    case kEventsItem: {
        const uint64_t count = in.Take(4);
        // Checked against what is left before anything is reserved.
        if (in.ok && (count > kMaxFrameEvents || count * kEncodedMessageBytes > end - in.pos)) {
            why = "a count of " + std::to_string(count) + " events the frame cannot hold";
            return false;
        }
        item.events.reserve(size_t(count));
        // Decoding stops once a message is cut off; the check after the switch reports it.
        for (uint64_t i = 0; i < count && in.ok; ++i) {
            uint8_t window = 0;
            Message msg = TakeMessage(in, window);
            if (in.ok && window > 1) {
                why = "an event for an unknown window";
                return false;
            }
            // Events are addressed to the main window (or, when injected,
            // to none); a replay addresses its own.
            msg.window = window != 0 ? MainPlatformWindow() : nullptr;
            item.events.push_back(msg);
        }
        break;
    }
    case kPadItem:
        item.padIndex = uint32_t(in.Take(1));
        item.padResult = uint32_t(in.Take(4));
        // The pad state follows only a zero result; any other result carries no state.
        if (item.padResult == 0)
            item.pad = TakePadState(in);
        // Checked only when the read succeeded, so a cut-off record is reported as cut off. Index
        // 4 fails with kJournalPadCount at 4.
        if (in.ok && item.padIndex >= kJournalPadCount) {
            why = "a gamepad read of pad " + std::to_string(item.padIndex);
            return false;
        }
        break;
    case kFileItem:
        item.filePath = in.TakeText(2, kMaxFilePathBytes);
        item.fileError = uint32_t(in.Take(4));
        item.fileReason = in.TakeText(2, kMaxFileReasonBytes);
        // The file's contents are bounded only by what is left of the frame.
        item.fileBytes = in.TakeText(4, end - in.pos);
        break;
    // Tag 0 lands here too; it never appears inside a frame.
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

// Tag 0 and any unknown tag both name the end of the frame.
std::string ItemName(uint8_t tag)
{
    switch (tag) {
    case kClockItem:
        return "a clock reading";
    case kEventsItem:
        return "a frame's events";
    case kPadItem:
        return "a gamepad read";
    case kFileItem:
        return "a file read";
    default:
        return "the end of the frame";
    }
}

// Reads in two passes: first the fixed 16 bytes, to learn the settings length, then the whole
// header, so its checksum can be checked. With 100 settings bytes, headerEnd is 16 + 100 + 4 =
// 120: the CRC over bytes 0 to 115 must equal the u32 at 116, and the first frame starts at 120.
bool ReadJournalHeader(JournalSource& source, std::vector<uint8_t>& settings, uint64_t& firstFrame,
                       std::string& error)
{
    const uint64_t size = source.size;
    uint8_t fixed[kJournalSettingsOffset] = {};
    std::string why;
    // Reading at most size bytes into the zero-filled buffer lets a short file still reach the
    // magic test. A file shorter than the magic is reported as not a replay, not as a read error.
    if (!ReadSource(source, 0, size_t(std::min<uint64_t>(size, sizeof fixed)), fixed, why)) {
        error = "cannot be read (" + why + ")";
        return false;
    }
    if (size < sizeof(kJournalMagic) || std::memcmp(fixed, kJournalMagic, sizeof(kJournalMagic)) != 0) {
        error = "not a Vorlandis replay (no replay header at byte 0)";
        return false;
    }
    if (size < kJournalSettingsOffset) {
        error = "truncated at byte " + std::to_string(size) + " (in the header)";
        return false;
    }
    const uint32_t version = GetU32(fixed + kJournalVersionOffset);
    if (version != kJournalFormatVersion) {
        error = "replay format version " + std::to_string(version) + " at byte " +
                std::to_string(kJournalVersionOffset) + "; this build reads version " +
                std::to_string(kJournalFormatVersion);
        return false;
    }
    const uint32_t settingsLength = GetU32(fixed + kJournalSettingsLengthOffset);
    // Bounded before headerEnd is computed and the header buffer allocated.
    if (settingsLength > kMaxJournalSettingsBytes) {
        error = "corrupted at byte " + std::to_string(kJournalSettingsLengthOffset) + " (a settings block of " +
                std::to_string(settingsLength) + " bytes)";
        return false;
    }
    const size_t headerEnd = kJournalSettingsOffset + settingsLength + 4;
    if (size < headerEnd) {
        error = "truncated at byte " + std::to_string(size) + " (in the header)";
        return false;
    }
    // The header is read again from byte 0 because the checksum covers the magic and version as
    // well.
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
    settings.assign(header.begin() + kJournalSettingsOffset, header.end() - 4);
    firstFrame = headerEnd;
    return true;
}

// A frame is a u32 length L, L body bytes (flags, optional state, input records), then a u32 CRC
// over the length field and body. At offset 120 with L = 50, the body is bytes 124 to 173, the CRC
// bytes 174 to 177, and next is 178.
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
    // The caller keeps offset at or below size, so this subtraction does not wrap.
    if (size - offset < 4) {
        error = cut;
        return false;
    }
    if (!ReadSource(source, offset, 4, lengthBytes, why)) {
        error = "cannot be read at byte " + std::to_string(offset) + " (" + why + ")";
        return false;
    }
    const uint32_t length = GetU32(lengthBytes);
    // Written as subtractions so that offset + 4 + length cannot overflow: the body has to fit,
    // and 4 checksum bytes have to follow it.
    if (length > size - offset - 4 || size - offset - 4 - length < 4) {
        error = cut;
        return false;
    }
    frame.offset = offset;
    frame.next = offset + 4 + length + 4;
    // frame is reused across calls, so bytes keeps its allocation from one frame to the next.
    frame.bytes.resize(size_t(4) + length + 4);
    if (!ReadSource(source, offset, frame.bytes.size(), frame.bytes.data(), why)) {
        error = "cannot be read at byte " + std::to_string(offset) + " (" + why + ")";
        return false;
    }
    const uint8_t* data = frame.bytes.data();
    const size_t bodyEnd = size_t(4) + length;
    // Because the length field is inside the checksum, a damaged length that still fits the file
    // is caught here.
    if (Crc32(data, bodyEnd) != GetU32(data + bodyEnd)) {
        error = "corrupted " + At(offset, number) + " (the frame's checksum does not match)";
        return false;
    }
    FieldReader in{data, 4, bodyEnd};
    const uint8_t flags = uint8_t(in.Take(1));
    frame.hasState = (flags & kFrameHasState) != 0;
    frame.final = (flags & kFrameFinal) != 0;
    frame.hash = 0;
    frame.digest.clear();
    if (frame.hasState) {
        frame.hash = in.Take(8);
        const std::string digest = in.TakeText(4, kMaxStateDigestBytes);
        frame.digest.assign(digest.begin(), digest.end());
    }
    // Unknown flag bits are rejected along with a state block cut off or with a digest over
    // kMaxStateDigestBytes.
    if (!in.ok || (flags & ~(kFrameHasState | kFrameFinal)) != 0) {
        error = "corrupted " + At(offset, number) + " (the frame's flags or state)";
        return false;
    }
    frame.itemsBegin = in.pos;
    frame.itemsEnd = bodyEnd;
    JournalItem item;
    // Every record is decoded only to check it; apart from clock readings the decoded item is
    // dropped. DecodeItem never moves pos past bodyEnd, so the loop ends exactly there.
    for (size_t pos = frame.itemsBegin; pos < bodyEnd;) {
        const uint64_t itemOffset = offset + pos;
        if (!DecodeItem(data, pos, bodyEnd, item, why)) {
            error = "corrupted " + At(itemOffset, number) + " (" + why + ")";
            return false;
        }
        if (item.tag == kClockItem) {
            // Equal readings are allowed. clock carries over from frame to frame, so the order is
            // checked across the whole journal.
            if (item.clock < clock) {
                error = "corrupted " + At(itemOffset, number) + " (the clock goes back)";
                return false;
            }
            clock = item.clock;
        }
    }
    return true;
}

// The header comes first, then frames in order, each starting at the previous frame's next.
// Checking stops at a final frame, at the end of the file, or at frameLimit frames (0 means no
// limit). It succeeds only with at least one frame and either a final frame or the limit reached.
bool CheckJournal(JournalSource& source, uint64_t frameLimit, JournalSummary& summary,
                  std::vector<JournalFrameSpan>* spans, std::string& error)
{
    summary = JournalSummary{};
    // On failure spans holds the frames checked before the bad one.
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
        if (spans != nullptr) {
            // The digest ends where the input records begin.
            const uint64_t itemsBegin = frame.offset + frame.itemsBegin;
            spans->push_back(JournalFrameSpan{frame.offset, itemsBegin, frame.offset + frame.itemsEnd,
                                              frame.hasState, frame.final, frame.hash,
                                              itemsBegin - frame.digest.size(), itemsBegin});
        }
        offset = frame.next;
        final = frame.final;
        // Bytes after the final frame are an error only while the limit allows another frame; past
        // the limit they are never looked at.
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
    // Reaching the limit counts as complete without a final frame, which is how --frames replays a
    // cut-off journal.
    const bool limitReached = frameLimit != 0 && summary.frames >= frameLimit;
    if (!limitReached && !final) {
        const std::string whole = std::to_string(summary.frames);
        error = "truncated at byte " + std::to_string(size) + " after frame " + whole +
                " (the run's final frame is missing; --frames " + whole + " replays what is there)";
        return false;
    }
    return true;
}

std::vector<uint8_t> JournalHeader(const std::vector<uint8_t>& settings)
{
    std::vector<uint8_t> header(std::begin(kJournalMagic), std::end(kJournalMagic));
    PutLittleEndian(header, kJournalFormatVersion, 4);
    // Settings longer than the cap are cut to it, and the length written matches what is written,
    // so ReadJournalHeader accepts the result.
    const size_t length = std::min(settings.size(), kMaxJournalSettingsBytes);
    PutLittleEndian(header, length, 4);
    header.insert(header.end(), settings.begin(), settings.begin() + std::ptrdiff_t(length));
    // The checksum covers the magic, version, length and settings, as ReadJournalHeader checks.
    PutLittleEndian(header, Crc32(header.data(), header.size()), 4);
    return header;
}

void MakeFrameRecord(std::vector<uint8_t>& record, bool final, const JournalState* state,
                     const std::vector<uint8_t>& items)
{
    record.clear();
    // The placeholder keeps the layout in place until the total is known.
    PutLittleEndian(record, 0, 4);  // the length, filled in below
    record.push_back(uint8_t((state != nullptr ? kFrameHasState : 0) | (final ? kFrameFinal : 0)));
    if (state != nullptr) {
        PutLittleEndian(record, state->hash, 8);
        // The digest is cut to the reader's cap, and its written length matches, so the frame
        // still decodes.
        const size_t digestBytes = std::min(state->digest.size(), kMaxStateDigestBytes);
        PutLittleEndian(record, digestBytes, 4);
        record.insert(record.end(), state->digest.begin(), state->digest.begin() + std::ptrdiff_t(digestBytes));
    }
    record.insert(record.end(), items.begin(), items.end());
    // The length counts the bytes after the length field and before the checksum. With no state
    // and 20 bytes of records, the record is 25 bytes, the length 21, and the checksum over those
    // 25 bytes brings it to 29.
    SetLittleEndian(record, 0, record.size() - 4, 4);
    PutLittleEndian(record, Crc32(record.data(), record.size()), 4);
}

// ------------------------------------------------------------ public checks

bool CheckJournalBytes(const uint8_t* data, size_t size, uint64_t frameLimit, JournalSummary& summary,
                       std::string& error, std::vector<JournalFrameSpan>* spans)
{
    // fd stays -1, so ReadSource copies straight from data; the caller's bytes have to outlive the
    // call.
    JournalSource source;
    source.data = data;
    source.size = size;
    return CheckJournal(source, frameLimit, summary, spans, error);
}

// Rewrites the header and frame checksums in place so they match the bytes as they now stand,
// walking the same layout as the readers. It checks neither magic nor version and stops quietly at
// the first length that does not fit.
void SealJournalChecksums(std::vector<uint8_t>& bytes)
{
    const size_t size = bytes.size();
    if (size < kJournalSettingsOffset)
        return;
    const uint32_t settingsLength = GetU32(bytes.data() + kJournalSettingsLengthOffset);
    // 4 bytes must follow the settings for the header checksum.
    if (settingsLength > size - kJournalSettingsOffset || size - kJournalSettingsOffset - settingsLength < 4)
        return;
    size_t offset = kJournalSettingsOffset + settingsLength;
    SetLittleEndian(bytes, offset, Crc32(bytes.data(), offset), 4);
    offset += 4;
    // 8 bytes are the length field and checksum of a frame with an empty body; fewer remaining
    // bytes end the walk.
    while (size - offset >= 8) {
        const uint32_t length = GetU32(bytes.data() + offset);
        if (length > size - offset - 8)
            return;
        const size_t at = offset + 4 + length;
        // Covers the length field and body, as ReadJournalFrame checks.
        SetLittleEndian(bytes, at, Crc32(bytes.data() + offset, 4 + size_t(length)), 4);
        offset = at + 4;
    }
}
