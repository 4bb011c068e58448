/*
 * Checks the INI reader from its number parsers up to loading a file from disk. The three parsers
 * (ParseProfileInt, ParseKeyCode, ParseFloatText) are fed buffers of exactly their text's length,
 * and each case checks the value and, where the parser reports it, how many characters it used.
 * Whole texts go through ParseIni into an IniFile. FindIniValue and the ReadIni* readers search
 * that IniFile, and unusable lines are collected in its problems list with their line numbers.
 * LoadIniFile does the same for a path, naming problems and unreadable paths on standard error.
 * Only the on-disk fixture shares state, a fresh temporary folder per test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "core/ini_reader.h"
#include "platform/system.h"

namespace {

// The text in a heap block of exactly its length, with no terminator after
// it: a parser that looks one character past the end of its text then reads
// outside the block, which the sanitizer build reports (a string literal's
// terminator would hide it).
class ExactText {
public:
    // Copies strlen(text) bytes and leaves out the terminator. The temporary made in each call
    // lives until the end of that full expression, so the view handed to the parser stays valid
    // for the whole call.
    explicit ExactText(const char* text) : bytes_(text, text + std::strlen(text)) {}
    // Spans the whole block. For "" the view is empty, so the parser sees zero characters.
    operator std::string_view() const { return std::string_view(bytes_.data(), bytes_.size()); }

private:
    std::vector<char> bytes_;
};

// The rule skips leading blanks, takes one optional sign, then decimal digits up to the first
// non-digit, and wraps the result modulo 2^32. For example, "-2147483649" is -(2^31 + 1), which is
// 2^31 - 1 modulo 2^32, so INT32_MAX. A blank after the sign ends the number before any digit, so
// "- 3" gives 0.
TEST(IniNumbers, ProfileIntegersAreDecimalAndWrapAt32Bits)
{
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"42", 42},
        {"  -7", -7},
        {"\t+5", 5},
        {"12abc", 12},
        {"1.9", 1},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 3", 0},
        {"0x20", 0},        // no hexadecimal in the integer rule
        {"4294967297", 1},  // 2^32 + 1
        {"2147483648", INT32_MIN},
        {"-2147483649", INT32_MAX},
        {"99999999999999999999", 1661992959},  // 10^20 - 1 mod 2^32, hand-reduced
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseProfileInt(ExactText(c.text)), c.expected) << '"' << c.text << '"';
}

// Key codes take decimal or 0x/0X hexadecimal after optional blanks and sign. The count of
// characters used includes the blanks, so " 0xA0" reports 5. A prefix with no hex digit after it
// counts only the "0". "0xFFFFFFFF" wraps to -1 and "0x100000001" wraps to 1.
TEST(IniNumbers, KeyCodesTakeDecimalOrPrefixedHexadecimal)
{
    struct Case {
        const char* text;
        int32_t expected;
        size_t consumed;
    } cases[] = {
        {"32", 32, 2},  {"0x20", 32, 4}, {"0X1b", 27, 4}, {" 0xA0", 160, 5},      {"-0x10", -16, 5},
        {"65z", 65, 2}, {"0x", 0, 1},  // the "0" is the number, "x" ends it
        {"0xg", 0, 1},  {"abc", 0, 0},   {"", 0, 0},      {"0xFFFFFFFF", -1, 10}, {"0x100000001", 1, 11},
    };
    for (const Case& c : cases) {
        // Preset to 99, so a parse that takes nothing, such as "abc" or "", must still write 0
        // rather than leave the value as it was.
        size_t consumed = 99;
        EXPECT_EQ(ParseKeyCode(ExactText(c.text), &consumed), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(consumed, c.consumed) << '"' << c.text << '"';
    }
    size_t consumed = 0;
    // The wide-string overload follows the same rule and stops at the blank, after the four
    // characters of "0x57".
    EXPECT_EQ(ParseKeyCode(std::wstring_view(L"0x57 rest"), &consumed), 0x57);
    EXPECT_EQ(consumed, 4u);
}

// An exponent is taken only when digits follow it. "1e" and "1e+" therefore stop after the "1",
// while "2E-1x" uses four characters. Neither a comma nor a hexadecimal prefix is read as part of
// the number, so "1,5" gives 1 and "0x10" gives 0 after one character.
TEST(IniNumbers, FloatsStopAtTheFirstCharacterThatDoesNotFit)
{
    struct Case {
        const char* text;
        float expected;
        size_t consumed;
    } cases[] = {
        {".5", 0.5f, 2},  {"1024.0", 1024.0f, 6}, {" -2.5e2", -250.0f, 7}, {"+3", 3.0f, 2},
        {"5.", 5.0f, 2},  {"1.5abc", 1.5f, 3},    {"1,5", 1.0f, 1},        {"1e", 1.0f, 1},
        {"1e+", 1.0f, 1}, {"2E-1x", 0.2f, 4},     {"0x10", 0.0f, 1},       {"abc", 0.0f, 0},
        {".", 0.0f, 0},   {"", 0.0f, 0},          {"-", 0.0f, 0},
    };
    for (const Case& c : cases) {
        // Preset for the same reason as in the key-code cases: a parse that uses nothing must
        // report 0.
        size_t consumed = 99;
        EXPECT_FLOAT_EQ(ParseFloatText(ExactText(c.text), &consumed), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(consumed, c.consumed) << '"' << c.text << '"';
    }
    // The count argument can be left out.
    EXPECT_FLOAT_EQ(ParseFloatText(std::wstring_view(L"-12.25 m")), -12.25f);
}

// Words for NaN and infinity, and magnitudes beyond float such as 1e39 or 1e999, must come back as
// exactly 0 rather than a non-finite value.
TEST(IniNumbers, NonFiniteFloatsBecomeZero)
{
    const char* texts[] = {"nan",    "NaN",      "inf",
                           "-inf",   "infinity", "1e999",
                           "-1e999", "1e39",     "340282356779733661637539395458142568448"};
    for (const char* text : texts) {
        float value = ParseFloatText(std::string_view(text));
        EXPECT_TRUE(std::isfinite(value)) << text;
        EXPECT_EQ(value, 0.0f) << text;
    }
    // The largest float itself is still finite.
    EXPECT_EQ(ParseFloatText(std::string_view("3.4028234e38")), 3.4028234e38f);
}

// setlocale changes the whole process. Under a German locale the C library's conversions read a
// comma as the decimal mark, so "1,5" giving 1 shows the parser does not depend on the locale. The
// locale is set back to "C" before the checks, so a failing check does not leave it changed for
// later tests.
TEST(IniNumbers, FloatsIgnoreTheProcessLocale)
{
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    float dotted = ParseFloatText(std::string_view("1.5"));
    float comma = ParseFloatText(std::string_view("1,5"));
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(dotted, 1.5f);
    EXPECT_EQ(comma, 1.0f);
}

// The text starts with a UTF-8 byte-order mark, mixes CR LF and LF line ends, and has no line end
// after the last line. Accents holds 33 two-byte characters (66 bytes) so that the 31-character
// cut can be checked below.
const char* const kSampleIni =
    "\xEF\xBB\xBF"
    "Orphan=1\r\n"
    "; comment line\r\n"
    "  # another comment\r\n"
    "[ Display ]\r\n"
    "  WindowWidth = 800  \r\n"
    "windowwidth=640\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "HalfQuote=\"x\r\n"
    "LoneQuote=\"\r\n"
    "NoEquals\r\n"
    "=novalue\r\n"
    "Empty=\r\n"
    "Long=0123456789abcdefghijklmnopqrstuvwxyzLONG\r\n"
    "Accents=\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xC3\xA9\xC3\xA9\xC3\xA9\n"
    "Equals=a=b\n"
    "[audio\n"
    "Stray=1\n"
    "[GAME]\n"
    "Debug=1\n"
    "[display]\n"
    "Later=1\n"
    "WindowHeight=600";  // last line without a line end

// Section and key names match without regard to case. Only the first section of a name is
// searched, and the first occurrence of a key wins. Values are trimmed, lose one pair of enclosing
// quotes, and are cut to 31 characters. A header without "]" opens nothing and also ends the
// section before it.
TEST(IniFileRules, LookupsFollowThePrivateProfileRules)
{
    IniFile ini = ParseIni(kSampleIni);
    struct Case {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    } cases[] = {
        {"display", "WindowWidth", true, "800"},    // first occurrence, blanks trimmed
        {"DISPLAY", "WINDOWWIDTH", true, "800"},    // names without regard to case
        {"display", "Quoted", true, "  spaced  "},  // quotes removed, inner blanks kept
        {"display", "HalfQuote", true, "\"x"},
        {"display", "LoneQuote", true, "\""},
        {"display", "NoEquals", false, ""},
        {"display", "", false, ""},
        {"display", "Empty", true, ""},
        {"display", "Long", true, "0123456789abcdefghijklmnopqrstu"},  // 31 characters
        {"display", "Equals", true, "a=b"},
        {"display", "Later", false, ""},  // in a second [display]: never searched
        {"display", "WindowHeight", false, ""},
        {"display", "Orphan", false, ""},  // before any section
        {"audio", "Stray", false, ""},     // broken header opens no section
        {"display", "Stray", false, ""},   // ... and closes the one above
        {"game", "Debug", true, "1"},
        {"game", "debug", true, "1"},
        {"controls", "kJump", false, ""},
    };
    for (const Case& c : cases) {
        // Preset so that a failed lookup can be seen to leave the output string unchanged.
        std::string value = "untouched";
        bool found = FindIniValue(ini, c.section, c.key, value);
        EXPECT_EQ(found, c.found) << c.section << "/" << c.key;
        EXPECT_EQ(value, c.found ? std::string(c.value) : std::string("untouched"))
            << c.section << "/" << c.key;
    }

    std::string accents;
    ASSERT_TRUE(FindIniValue(ini, "display", "Accents", accents));
    // The 33 accented characters are cut to 31 characters, which is 62 bytes, at a character
    // boundary.
    EXPECT_EQ(accents.size(), 62u) << "31 two-byte characters, none split";
}

TEST(IniFileRules, ReadersApplyDefaultsOnlyWhereTheKeyIsAbsent)
{
    // Every reader gives 0 for a present value that is not a number. For an empty value the
    // integer reader gives its default, 9, but the float reader gives 0. Key-code and float
    // defaults are passed as text and parsed by the same rule as file values.
    IniFile ini = ParseIni("[s]\nEmpty=\nWord=abc\nNum=7\nKey=32\nReal=2.5\n");
    EXPECT_EQ(ReadIniInt(ini, "s", "Missing", 9), 9);
    EXPECT_EQ(ReadIniInt(ini, "s", "Empty", 9), 9);
    EXPECT_EQ(ReadIniInt(ini, "s", "Word", 9), 0);
    EXPECT_EQ(ReadIniInt(ini, "s", "Num", 9), 7);
    EXPECT_EQ(ReadIniKeyCode(ini, "s", "Missing", "0xA0"), 0xA0);
    EXPECT_EQ(ReadIniKeyCode(ini, "s", "Key", "0xA0"), 32);
    EXPECT_EQ(ReadIniKeyCode(ini, "s", "Word", "0xA0"), 0);
    EXPECT_EQ(ReadIniFloat(ini, "s", "Missing", ".5"), 0.5f);
    EXPECT_EQ(ReadIniFloat(ini, "s", "Empty", ".5"), 0.0f);
    EXPECT_EQ(ReadIniFloat(ini, "s", "Real", ".5"), 2.5f);
    EXPECT_EQ(ReadIniString(ini, "t", "Any", "fallback"), "fallback");
}

// UTF-8 text as UTF-16 code units in the given byte order, with its BOM.
std::string Utf16(const std::string& utf8, bool bigEndian)
{
    std::string bytes;
    // Writes one 16-bit unit as two bytes, high byte first only for big-endian.
    auto put = [&](uint32_t unit) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    };
    // U+FEFF comes first so the reader can tell the byte order.
    put(0xFEFF);
    for (wchar_t c : FromUtf8(utf8)) {
        const uint32_t code = static_cast<uint32_t>(c);
        // Code points above U+FFFF become a surrogate pair. For example, U+10000 gives 0xD800 + 0
        // and 0xDC00 + 0.
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
    return bytes;
}

// The same settings saved the ways editors save them.
TEST(IniFileRules, EncodingsAndLineEndsReadAlike)
{
    const char* lines[] = {"[display]", "WindowWidth=800", "[controls]", "kJump=0x20",
                           "Name=caf\xC3\xA9 \xF0\x9F\x98\x80"};
    // Appends the line ends in turn by line index. With {"\r", "\n", "\r\n"} the five lines end in
    // CR, LF, CR LF, CR and LF.
    auto joined = [&](const std::vector<const char*>& ends) {
        std::string text;
        for (size_t i = 0; i < 5; ++i)
            text += std::string(lines[i]) + ends[i % ends.size()];
        return text;
    };
    const std::string crlf = joined({"\r\n"});
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"LF", joined({"\n"})},
        {"CR LF", crlf},
        {"CR only", joined({"\r"})},
        {"mixed", joined({"\r", "\n", "\r\n"})},
        {"no end on the last line", crlf.substr(0, crlf.size() - 2)},
        {"UTF-8 BOM", "\xEF\xBB\xBF" + crlf},
        {"doubled UTF-8 BOM", "\xEF\xBB\xBF\xEF\xBB\xBF" + crlf},
        {"UTF-16 LE with BOM", Utf16(crlf, false)},
        {"UTF-16 BE with BOM", Utf16(crlf, true)},
        {"UTF-16 LE with BOM, CR only", Utf16(joined({"\r"}), false)},
    };
    for (const auto& c : cases) {
        const IniFile ini = ParseIni(c.text);
        EXPECT_EQ(ReadIniString(ini, "display", "WindowWidth", "absent"), "800") << c.name;
        EXPECT_EQ(ReadIniKeyCode(ini, "controls", "kJump", "0"), 0x20) << c.name;
        EXPECT_EQ(ReadIniString(ini, "controls", "Name", "absent"), "caf\xC3\xA9 \xF0\x9F\x98\x80") << c.name;
        // gtest evaluates the streamed message only when the expectation fails, so front() is
        // reached only when the list is not empty.
        EXPECT_TRUE(ini.problems.empty()) << c.name << ": " << ini.problems.front().what;
    }
}

// Each unusable line is listed with its number and skipped; keys under a
// broken header go with it without a line of their own.
TEST(IniFileRules, UnusableLinesAreListedWithTheirNumbers)
{
    const std::string text = std::string("Orphan=1\r\n") +  // 1
                             "[display]\n"                  // 2
                             "WindowWidth=800\r"            // 3
                             "NoEquals\n"                   // 4
                             "=novalue\n"                   // 5
                             "Bad" +
                             std::string(1, '\0') +
                             "Key=1\n"      // 6
                             "; comment\n"  // 7
                             "[audio\n"     // 8
                             "Stray=1\n"    // 9
                             "[ga" +
                             std::string(1, '\0') +
                             "me]\n"         // 10
                             "Debug=1\n"     // 11
                             "[controls]\n"  // 12
                             "kJump=32";     // 13
    const IniFile ini = ParseIni(text);
    // Problems are expected in file order.
    const std::vector<std::pair<size_t, std::string>> expected = {
        {1, "key before the first section header; skipped"},
        {4, "neither a section header, a key=value line nor a comment; skipped"},
        {5, "no key name before \"=\"; skipped"},
        {6, "line holding a NUL character; skipped"},
        {8, "section header without \"]\"; skipped with the keys under it"},
        {10, "section header holding a NUL character; skipped with the keys under it"},
    };
    std::vector<std::pair<size_t, std::string>> found;
    for (const IniProblem& problem : ini.problems)
        found.emplace_back(problem.line, problem.what);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(ReadIniInt(ini, "display", "WindowWidth", 0), 800);
    EXPECT_EQ(ReadIniInt(ini, "controls", "kJump", 0), 32);
    EXPECT_EQ(ReadIniInt(ini, "display", "Stray", -1), -1);
    EXPECT_EQ(ReadIniInt(ini, "display", "Debug", -1), -1);
}

class IniFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array rather than a pointer to a literal, because mkdtemp replaces the X
        // characters in place.
        char pattern[] = "/tmp/vorlandis-ini-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Runs even after a failed check, so every test leaves no files behind.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(IniFileOnDisk, SkippedLinesAreNamedOnStandardError)
{
    const std::string path = dir + "/config.ini";
    std::ofstream(path, std::ios::binary) << "[display\rWindowWidth=1\r[game]\rDebug=1\rjunk\r";
    testing::internal::CaptureStderr();
    const IniFile ini = LoadIniFile(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path + " line 1: section header without \"]\"; skipped with the keys under it\n" + path +
                  " line 5: neither a section header, a key=value line nor a comment; skipped\n");
    EXPECT_EQ(ReadIniInt(ini, "game", "Debug", 0), 1);
}

// Anything but a regular file is no file at all, said on standard error; a
// FIFO is not even opened, so nothing waits for a writer. A missing file is
// normal and silent.
TEST_F(IniFileOnDisk, OnlyRegularFilesAreRead)
{
    // Nothing ever opens the FIFO for writing. A reader that opened it would block, so the path
    // has to be classified before any open.
    ASSERT_EQ(mkfifo((dir + "/fifo.ini").c_str(), 0644), 0);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir + "/missing.ini", ""},
        {dir + "/missing/config.ini", ""},
        {dir + "/fifo.ini",
         dir + "/fifo.ini: cannot be read (a FIFO, not a regular file); every setting keeps its default\n"},
        {dir, dir + ": cannot be read (a folder, not a regular file); every setting keeps its default\n"},
        {"/dev/zero",
         "/dev/zero: cannot be read (a device, not a regular file); every setting keeps its default\n"},
    };
    // Every case yields no sections, so each reader returns its default.
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const IniFile ini = LoadIniFile(c.path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_TRUE(ini.sections.empty()) << c.path;
        EXPECT_EQ(ReadIniInt(ini, "display", "WindowWidth", 1234), 1234);
    }
}

}  // namespace
