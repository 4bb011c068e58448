// The journal's bytes, for the journal alone (journal.cpp) and its checks:
// the layout, the records of one frame, and reading and checking a whole
// journal from a file or from memory. Recording and replaying live in
// journal.cpp. Nothing here keeps state.
//
// A journal is a header (magic, format version, settings block, checksum)
// followed by one record per frame: its length, flags, the world's state
// when stored (hash and digest), the frame's input records in the order the
// program used them, and a checksum. All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gamepad_reader.h"
#include "platform/journal.h"
#include "platform/messages.h"

constexpr uint8_t kJournalMagic[8] = {'V', 'L', 'R', 'E', 'P', 'L', 'A', 'Y'};
// Version 1 recorded every read of the message queue; version 2 records the
// events each frame took in, once.
constexpr uint32_t kJournalFormatVersion = 2;
constexpr size_t kJournalVersionOffset = 8;
constexpr size_t kJournalSettingsLengthOffset = 12;
constexpr size_t kJournalSettingsOffset = 16;
// Largest journal a replay reads and a recording writes, bytes.
constexpr uint64_t kMaxJournalBytes = uint64_t(1) << 30;
constexpr uint32_t kJournalPadCount = 4;
// No run lasts longer (about 31 years of milliseconds).
constexpr double kMaxJournalClock = 1e12;

// Input records, each a tag byte and its fields.
constexpr uint8_t kClockItem = 'C';  // f64 reading
// The events a frame took in: u32 count, then each message: a byte for its
// window (1: the main window, 0: none), its kind, wParam, lParam and
// raw-input fields.
constexpr uint8_t kEventsItem = 'V';
constexpr uint8_t kPadItem = 'P';  // u8 index, u32 result, state when result is 0
// A whole file the program read: u16 length and the file's key (its path's
// last two parts), u32 result, u16 length and the reason, u32 length and the
// bytes.
constexpr uint8_t kFileItem = 'F';
constexpr size_t kMaxFilePathBytes = 4096;
constexpr size_t kMaxFileReasonBytes = 1024;
// Events one frame may hold: far more than any input device delivers.
constexpr uint32_t kMaxFrameEvents = 1u << 16;
constexpr size_t kEncodedMessageBytes = 1 + 4 + 8 + 8 + 4 + 2 + 2 + 4 + 2 + 2 + 4 + 4;

// Frame flags.
constexpr uint8_t kFrameHasState = 1;  // hash and digest follow the flags
constexpr uint8_t kFrameFinal = 2;
// Largest state digest a frame holds, bytes.
constexpr size_t kMaxStateDigestBytes = size_t(1) << 20;

// CRC-32 (the zlib polynomial).
uint32_t Crc32(const uint8_t* data, size_t size);

// What a recording keeps of a path the program read: its last two parts
// ("saves/base.json").
std::string FileKey(const std::string& path);

void PutText(std::vector<uint8_t>& out, const std::string& text, int lengthBytes);
void PutEvents(std::vector<uint8_t>& out, const std::vector<Message>& events);
void PutPadState(std::vector<uint8_t>& out, const PadState& state);

// One decoded input record.
struct JournalItem {
    uint8_t tag = 0;
    double clock = 0.0;
    std::vector<Message> events;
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
bool DecodeItem(const uint8_t* data, size_t& pos, size_t end, JournalItem& item, std::string& why);

// What the program or the recording had at one point, for divergence
// reports; tag 0 is the end of the frame.
std::string ItemName(uint8_t tag);

// Where a journal's bytes come from: a file read through a window, or bytes
// in memory (tests and fuzzing hand those over whole).
struct JournalSource {
    int fd = -1;                    // the file, or -1 for bytes in memory
    const uint8_t* data = nullptr;  // the bytes in memory: owned, or the caller's during a check
    std::vector<uint8_t> owned;
    uint64_t size = 0;
    std::vector<uint8_t> window;  // file bytes from windowStart on
    uint64_t windowStart = 0;
};

// One frame record, read and checked. Offsets in bytes are within it.
struct JournalFrame {
    uint64_t offset = 0;  // where the record starts in the journal
    uint64_t next = 0;    // where the record after it starts
    bool hasState = false;
    bool final = false;
    uint64_t hash = 0;
    std::vector<uint8_t> digest;
    std::vector<uint8_t> bytes;  // the whole record: length, flags, state, input records, checksum
    size_t itemsBegin = 0;       // the input records
    size_t itemsEnd = 0;
};

// Reads the header: settings block and where the first frame starts. False
// with what is wrong.
bool ReadJournalHeader(JournalSource& source, std::vector<uint8_t>& settings, uint64_t& firstFrame,
                       std::string& error);

// Reads and checks frame number (from 1) at offset: its length, checksum,
// flags, state and every input record; clock is the last reading before it
// (a reading may not go back) and becomes the frame's last. False with what
// is wrong and where.
bool ReadJournalFrame(JournalSource& source, uint64_t offset, uint64_t number, double& clock,
                      JournalFrame& frame, std::string& error);

// Checks a whole journal (see CheckJournalBytes): its settings block and how
// many frames a replay runs; with spans, where each frame lies.
bool CheckJournal(JournalSource& source, uint64_t frameLimit, JournalSummary& summary,
                  std::vector<JournalFrameSpan>* spans, std::string& error);

// The header bytes of a journal with this settings block (at most
// kMaxJournalSettingsBytes of it), checksum included.
std::vector<uint8_t> JournalHeader(const std::vector<uint8_t>& settings);

// One frame record: length, flags, the state when given, the input records,
// checksum.
void MakeFrameRecord(std::vector<uint8_t>& record, bool final, const JournalState* state,
                     const std::vector<uint8_t>& items);
