/*
 * Turns INI text into an in-memory list of sections and key/value entries and answers lookups from
 * it, without writing anything. LoadIniFile reads the file with a size cap, hands the text to
 * ParseIni and reports the skipped lines that ParseIni collected. The Read functions all go
 * through FindIniValue, which cuts every returned value to kIniValueMaxLength characters. Numbers
 * are taken from that text by local parsers that stop at the first character that does not fit, so
 * defaults given as text pass through the same rules as values read from the file.
 */
#include "core/ini_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/files.h"
#include "platform/system.h"

namespace {

// A config file is a few kilobytes; past this the rest of the file is not
// read, so a stray huge file cannot exhaust memory.
constexpr size_t kMaxIniFileBytes = 16u * 1024u * 1024u;
// Skipped lines named one by one on standard error; a file that is not INI
// text at all gets a count for the rest.
constexpr size_t kMaxProblemsShown = 20;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// UTF-16 code units as UTF-8; surrogate pairs are joined, lone surrogates
// become U+FFFD, and an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::wstring units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(bytes[i]);
        const unsigned second = static_cast<unsigned char>(bytes[i + 1]);
        // Each pair of bytes becomes one code unit: little-endian bytes 0x41 0x00 give 0x0041, and
        // the same unit in big-endian order arrives as 0x00 0x41.
        units.push_back(static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    return ToUtf8(units);
}

// Takes the next line off text. A line ends at LF, CR LF or a lone CR.
std::string_view NextLine(std::string_view& text)
{
    // Whichever of CR or LF comes first ends the line, so "a\r\nb" yields "a" and leaves "b", and
    // "a\rb" does the same. Text that ends in a line break leaves nothing behind, so no empty last
    // line is counted.
    const size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
        text = std::string_view();
        return line;
    }
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
    return line;
}

bool IsBlank(char c)
{
    // Only space and tab count here, for trimming names and values; the number parsers use
    // IsSpace, which also skips vertical tab and form feed.
    return c == ' ' || c == '\t';
}

