/*
 * Reads config.ini into a Settings through one table that names each key's section, kind, default,
 * field and flags. LoadSettings reads the first ten display keys by hand, derives the window
 * rectangle, aspect ratio and screen extents, and then runs ReadSetting over the remaining rows.
 * It then hands the same parsed file to ReportUnusableSettings, which re-parses each value to name
 * on standard error what was stored differently from how it was written. EncodeRecordedSettings,
 * DecodeRecordedSettings and RecordedSettingChanges walk the table's recorded rows, the first two
 * in the same kind-then-table order, so adding or reordering a recorded row changes the byte
 * layout of a recording.
 */
#include "core/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string_view>

#include "core/byte_codec.h"
#include "core/ini_reader.h"
#include "core/log.h"
#include "platform/messages.h"
#include "platform/system.h"

namespace {

// The kind picks which member pointer of a SettingEntry is used; KeyCode shares intField with
// Int32 but is parsed, reported and recorded differently.
enum class SettingKind { Bool, Uint8, Int32, Float, KeyCode };

// One row of the table: exactly one of the four member pointers is set, the one matching kind, and
// the three flags start false until a wrapper below sets them.
struct SettingEntry {
    const char* section;
    const char* key;
    SettingKind kind;
    int32_t defaultValue;     // Bool, Uint8, Int32
    const char* defaultText;  // Float, KeyCode: read as text like the value
    bool Settings::*boolField;
    uint8_t Settings::*byteField;
    int32_t Settings::*intField;
    float Settings::*floatField;
    const char* binds = nullptr;  // KeyCode: what the binding does, as notices name it
    bool windowedOnly = false;    // not read in full screen
    bool recorded = false;        // the simulation depends on it: a recording carries it
    bool volume = false;          // Uint8 the sound uses as 0..100
};

// The helpers build rows by aggregate order, so the trailing members take their defaults; each
// fills only the member pointer of its own kind.
constexpr SettingEntry Bool(const char* section, const char* key, int32_t def, bool Settings::*field)
{
    return {section, key, SettingKind::Bool, def, nullptr, field, nullptr, nullptr, nullptr};
}

constexpr SettingEntry Byte(const char* section, const char* key, int32_t def, uint8_t Settings::*field)
{
    return {section, key, SettingKind::Uint8, def, nullptr, nullptr, field, nullptr, nullptr};
}

constexpr SettingEntry Int(const char* section, const char* key, int32_t def, int32_t Settings::*field)
{
    return {section, key, SettingKind::Int32, def, nullptr, nullptr, nullptr, field, nullptr};
}

constexpr SettingEntry Real(const char* section, const char* key, const char* def, float Settings::*field)
{
    return {section, key, SettingKind::Float, 0, def, nullptr, nullptr, nullptr, field};
}

// Key is the only helper that fills binds; BindingOutcome builds a std::string from it, so every
// KeyCode row needs one.
constexpr SettingEntry Key(const char* section, const char* key, const char* def, int32_t Settings::*field,
                           const char* binds)
{
    return {section, key, SettingKind::KeyCode, 0, def, nullptr, nullptr, field, nullptr, binds};
}

// The wrappers take a row by value and return it marked, so they can be nested around any helper
// inside the constexpr table.
constexpr SettingEntry Windowed(SettingEntry entry)
{
    entry.windowedOnly = true;
    return entry;
}

constexpr SettingEntry Recorded(SettingEntry entry)
{
    entry.recorded = true;
    return entry;
}

constexpr SettingEntry Volume(SettingEntry entry)
{
    entry.volume = true;
    return entry;
}

// A volume as the sound uses it: the whole number read, held to 0..100.
int32_t HeardVolume(int32_t read)
{
    return std::clamp(read, 0, 100);
}

// Every key of the file, in reading order. LoadSettings reads the first
// kReadByHand itself, since their defaults and fallbacks depend on the
// desktop and on each other (the defaults here are unused); the loop reads
// the rest.
constexpr size_t kReadByHand = 10;
// Row order matters three ways: the loop in LoadSettings skips the first kReadByHand rows,
// ReportUnusableSettings indexes keySeen by row, and the order of the recorded rows within each
// kind is the byte layout of a recording.
const SettingEntry kSettingTable[] = {
    Bool("display", "Fullscreen", 0, &Settings::fullscreen),
    Windowed(Int("display", "WindowWidth", 0, &Settings::windowWidth)),
    Windowed(Int("display", "WindowHeight", 0, &Settings::windowHeight)),
    Windowed(Int("display", "WindowX", 0, &Settings::windowX)),
    Windowed(Int("display", "WindowY", 0, &Settings::windowY)),
    Windowed(Bool("display", "Borderless", 0, &Settings::borderless)),
    Bool("display", "VSync", 0, &Settings::vSync),
    Bool("display", "TripleBuffering", 0, &Settings::tripleBuffering),
    Int("display", "ResolutionX", 0, &Settings::resolutionX),
    Int("display", "ResolutionY", 0, &Settings::resolutionY),

    Byte("display", "TexFiltering", 0, &Settings::texFiltering),
    Byte("display", "TexMipMap", 1, &Settings::texMipMap),
    Byte("display", "TexQuality", 1, &Settings::texQuality),
    Byte("display", "AAKind", 0, &Settings::aaKind),
    Int("display", "AAMult", 2, &Settings::aaMult),
    Byte("display", "AOKind", 0, &Settings::aoKind),
    Int("display", "AOResolution", 1024, &Settings::aoResolution),
    Byte("display", "ShadKind", 0, &Settings::shadKind),
    Int("display", "ShadResolution", 1024, &Settings::shadResolution),
    Byte("display", "Reflections", 1, &Settings::reflections),
    Byte("display", "PostProcessing", 1, &Settings::postProcessing),
    Byte("display", "Particles", 1, &Settings::particles),
    Byte("display", "MiscFX", 1, &Settings::miscFX),
    Real("display", "RenderDistance1", "1024.0", &Settings::renderDistance1),
    Real("display", "RenderDistance2", "1024.0", &Settings::renderDistance2),
    Bool("display", "Subtitles", 1, &Settings::subtitles),
    Byte("display", "SubtitlesSettings", 1, &Settings::subtitlesSettings),

    Volume(Byte("audio", "MasterVolume", 50, &Settings::masterVolume)),
    Byte("audio", "DialogueVolume", 50, &Settings::dialogueVolume),
    Volume(Byte("audio", "FXVolume", 50, &Settings::fxVolume)),
    Byte("audio", "MusicVolume", 50, &Settings::musicVolume),

    Recorded(Bool("game", "Debug", 0, &Settings::debug)),
    Bool("game", "Cheats", 1, &Settings::cheats),
    Byte("game", "Difficulty", 1, &Settings::difficulty),
    Recorded(Bool("game", "CameraWobble", 1, &Settings::cameraWobble)),
    Byte("game", "LanguageMain", 1, &Settings::languageMain),
    Byte("game", "LanguageAudio", 1, &Settings::languageAudio),
    Byte("game", "LanguageSub", 1, &Settings::languageSub),

    Recorded(Real("controls", "mSensibility", ".5", &Settings::mSensibility)),
    Recorded(Real("controls", "xSensibility", ".5", &Settings::xSensibility)),
    Recorded(Bool("controls", "InvertMouseXAxis", 0, &Settings::invertMouseXAxis)),
    Recorded(Bool("controls", "InvertMouseYAxis", 0, &Settings::invertMouseYAxis)),
    Recorded(Bool("controls", "InvertControllerXAxis", 0, &Settings::invertControllerXAxis)),
    Recorded(Bool("controls", "InvertControllerYAxis", 0, &Settings::invertControllerYAxis)),
    Recorded(Key("controls", "kForward", "0x57", &Settings::kForward, "forward")),
    Recorded(Key("controls", "kBackward", "0x53", &Settings::kBackward, "backward")),
    Recorded(Key("controls", "kLeft", "0x41", &Settings::kLeft, "left")),
    Recorded(Key("controls", "kRight", "0x44", &Settings::kRight, "right")),
    Recorded(Key("controls", "kSprint", "0xA0", &Settings::kSprint, "sprint")),
    Recorded(Key("controls", "kJump", "0x20", &Settings::kJump, "jump")),
    Recorded(Key("controls", "kAction", "0x45", &Settings::kAction, "action")),
    Recorded(Key("controls", "kDevConsole", "0xC0", &Settings::kDevConsole, "the console key")),
    Recorded(Key("controls", "kSnapshot", "0x7B", &Settings::kSnapshot, "the screenshot key")),
    Recorded(Key("controls", "kPause", "0x50", &Settings::kPause, "pause")),
};
// Adding a key means updating this count; if the new key is recorded, RecordedBlockBytes and the
// encoding change size with it.
static_assert(std::size(kSettingTable) == 54, "config.ini has 54 keys");

// Dispatches on kind to the one member pointer that kind fills and stores the value through it.
void ReadSetting(Settings& settings, const IniFile& ini, const SettingEntry& e)
{
    switch (e.kind) {
    case SettingKind::Bool:
        // Any non-zero value, negatives included, turns the flag on.
        settings.*e.boolField = ReadIniInt(ini, e.section, e.key, e.defaultValue) != 0;
        break;
    case SettingKind::Uint8:
        // Only the low 8 bits are kept: 300 stores 44, and -1 stores 255.
        settings.*e.byteField = static_cast<uint8_t>(
            static_cast<uint32_t>(ReadIniInt(ini, e.section, e.key, e.defaultValue)) & 0xFFu);
        break;
    case SettingKind::Int32:
        settings.*e.intField = ReadIniInt(ini, e.section, e.key, e.defaultValue);
        break;
    case SettingKind::Float:
        settings.*e.floatField = ReadIniFloat(ini, e.section, e.key, e.defaultText);
        break;
    case SettingKind::KeyCode:
        settings.*e.intField = ReadIniKeyCode(ini, e.section, e.key, e.defaultText);
        break;
    }
}

// |a - b| formed in 64 bits; a span wider than a 32-bit size is held at the
// largest one.
int32_t Span(int32_t a, int32_t b)
{
    // Subtracting in 64 bits keeps the difference from overflowing: a = INT32_MAX and b =
    // INT32_MIN give 4294967295, which is held to 2147483647.
    int64_t span = std::llabs(static_cast<int64_t>(a) - static_cast<int64_t>(b));
    return span > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(span);
}

// ---------------------------------------------------------------- notices
//
// Values the program cannot use as written are read as the rules say and
// also named on standard error, one line each, so that a setting never does
// nothing without a word. Comments after a value (" ; W") are normal: the
// readers stop at the first character that does not fit.

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Text from the file made safe for a terminal line: control characters
// (C0, DEL and C1) and bytes that are not UTF-8 become '?', and more than 40
// characters end in "...".
std::string Printable(std::string_view text)
{
    constexpr size_t kMaxCharacters = 40;
    // No character takes more than 4 bytes: the bytes of one past the limit.
    std::wstring shown = FromUtf8(std::string(text.substr(0, 4 * (kMaxCharacters + 1))));
    // Whenever the text has 41 or more characters, the byte prefix holds at least 41 of them, so
    // cut is true exactly when the text has more than 40.
    const bool cut = shown.size() > kMaxCharacters;
    shown.resize(std::min(shown.size(), kMaxCharacters));
    // The replacement runs after the resize, so the appended "..." is never turned into '?'.
    for (wchar_t& c : shown)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFD)  // U+FFFD: a byte that is not UTF-8
            c = L'?';
    return ToUtf8(shown) + (cut ? "..." : "");
}