template <typename Char>
bool IsSpace(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

template <typename Char>
int DigitValue(Char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = static_cast<int>(c - '0');
    else if (c >= 'a' && c <= 'f')
        v = static_cast<int>(c - 'a') + 10;
    else if (c >= 'A' && c <= 'F')
        v = static_cast<int>(c - 'A') + 10;
    // A letter past the base is rejected too: 'a' is 10, which is not below 10, so it ends a
    // decimal number.
    return v < base ? v : -1;
}

std::string_view Trim(std::string_view s)
{
    size_t begin = 0;
    while (begin < s.size() && IsBlank(s[begin]))
        ++begin;
    size_t end = s.size();
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    // An all-blank string gives an empty view, which ParseIni then ignores as an empty line.
    return s.substr(begin, end - begin);
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Cuts UTF-8 text after maxChars characters without splitting a character.
std::string CutToCharacters(const std::string& text, size_t maxChars)
{
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have 10 as their top two bits, so only lead bytes and ASCII are
        // counted. With maxChars 31, the text is cut just before the 32nd lead byte, which keeps
        // the 31st character whole.
        bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u;
        if (startsCharacter) {
            if (chars == maxChars)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// Where a number's digits start: after leading blanks and an optional sign.
template <typename Char>
size_t SkipBlanksAndSign(std::basic_string_view<Char> text, bool* negative)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    *negative = false;
    // No blanks are skipped after the sign, so "- 5" has no digits and parses as 0 with nothing
    // consumed.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        *negative = text[i] == '-';
        ++i;
    }
    return i;
}

// Unsigned accumulation wraps modulo 2^32 like the platform's conversion;
// the sign is applied to the wrapped magnitude.
template <typename Char>
int32_t ParseInteger(std::basic_string_view<Char> text, bool allowHex, size_t* consumed)
{
    bool negative = false;
    size_t i = SkipBlanksAndSign(text, &negative);
    int base = 10;
    // Hex is chosen only when a hex digit follows the "0x". For "0xZ" the base stays 10 and only
    // the '0' is read, so the result is 0 and consumed ends just past the '0'.
    if (allowHex && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(text[i + 2], 16) >= 0) {
        base = 16;
        i += 2;
    }
    size_t digitsStart = i;
    uint32_t magnitude = 0;
    while (i < text.size()) {
        int digit = DigitValue(text[i], base);
        if (digit < 0)
            break;
        // Overflow wraps: "4294967297" accumulates to 2^32 + 1, and only 1 is kept.
        magnitude = magnitude * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
        ++i;
    }
    if (i == digitsStart) {
        if (consumed)
            *consumed = 0;
        return 0;
    }
    if (consumed)
        *consumed = i;
    // Negation is done on the unsigned magnitude, so "-1" gives the bits 0xFFFFFFFF and so -1, and
    // "-2147483648" lands exactly on the lowest int32_t.
    uint32_t bits = negative ? 0u - magnitude : magnitude;
    return static_cast<int32_t>(bits);
}

template <typename Char>
float ParseFloat(std::basic_string_view<Char> text, size_t* consumed)
{
    if (consumed)
        *consumed = 0;
    bool negative = false;
    size_t i = SkipBlanksAndSign(text, &negative);

    // The longest prefix of the form digits [. digits] [e [sign] digits],
    // copied as ASCII so that the conversion itself never sees the locale.
    std::string number;
    // mantissaDigits counts digits on both sides of the point. ".5" and "5." both pass this count,
    // but "." alone returns 0 with nothing consumed.
    size_t mantissaDigits = 0;
    while (i < text.size() && DigitValue(text[i], 10) >= 0) {
        number.push_back(static_cast<char>(text[i++]));
        ++mantissaDigits;
    }
    if (i < text.size() && text[i] == '.') {
        number.push_back('.');
        ++i;
        while (i < text.size() && DigitValue(text[i], 10) >= 0) {
            number.push_back(static_cast<char>(text[i++]));
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        // The exponent is kept only if it has digits: for "2e" or "2e+" the number is "2" and
        // consumed stops at the 'e'.
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent.push_back(static_cast<char>(text[j++]));
        size_t exponentStart = j;
        while (j < text.size() && DigitValue(text[j], 10) >= 0)
            exponent.push_back(static_cast<char>(text[j++]));
        if (j > exponentStart) {
            number += exponent;
            i = j;
        }
    }
    // consumed counts from the start of text, leading blanks and sign included, while number holds
    // only the unsigned digits; the sign is applied after the conversion.
    if (consumed)
        *consumed = i;

    double value = 0.0;
    auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    (void)end;
    // A conversion error, such as a magnitude too large for a double, yields 0 rather than a
    // partial value.
    if (error != std::errc())
        return 0.0f;
    float narrowed = static_cast<float>(negative ? -value : value);
    return std::isfinite(narrowed) ? narrowed : 0.0f;
}

}  // namespace

bool IniNamesEqual(std::string_view a, std::string_view b)
{
    // Lowering ASCII letters never changes a name's length, so names of different sizes can never
    // match and are rejected at once.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

IniFile ParseIni(std::string_view text)
{
    IniFile ini;
    std::string converted;
    // Only a mark on the first two bytes switches to UTF-16; the rest of the text is converted
    // once and then parsed like UTF-8. converted is declared outside the branch because text views
    // it for the whole loop.
    if (text.size() >= 2 && (text.substr(0, 2) == kUtf16LeBom || text.substr(0, 2) == kUtf16BeBom)) {
        // The first byte tells which of the two marks was found, and so which byte order to use.
        converted = Utf16ToUtf8(text.substr(2), text[0] == kUtf16BeBom[0]);
        text = converted;
    }

    // current points into ini.sections. It stays valid only because each push_back at a header is
    // followed at once by pointing current at the new back element.
    IniSection* current = nullptr;
    bool underBrokenHeader = false;  // current is null because a header could not be read
    size_t lineNumber = 0;
    // Problems record line numbers counted from 1 in the text being parsed, which is the converted
    // text after a UTF-16 mark.
    auto skip = [&](const char* what) { ini.problems.push_back(IniProblem{lineNumber, what}); };
    while (!text.empty()) {
        ++lineNumber;
        std::string_view line = NextLine(text);
        // Repeated marks are all removed. This happens before trimming, so a mark after leading
        // blanks stays in the line.
        while (line.substr(0, kUtf8Bom.size()) == kUtf8Bom)
            line.remove_prefix(kUtf8Bom.size());
        line = Trim(line);
        // Comments are recognised only at the start of a trimmed line. "Key=5 ; note" keeps "5 ;
        // note" as its value, which ReadIniInt still reads as 5.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        const bool holdsNul = line.find('\0') != std::string_view::npos;

        if (line[0] == '[') {
            // Text after the first ']' is ignored, so "[Video] extra" names the section "Video",
            // and "[]" gives a section with an empty name.
            size_t close = line.find(']');
            if (close == std::string_view::npos || holdsNul) {
                // A broken header must not let its keys land in the section above.
                current = nullptr;
                // underBrokenHeader stays set until the next good header. Each key line below it
                // is then dropped silently instead of being reported again as a key before the
                // first section.
                underBrokenHeader = true;
                skip(holdsNul ? "section header holding a NUL character; skipped with the keys under it"
                              : "section header without \"]\"; skipped with the keys under it");
                continue;
            }
            ini.sections.push_back(IniSection{std::string(Trim(line.substr(1, close - 1))), {}});
            current = &ini.sections.back();
            underBrokenHeader = false;
            continue;
        }

        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
        size_t equals = line.find('=');
        if (holdsNul) {
            skip("line holding a NUL character; skipped");
            continue;
        }
        if (equals == std::string_view::npos) {
            skip("neither a section header, a key=value line nor a comment; skipped");
            continue;
        }
        std::string_view key = Trim(line.substr(0, equals));
        if (key.empty()) {
            skip("no key name before \"=\"; skipped");
            continue;
        }
        // Under a broken header only this missing-section case is silent; lines with a NUL, no '='
        // or no key name are still reported above.
        if (current == nullptr) {
            if (!underBrokenHeader)
                skip("key before the first section header; skipped");
            continue;
        }
        std::string_view value = Trim(line.substr(equals + 1));
        // One pair of quotes is removed and what was inside is kept as it is. A value written as
        // two double quotes becomes empty, a quoted value keeps its inner blanks, and a lone '"'
        // stays.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        current->entries.push_back(IniEntry{std::string(key), std::string(value)});
    }
    return ini;
}

IniFile LoadIniFile(const std::string& path)
{
    std::string text;
    bool truncated = false;
    const FileResult read = ReadRegularFile(path, kMaxIniFileBytes, text, &truncated);
    // A missing file or folder is the normal case of having no config, so it gives defaults
    // without a message.
    if (read.error == kErrorFileNotFound || read.error == kErrorPathNotFound)
        return IniFile{};
    if (read.error != 0) {
        WriteStandardError(path + ": cannot be read (" + read.reason +
                           "); every setting keeps its default\n");
        return IniFile{};
    }
    if (truncated)
        WriteStandardError(path + ": larger than " + std::to_string(kMaxIniFileBytes >> 20) +
                           " MiB; only the start of it is read\n");

    IniFile ini = ParseIni(text);
    // With 25 problems, 20 are printed line by line and one further message says "5 more lines
    // skipped".
    const size_t shown = std::min(ini.problems.size(), kMaxProblemsShown);
    for (size_t i = 0; i < shown; ++i)
        WriteStandardError(path + " line " + std::to_string(ini.problems[i].line) + ": " +
                           ini.problems[i].what + "\n");
    if (ini.problems.size() > shown)
        WriteStandardError(path + ": " + std::to_string(ini.problems.size() - shown) +
                           " more lines skipped\n");
    return ini;
}

bool FindIniValue(const IniFile& ini, std::string_view section, std::string_view key, std::string& value)
{
    for (const IniSection& s : ini.sections) {
        if (!IniNamesEqual(s.name, section))
            continue;
        // Only the first section of that name is searched.
        for (const IniEntry& e : s.entries) {
            // Within the section the first matching entry wins: with two "Speed" lines, the first
            // line's value is returned.
            if (IniNamesEqual(e.key, key)) {
                // Values are cut at lookup time, so entries keep their full text while
                // ReadIniString, ReadIniInt and the other readers see at most 31 characters.
                value = CutToCharacters(e.value, kIniValueMaxLength);
                return true;
            }
        }
        return false;
    }
    return false;
}

std::string ReadIniString(const IniFile& ini, std::string_view section, std::string_view key,
                          std::string_view defaultText)
{
    std::string value;
    if (!FindIniValue(ini, section, key, value))
        value = CutToCharacters(std::string(defaultText), kIniValueMaxLength);
    return value;
}

int32_t ReadIniInt(const IniFile& ini, std::string_view section, std::string_view key, int32_t defaultValue)
{
    std::string value;
    // The empty test is made on the looked-up value, so both "Key=" and a value of two double
    // quotes keep defaultValue.
    if (!FindIniValue(ini, section, key, value) || value.empty())
        return defaultValue;
    return ParseProfileInt(value);
}

float ReadIniFloat(const IniFile& ini, std::string_view section, std::string_view key,
                   std::string_view defaultText)
{
    // An absent key parses defaultText by the same float rule, so a default of "1.5" yields 1.5
    // and an empty default yields 0.0.
    return ParseFloatText(ReadIniString(ini, section, key, defaultText));
}

int32_t ReadIniKeyCode(const IniFile& ini, std::string_view section, std::string_view key,
                       std::string_view defaultText)
{
    // A default such as "0x20" parses to 32, while a present but mistyped value such as "space"
    // gives 0.
    return ParseKeyCode(ReadIniString(ini, section, key, defaultText));
}

int32_t ParseProfileInt(std::string_view text, size_t* consumed)
{
    // Hex is not allowed here, so "0x10" reads as 0 with one character consumed.
    return ParseInteger(text, false, consumed);
}

int32_t ParseKeyCode(std::string_view text, size_t* consumed)
{
    return ParseInteger(text, true, consumed);
}

int32_t ParseKeyCode(std::wstring_view text, size_t* consumed)
{
    // The wide forms run the same templates on wchar_t text, so only ASCII digits, signs and
    // letters count.
    return ParseInteger(text, true, consumed);
}

float ParseFloatText(std::string_view text, size_t* consumed)
{
    return ParseFloat(text, consumed);
}

float ParseFloatText(std::wstring_view text, size_t* consumed)
{
    return ParseFloat(text, consumed);
}