// A value as the user wrote it, without a comment that follows a blank.
std::string ShownValue(std::string_view value)
{
    // The scan starts at 1 because a comment marker must follow a blank: "5 ; five" becomes "5",
    // while a value that starts with ';' stays whole.
    for (size_t i = 1; i < value.size(); ++i) {
        if ((value[i] == ';' || value[i] == '#') && IsBlank(value[i - 1])) {
            value = value.substr(0, i);
            break;
        }
    }
    while (!value.empty() && IsBlank(value.back()))
        value.remove_suffix(1);
    return Printable(value);
}

// What follows a number of `consumed` characters is nothing, blanks or a
// comment.
bool EndsCleanly(std::string_view value, size_t consumed)
{
    size_t i = consumed;
    while (i < value.size() && IsBlank(value[i]))
        ++i;
    // With consumed = 2, "12 ;x" ends cleanly, because the blank is skipped and a ';' follows,
    // while "12x" does not.
    return i == value.size() || value[i] == ';' || value[i] == '#';
}

// The number text a parser consumed (blanks, sign, "0x", digits) read
// without the parser's 32-bit wrap-around; the magnitude saturates.
struct Magnitude {
    uint64_t value = 0;
    bool negative = false;
};

Magnitude MagnitudeOf(std::string_view number)
{
    Magnitude m;
    size_t i = 0;
    // Everything before the first digit (blanks, a sign) is skipped, and any '-' among those
    // characters marks the value as negative.
    for (; i < number.size() && (number[i] < '0' || number[i] > '9'); ++i)
        m.negative = m.negative || number[i] == '-';
    uint64_t base = 10;
    // A "0x" or "0X" prefix switches to base 16, so "0x1F" gives 31.
    if (i + 1 < number.size() && number[i] == '0' && (number[i + 1] == 'x' || number[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    for (; i < number.size(); ++i) {
        const char c = number[i];
        // Hexadecimal letters are lower-cased with | 0x20; the text is the parser's consumed span,
        // so only digits reach this point.
        const uint64_t digit = c <= '9' ? uint64_t(c - '0') : uint64_t((c | 0x20) - 'a' + 10);
        // The test runs before value * base + digit is formed, so the magnitude saturates at the
        // 64-bit maximum instead of wrapping.
        if (m.value > (std::numeric_limits<uint64_t>::max() - digit) / base) {
            m.value = std::numeric_limits<uint64_t>::max();
            break;
        }
        m.value = m.value * base + digit;
    }
    return m;
}

bool FitsInt32(const Magnitude& m)
{
    // A negative value may reach 2^31: "-2147483648" fits, but "2147483648" does not.
    return m.value <= (m.negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1);
}

std::string HexCode(uint32_t code)
{
    char text[16];
    // The width pads to at least two hexadecimal digits: 5 prints as "0x05" and 300 as "0x12C".
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// What a binding read as code does: the record takes its low 16 bits, which
// only key codes 1..255 can match, and only those a key press reports.
std::string BindingOutcome(const char* binds, int32_t code)
{
    // Traced: 0x10041 keeps 0x41 but differs from bits, so it reports the low 16 bits; 0x100 is
    // above 0xFF, so it never fires; 0x10000 keeps 0, so it is unbound.
    const uint32_t bits = static_cast<uint32_t>(code);
    const uint32_t bound = bits & 0xFFFFu;
    const std::string subject = binds;
    if (bound == 0)
        return subject + " is unbound";
    if (bound > 0xFFu || !KeyPressReportsVirtualKey(static_cast<uint16_t>(bound)))
        return subject + " never fires";
    if (bound != bits)
        return subject + " is bound to its low 16 bits, " + HexCode(bound);
    return subject + " is bound to " + HexCode(bound);
}

// What is wrong with an integer value and what is kept; empty when nothing is.
std::string IntegerNotice(const SettingEntry& e, std::string_view value)
{
    if (value.empty())
        return {};  // "Key=" keeps the default
    size_t consumed = 0;
    // consumed stays 0 when the parser found no number at all.
    const int32_t read = ParseProfileInt(value, &consumed);
    std::string problem;
    // The branches run in priority order, and only the first problem found is named.
    if (consumed == 0)
        problem = "not a whole number";
    else if (!FitsInt32(MagnitudeOf(value.substr(0, consumed))))
        problem = "beyond the 32-bit range";
    else if (e.volume && (read < 0 || read > 100))
        problem = read < 0 ? "below 0" : "above 100";
    else if (e.kind == SettingKind::Uint8 && (read < 0 || read > 255))
        problem = "outside 0..255";
    else if (!EndsCleanly(value, consumed))
        problem = "text after the number is ignored";
    else
        return {};
    // Volume rows report the value the sound uses: MasterVolume=150 gives "above 100; used as
    // 100", while the byte field itself stores 150.
    if (e.volume)
        return problem + "; used as " + std::to_string(HeardVolume(read));
    switch (e.kind) {
    case SettingKind::Bool:
        return problem + "; read as " + std::to_string(read) + (read != 0 ? " (on)" : " (off)");
    case SettingKind::Uint8:
        // A value of 256 reports "outside 0..255; stored as 0", which matches what ReadSetting
        // keeps.
        return problem + "; stored as " + std::to_string(static_cast<uint32_t>(read) & 0xFFu);
    default:
        return problem + "; read as " + std::to_string(read);
    }
}

std::string FloatNotice(std::string_view value)
{
    size_t consumed = 0;
    const float read = ParseFloatText(value, &consumed);
    std::string problem;
    // For floats, consumed being 0 means nothing numeric was read, so that case is named before
    // any range test.
    if (consumed == 0) {
        problem = "not a number";
    } else if (read == 0.0f) {
        // A zero read from non-zero digits: the number is beyond a float.
        const std::string_view number = value.substr(0, consumed);
        const size_t mantissaEnd = number.find_first_of("eE");
        // Only the mantissa is searched: "1e-50" reads as 0 from a non-zero digit and is flagged,
        // while "0.0e5" is not.
        if (number.substr(0, mantissaEnd).find_first_of("123456789") != std::string_view::npos)
            problem = "out of range for a float";
    }
    // Trailing text is named only when there is no other problem, which keeps every line to one
    // problem.
    if (problem.empty() && consumed != 0 && !EndsCleanly(value, consumed))
        problem = "text after the number is ignored";
    if (problem.empty())
        return {};
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", static_cast<double>(read));
    return problem + "; read as " + shown;
}

std::string KeyCodeNotice(const SettingEntry& e, std::string_view value)
{
    size_t consumed = 0;
    const int32_t code = ParseKeyCode(value, &consumed);
    std::string problem;
    // Unlike integers, trailing text makes the whole value "not a key code": "0x41x" reads 0x41,
    // so the line names that part and then the binding it gives.
    if (consumed == 0 || !EndsCleanly(value, consumed)) {
        problem = "not a key code (decimal or 0x hexadecimal)";
        if (code != 0)
            problem += ", only " + Printable(value.substr(0, consumed)) + " is read";
    } else {
        // The range is tested on the magnitude of the text, so "-1", or a code that only falls
        // inside 1..255 after the 32-bit wrap, is still rejected.
        const Magnitude m = MagnitudeOf(value.substr(0, consumed));
        if (m.negative || m.value < 1 || m.value > 255)
            problem = "key codes are 1..255";
        else if (!KeyPressReportsVirtualKey(static_cast<uint16_t>(code)))
            problem = "no key sends this code as a key press";
        else
            return {};
    }
    // Every key-code problem ends with what the code actually read does to the binding.
    return problem + "; " + BindingOutcome(e.binds, code);
}

// What is wrong with the value of e as written in the file, read as the
// readers read it (cut to 31 characters); empty when nothing is.
std::string ValueNotice(const IniFile& ini, const SettingEntry& e, const std::string& written)
{
    std::string value;
    // value is the stored text, cut to kIniValueMaxLength; written is the entry's uncut text from
    // the section, and it is parsed only to measure how far its number runs.
    FindIniValue(ini, e.section, e.key, value);
    std::string notice;
    size_t whole = 0;  // characters the number takes in the uncut text
    switch (e.kind) {
    case SettingKind::Float:
        notice = FloatNotice(value);
        ParseFloatText(written, &whole);
        break;
    case SettingKind::KeyCode:
        notice = KeyCodeNotice(e, value);
        ParseKeyCode(written, &whole);
        break;
    default:
        notice = IntegerNotice(e, value);
        ParseProfileInt(written, &whole);
        break;
    }
    // A number that runs past the cut is reported only when the cut value showed no other problem.
    if (notice.empty() && whole > value.size())
        notice = "longer than " + std::to_string(kIniValueMaxLength) + " characters; only " +
                 Printable(value) + " is read";
    return notice;
}

// Checks the file's sections and keys in file order: sections and keys the
// game does not read, repeated ones (only the first counts) and the value of
// each key read. path names the file in every line.
void ReportUnusableSettings(const IniFile& ini, const std::string& path, bool fullscreen)
{
    // Every line is the file path, the subject and the text, so a user can see which file each
    // message is about.
    auto say = [&path](const std::string& subject, const std::string& text) {
        WriteStandardError(path + " " + subject + ": " + text + "\n");
    };
    const char* const sections[] = {"display", "audio", "game", "controls"};
    bool sectionSeen[std::size(sections)] = {};
    bool keySeen[std::size(kSettingTable)] = {};
    std::string notReadInFullScreen;  // the window keys present, for one line at the end

    for (const IniSection& section : ini.sections) {
        const std::string sectionName = "[" + Printable(section.name) + "]";
        // known ends at std::size(sections) when the name matches none of the four sections the
        // game reads.
        size_t known = 0;
        while (known < std::size(sections) && !IniNamesEqual(section.name, sections[known]))
            ++known;
        // Empty sections are skipped before the unknown and repeated checks, so an empty header
        // draws no line and does not mark its section as seen.
        if (section.entries.empty())
            continue;
        if (known == std::size(sections)) {
            say(sectionName, "not a section the game reads; its keys are ignored");
            continue;
        }
        if (sectionSeen[known]) {
            say(sectionName,
                "a second " + sectionName + " section; only the first is read, its keys are ignored");
            continue;
        }
        sectionSeen[known] = true;

        for (const IniEntry& entry : section.entries) {
            const std::string subject =
                sectionName + " " + Printable(entry.key) + "=" + ShownValue(entry.value);
            size_t index = 0;
            // A row matches only when both its section and its key match, so a known key placed in
            // the wrong section falls through to the search below.
            while (index < std::size(kSettingTable) &&
                   !(IniNamesEqual(kSettingTable[index].section, sections[known]) &&
                     IniNamesEqual(kSettingTable[index].key, entry.key)))
                ++index;
            if (index == std::size(kSettingTable)) {
                // The table's key names are all different, so at most one row can match here.
                const SettingEntry* elsewhere = nullptr;
                for (const SettingEntry& e : kSettingTable)
                    if (IniNamesEqual(e.key, entry.key))
                        elsewhere = &e;
                say(subject, elsewhere != nullptr ? std::string(elsewhere->key) + " belongs in [" +
                                                        elsewhere->section + "]; ignored"
                                                  : "not a setting of " + sectionName + "; ignored");
                continue;
            }
            const SettingEntry& e = kSettingTable[index];
            // keySeen is indexed by table row; keys inside a repeated section were already skipped
            // above and never reach this test.
            if (keySeen[index]) {
                say(subject, std::string(e.key) + " is set more than once; only the first is read");
                continue;
            }
            keySeen[index] = true;
            // In full screen the window keys are gathered, not checked, so they can all be named
            // on one closing line.
            if (fullscreen && e.windowedOnly) {
                notReadInFullScreen += notReadInFullScreen.empty() ? e.key : std::string(", ") + e.key;
                continue;
            }

            const std::string notice = ValueNotice(ini, e, entry.value);
            if (!notice.empty())
                say(subject, notice);
        }
    }
    if (!notReadInFullScreen.empty()) {
        std::string fullscreenValue;
        // The closing line shows Fullscreen as written, so the user can see which value caused the
        // window keys to be skipped.
        FindIniValue(ini, "display", "Fullscreen", fullscreenValue);
        const bool several = notReadInFullScreen.find(',') != std::string::npos;
        say("[display] Fullscreen=" + ShownValue(fullscreenValue),
            notReadInFullScreen + (several ? " are" : " is") +
                " not read in full screen; the window covers the desktop");
    }
}

}  // namespace

void LoadSettings(Settings& settings, const std::string& path, const ScreenRect& desktop)
{
    WriteLog(true, L"Loading config files... ");
    IniFile ini = LoadIniFile(path);

    // Fullscreen is read first because it decides whether the four window keys and Borderless are
    // read at all.
    settings.fullscreen = ReadIniInt(ini, "display", "Fullscreen", 0) != 0;
    int32_t desktopWidth = Span(desktop.right, desktop.left);
    int32_t desktopHeight = Span(desktop.top, desktop.bottom);
    if (settings.fullscreen) {
        // In full screen the size is taken from desktop.right and desktop.bottom, not from the
        // spans, and the position is 0, 0.
        settings.windowWidth = desktop.right;
        settings.windowHeight = desktop.bottom;
        settings.windowX = 0;
        settings.windowY = 0;
        settings.borderless = false;
    } else {
        // The default size is the span of the desktop: a desktop from left -1920 to right 0 gives
        // 1920.
        settings.windowWidth = ReadIniInt(ini, "display", "WindowWidth", desktopWidth);
        settings.windowHeight = ReadIniInt(ini, "display", "WindowHeight", desktopHeight);
        settings.windowX = ReadIniInt(ini, "display", "WindowX", 0);
        settings.windowY = ReadIniInt(ini, "display", "WindowY", 0);
        settings.borderless = ReadIniInt(ini, "display", "Borderless", 0) != 0;
    }

    // An explicit 0 falls back to the desktop span; that span may itself be 0, a case the aspect
    // ratio below handles.
    if (settings.windowWidth == 0) {
        settings.windowWidth = desktopWidth;
        WriteLog(false, L"window width cannot be 0! defaulting to desktop resolution... ");
    }
    if (settings.windowHeight == 0) {
        settings.windowHeight = desktopHeight;
        WriteLog(false, L"window height cannot be 0! defaulting to desktop resolution... ");
    }

    settings.windowRect.left = settings.windowX;
    settings.windowRect.top = settings.windowY;
    // The sums are formed in 64 bits: a position of 2e9 plus a width of 2e9 does not overflow.
    settings.windowRect.right = static_cast<int64_t>(settings.windowX) + settings.windowWidth;
    settings.windowRect.bottom = static_cast<int64_t>(settings.windowY) + settings.windowHeight;
    // Only a desktop of zero height leaves the height at 0; the ratio then
    // stays square rather than becoming infinite.
    settings.aspectRatio = settings.windowHeight != 0 ? static_cast<float>(settings.windowWidth) /
                                                            static_cast<float>(settings.windowHeight)
                                                      : 1.0f;

    settings.vSync = ReadIniInt(ini, "display", "VSync", 0) != 0;
    settings.tripleBuffering = ReadIniInt(ini, "display", "TripleBuffering", 0) != 0;
    // The resolution defaults to the window size after its zero fallbacks, so a back buffer of 0
    // comes only from a window of 0.
    settings.resolutionX = ReadIniInt(ini, "display", "ResolutionX", settings.windowWidth);
    settings.resolutionY = ReadIniInt(ini, "display", "ResolutionY", settings.windowHeight);
    if (settings.resolutionX == 0) {
        settings.resolutionX = settings.windowWidth;
        WriteLog(false, L"device width cannot be 0! defaulting to window size... ");
    }
    if (settings.resolutionY == 0) {
        settings.resolutionY = settings.windowHeight;
        WriteLog(false, L"device height cannot be 0! defaulting to window size... ");
    }

    // The extents are computed in double and then narrowed: a resolution of 1920 x 1080 gives
    // -540, 540, 960 and -960.
    settings.screenExtents[0] = static_cast<float>(-static_cast<double>(settings.resolutionY) * 0.5);
    settings.screenExtents[1] = static_cast<float>(static_cast<double>(settings.resolutionY) * 0.5);
    settings.screenExtents[2] = static_cast<float>(static_cast<double>(settings.resolutionX) * 0.5);
    settings.screenExtents[3] = static_cast<float>(-static_cast<double>(settings.resolutionX) * 0.5);

    // Rows 0..9 were read above with the desktop-dependent defaults, so the loop starts after
    // them.
    for (size_t i = kReadByHand; i < std::size(kSettingTable); ++i)
        ReadSetting(settings, ini, kSettingTable[i]);
    // The raw integer is read again rather than taken from the byte field: MasterVolume=300 stores
    // the byte 44 but gives a sound volume of 100, and -5 gives 0.
    settings.soundMasterVolume = HeardVolume(ReadIniInt(ini, "audio", "MasterVolume", 50));
    settings.soundFxVolume = HeardVolume(ReadIniInt(ini, "audio", "FXVolume", 50));

    WriteLog(false, L"done!\n");
    // The report runs last, on the same parsed file and the final fullscreen flag, so its lines
    // match what was actually read.
    ReportUnusableSettings(ini, path, settings.fullscreen);
}

namespace {

uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The recorded settings go into a block by kind: every flag as a byte, then
// every float's bits, then every binding's 32 bits, each kind in table order.
constexpr SettingKind kRecordedKinds[] = {SettingKind::Bool, SettingKind::Float, SettingKind::KeyCode};

// With the current table: 6 flags at 1 byte, plus 2 floats and 10 bindings at 4 bytes each, gives
// 54 bytes.
size_t RecordedBlockBytes()
{
    size_t bytes = 0;
    for (const SettingEntry& e : kSettingTable) {
        if (e.recorded)
            bytes += e.kind == SettingKind::Bool ? 1 : 4;
    }
    return bytes;
}

// The value as config.ini would hold it: 1 or 0, the shortest decimal that
// reads back as the same float, a binding in hexadecimal.
std::string SettingText(const Settings& settings, const SettingEntry& e)
{
    char text[32];
    switch (e.kind) {
    case SettingKind::Bool:
        return settings.*e.boolField ? "1" : "0";
    case SettingKind::Float: {
        // std::to_chars without a precision writes the shortest text that reads back as the same
        // float: 0.5 gives "0.5".
        const auto result = std::to_chars(text, text + sizeof(text), settings.*e.floatField);
        return std::string(text, result.ptr);
    }
    default:
        // A binding prints as its unsigned bits: 87 gives "0x57", and a negative code gives its
        // full 32-bit pattern.
        std::snprintf(text, sizeof(text), "0x%X", unsigned(settings.*e.intField));
        return text;
    }
}

}  // namespace

std::vector<uint8_t> EncodeRecordedSettings(const Settings& settings)
{
    std::vector<uint8_t> block;
    // There is one pass over the table for each kind, so all flags come first, then the floats,
    // then the bindings, whatever order the rows are in.
    for (SettingKind kind : kRecordedKinds) {
        for (const SettingEntry& e : kSettingTable) {
            if (!e.recorded || e.kind != kind)
                continue;
            if (kind == SettingKind::Bool)
                block.push_back(settings.*e.boolField ? 1 : 0);
            else if (kind == SettingKind::Float)
                PutLittleEndian(block, FloatBits(settings.*e.floatField), 4);
            else
                PutLittleEndian(block, uint32_t(settings.*e.intField), 4);
        }
    }
    return block;
}

bool DecodeRecordedSettings(const std::vector<uint8_t>& block, Settings& settings)
{
    // Checking the size first means the reads below never go past the end of the block.
    if (block.size() != RecordedBlockBytes())
        return false;
    // Decoding goes into a copy, so any rejection leaves the caller's settings untouched.
    Settings decoded = settings;
    const uint8_t* at = block.data();
    for (SettingKind kind : kRecordedKinds) {
        for (const SettingEntry& e : kSettingTable) {
            if (!e.recorded || e.kind != kind)
                continue;
            if (kind == SettingKind::Bool) {
                // A flag byte other than 0 or 1 rejects the whole block.
                if (*at > 1)
                    return false;
                decoded.*e.boolField = *at++ != 0;
            } else if (kind == SettingKind::Float) {
                const float value = BitsFloat(GetU32(at));
                at += 4;
                // NaN or an infinity rejects the block; binding codes are taken as any 32-bit
                // value.
                if (!std::isfinite(value))
                    return false;
                decoded.*e.floatField = value;
            } else {
                decoded.*e.intField = int32_t(GetU32(at));
                at += 4;
            }
        }
    }
    settings = decoded;
    return true;
}

std::vector<SettingChange> RecordedSettingChanges(const Settings& local, const Settings& recorded)
{
    std::vector<SettingChange> changes;
    for (const SettingEntry& e : kSettingTable) {
        if (!e.recorded)
            continue;
        // Floats are compared by their bits, so 0.0 and -0.0 are reported as a change, while
        // identical NaN patterns are not.
        const bool same = e.kind == SettingKind::Bool    ? local.*e.boolField == recorded.*e.boolField
                          : e.kind == SettingKind::Float ? FloatBits(local.*e.floatField) ==
                                                               FloatBits(recorded.*e.floatField)
                                                         : local.*e.intField == recorded.*e.intField;
        if (!same)
            changes.push_back(SettingChange{e.section, e.key, SettingText(local, e), SettingText(recorded, e)});
    }
    return changes;
}
