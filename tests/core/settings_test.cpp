/*
 * Checks LoadSettings, which reads config.ini into Settings for a given desktop rectangle and
 * derives windowRect, aspectRatio and screenExtents from the sizes it reads. The kKeys table lists
 * every key with its section, a reader for its member, its default and a changed value.
 * EveryKeyChanged writes a file from that table, and ExpectEveryKey compares either column.
 * SettingsTest::Load writes the text to config.ini in the fixture's folder and loads it.
 * NoticesFor also captures standard error and strips the path from each notice. The last tests
 * encode and decode the recorded-settings block and list what differs between two Settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core_test_support.h"

namespace {

// A desktop whose corner is not at the origin, so that "right edge" and
// "width" give different answers: width 1920, height 1080.
const ScreenRect kDesktop{100, 50, 2020, 1130};

// A member of Settings as a double, so that one table holds members of
// every type.
template <auto Member>
double Read(const Settings& s)
{
    // Pointer-to-member as a template argument makes each instantiation a separate plain function,
    // so it fits the function pointer in KeyRow. Bools, bytes, ints and floats all read as double.
    return static_cast<double>(s.*Member);
}

struct KeyRow {
    const char* section;
    const char* key;
    // One of the Read instantiations, chosen per row.
    double (*member)(const Settings&);
    double byDefault;  // without a file, on kDesktop
    double changed;    // what kEveryKeyChanged sets, written in the file as this number
};

// Every key of config.ini in its section, with its default and a value
// other than the default. Full screen stays off: it would make the game
// ignore the window keys (a case of its own below).
const KeyRow kKeys[] = {
    {"display", "Fullscreen", Read<&Settings::fullscreen>, 0, 0},
    {"display", "WindowWidth", Read<&Settings::windowWidth>, 1920, 640},
    {"display", "WindowHeight", Read<&Settings::windowHeight>, 1080, 480},
    {"display", "WindowX", Read<&Settings::windowX>, 0, 7},
    {"display", "WindowY", Read<&Settings::windowY>, 0, 9},
    {"display", "Borderless", Read<&Settings::borderless>, 0, 1},
    {"display", "VSync", Read<&Settings::vSync>, 0, 1},
    {"display", "TripleBuffering", Read<&Settings::tripleBuffering>, 0, 1},
    {"display", "ResolutionX", Read<&Settings::resolutionX>, 1920, 320},
    {"display", "ResolutionY", Read<&Settings::resolutionY>, 1080, 240},
    {"display", "TexFiltering", Read<&Settings::texFiltering>, 0, 3},
    {"display", "TexMipMap", Read<&Settings::texMipMap>, 1, 0},
    {"display", "TexQuality", Read<&Settings::texQuality>, 1, 2},
    {"display", "AAKind", Read<&Settings::aaKind>, 0, 4},
    {"display", "AAMult", Read<&Settings::aaMult>, 2, 8},
    {"display", "AOKind", Read<&Settings::aoKind>, 0, 2},
    {"display", "AOResolution", Read<&Settings::aoResolution>, 1024, 512},
    {"display", "ShadKind", Read<&Settings::shadKind>, 0, 3},
    {"display", "ShadResolution", Read<&Settings::shadResolution>, 1024, 2048},
    {"display", "Reflections", Read<&Settings::reflections>, 1, 0},
    {"display", "PostProcessing", Read<&Settings::postProcessing>, 1, 0},
    {"display", "Particles", Read<&Settings::particles>, 1, 0},
    {"display", "MiscFX", Read<&Settings::miscFX>, 1, 0},
    {"display", "RenderDistance1", Read<&Settings::renderDistance1>, 1024, 10.5},
    {"display", "RenderDistance2", Read<&Settings::renderDistance2>, 1024, 20.25},
    {"display", "Subtitles", Read<&Settings::subtitles>, 1, 0},
    {"display", "SubtitlesSettings", Read<&Settings::subtitlesSettings>, 1, 5},
    {"audio", "MasterVolume", Read<&Settings::masterVolume>, 50, 1},
    {"audio", "DialogueVolume", Read<&Settings::dialogueVolume>, 50, 2},
    {"audio", "FXVolume", Read<&Settings::fxVolume>, 50, 3},
    {"audio", "MusicVolume", Read<&Settings::musicVolume>, 50, 4},
    {"game", "Debug", Read<&Settings::debug>, 0, 1},
    {"game", "Cheats", Read<&Settings::cheats>, 1, 0},
    {"game", "Difficulty", Read<&Settings::difficulty>, 1, 3},
    {"game", "CameraWobble", Read<&Settings::cameraWobble>, 1, 0},
    {"game", "LanguageMain", Read<&Settings::languageMain>, 1, 2},
    {"game", "LanguageAudio", Read<&Settings::languageAudio>, 1, 3},
    {"game", "LanguageSub", Read<&Settings::languageSub>, 1, 4},
    {"controls", "mSensibility", Read<&Settings::mSensibility>, 0.5, 2},
    {"controls", "xSensibility", Read<&Settings::xSensibility>, 0.5, 3},
    {"controls", "InvertMouseXAxis", Read<&Settings::invertMouseXAxis>, 0, 1},
    {"controls", "InvertMouseYAxis", Read<&Settings::invertMouseYAxis>, 0, 1},
    {"controls", "InvertControllerXAxis", Read<&Settings::invertControllerXAxis>, 0, 1},
    {"controls", "InvertControllerYAxis", Read<&Settings::invertControllerYAxis>, 0, 1},
    {"controls", "kForward", Read<&Settings::kForward>, 0x57, 1},
    {"controls", "kBackward", Read<&Settings::kBackward>, 0x53, 2},
    {"controls", "kLeft", Read<&Settings::kLeft>, 0x41, 3},
    {"controls", "kRight", Read<&Settings::kRight>, 0x44, 4},
    {"controls", "kSprint", Read<&Settings::kSprint>, 0xA0, 5},
    {"controls", "kJump", Read<&Settings::kJump>, 0x20, 6},
    {"controls", "kAction", Read<&Settings::kAction>, 0x45, 7},
    {"controls", "kDevConsole", Read<&Settings::kDevConsole>, 0xC0, 8},
    {"controls", "kSnapshot", Read<&Settings::kSnapshot>, 0x7B, 9},
    {"controls", "kPause", Read<&Settings::kPause>, 0x50, 10},
};

// Every key of kKeys set to its changed value, each section once.
std::string EveryKeyChanged()
{
    // A header is written whenever the section changes from the previous row, so the rows of kKeys
    // must stay grouped by section. Doubles go out with the stream's default format: 10.5 is
    // written as "10.5", and key codes as decimal.
    std::ostringstream text;
    std::string section;
    for (const KeyRow& row : kKeys) {
        if (section != row.section) {
            section = row.section;
            text << "[" << section << "]\n";
        }
        text << row.key << "=" << row.changed << "\n";
    }
    return text.str();
}

// Each key of kKeys holds the value column picks for it.
void ExpectEveryKey(const Settings& s, double KeyRow::*column)
{
    // The comparison is exact. Every value in the table, such as 0.5 or 20.25, is exactly
    // representable as a float, so reading a member back as a double loses nothing.
    for (const KeyRow& row : kKeys)
        EXPECT_EQ(row.member(s), row.*column) << "[" << row.section << "] " << row.key;
}

// Extends LogFixture, so every load writes its progress to a fresh log and mirror.
class SettingsTest : public LogFixture {
protected:
    Settings Load(const std::string& iniText)
    {
        // Every Load overwrites the same file, so no case sees another case's keys.
        std::string path = dir + "/config.ini";
        WriteWholeFile(path, iniText);
        Settings settings;
        LoadSettings(settings, path, kDesktop);
        return settings;
    }

    // Standard error while loading iniText, with the file's path taken off
    // the front of every line.
    std::string NoticesFor(const std::string& iniText, Settings* loaded = nullptr)
    {
        testing::internal::CaptureStderr();
        Settings settings = Load(iniText);
        std::string notices = testing::internal::GetCapturedStderr();
        if (loaded != nullptr)
            *loaded = settings;
        // Each notice begins with the path and a blank. The search resumes at the same offset,
        // since the erase moved the next text there.
        const std::string prefix = dir + "/config.ini ";
        for (size_t at = notices.find(prefix); at != std::string::npos; at = notices.find(prefix, at))
            notices.erase(at, prefix.size());
        return notices;
    }
};

// Loading the changed file first proves that every member moved away from its default. Reopening
// the log then empties it and the mirror holds nothing old, so only the second load is checked.
// LoadSettings must reset every member, not keep the previous values.
TEST_F(SettingsTest, MissingFileGivesEveryDefault)
{
    Settings s = Load(EveryKeyChanged());
    ASSERT_EQ(s.kPause, 10) << "the changed file must have been read";
    MirroredPieces().clear();
    CloseLogFile();
    OpenLogFile(logPath.c_str());

    LoadSettings(s, dir + "/absent.ini", kDesktop);

    ExpectEveryKey(s, &KeyRow::byDefault);
    // Defaults come from the desktop's size, 2020 - 100 by 1130 - 50, which is 1920 by 1080. The
    // window sits at 0,0, not at the desktop's corner. The extents are minus and plus half the
    // height, then plus and minus half the width: -540, 540, 960, -960.
    EXPECT_EQ(s.windowRect.left, 0);
    EXPECT_EQ(s.windowRect.top, 0);
    EXPECT_EQ(s.windowRect.right, 1920);
    EXPECT_EQ(s.windowRect.bottom, 1080);
    EXPECT_FLOAT_EQ(s.aspectRatio, 16.0f / 9.0f);
    EXPECT_EQ(s.screenExtents[0], -540.0f);
    EXPECT_EQ(s.screenExtents[1], 540.0f);
    EXPECT_EQ(s.screenExtents[2], 960.0f);
    EXPECT_EQ(s.screenExtents[3], -960.0f);

    EXPECT_EQ(MirroredPieces(), (std::vector<std::wstring>{L"Loading config files... ", L"done!\n"}));
    EXPECT_TRUE(
        MatchesWhole(LogText(), std::string(kTimestampPattern) + "Loading config files\\.\\.\\. done!\r\n"))
        << LogText();
}

TEST_F(SettingsTest, EveryKeyIsReadFromItsSection)
{
    Settings s = Load(EveryKeyChanged());
    ExpectEveryKey(s, &KeyRow::changed);
    // The rectangle runs from WindowX and WindowY by the window size: 7 + 640 = 647 and 9 + 480 =
    // 489. The extents follow the 320 by 240 back buffer: -120, 120, 160, -160.
    EXPECT_EQ(s.windowRect.left, 7);
    EXPECT_EQ(s.windowRect.top, 9);
    EXPECT_EQ(s.windowRect.right, 647);
    EXPECT_EQ(s.windowRect.bottom, 489);
    EXPECT_FLOAT_EQ(s.aspectRatio, 4.0f / 3.0f);
    EXPECT_EQ(s.screenExtents[0], -120.0f);
    EXPECT_EQ(s.screenExtents[1], 120.0f);
    EXPECT_EQ(s.screenExtents[2], 160.0f);
    EXPECT_EQ(s.screenExtents[3], -160.0f);
}

struct SettingsCase {
    const char* name;
    const char* ini;
    std::function<void(const Settings&)> check;
};

TEST_F(SettingsTest, FileValuesFollowTheReadingRules)
{
    const SettingsCase cases[] = {
        {"full screen takes the desktop's right and bottom edges and ignores the window keys",
         "[display]\nFullscreen=1\nWindowWidth=800\nWindowHeight=600\nWindowX=5\nWindowY=6\nBorderless=1\n",
         [](const Settings& s) {
             EXPECT_TRUE(s.fullscreen);
             // In full screen the width and height are the desktop's right and bottom edges, 2020
             // and 1130, not its size of 1920 by 1080. The back buffer follows the window.
             EXPECT_EQ(s.windowWidth, 2020);
             EXPECT_EQ(s.windowHeight, 1130);
             EXPECT_EQ(s.windowX, 0);
             EXPECT_EQ(s.windowY, 0);
             EXPECT_FALSE(s.borderless);
             EXPECT_EQ(s.resolutionX, 2020);
             EXPECT_EQ(s.resolutionY, 1130);
         }},
        {"decimal and hexadecimal key codes bind the same key",
         "[controls]\nkJump=32\nkAction=0x20\nkPause=0x1B\nkSprint=shift\n",
         [](const Settings& s) {
             EXPECT_EQ(s.kJump, 0x20);
             EXPECT_EQ(s.kAction, 0x20);
             EXPECT_EQ(s.kPause, 0x1B);
             // A word is no key code and reads as 0.
             EXPECT_EQ(s.kSprint, 0);
         }},
        {"8-bit values keep the low byte, bools are any non-zero",
         "[display]\nTexQuality=258\nTexFiltering=-1\nSubtitles=-5\n[audio]\nMasterVolume=300\n"
         "[game]\nDebug=2\nCheats=0\n",
         [](const Settings& s) {
             // Byte members keep the low byte: 258 becomes 2, -1 becomes 255 and 300 becomes 44.
             EXPECT_EQ(s.texQuality, 2);
             EXPECT_EQ(s.texFiltering, 255);
             EXPECT_TRUE(s.subtitles);
             EXPECT_EQ(s.masterVolume, 44);
             EXPECT_TRUE(s.debug);
             EXPECT_FALSE(s.cheats);
         }},
        {"floats that are not numbers, or not finite, are 0",
         "[display]\nRenderDistance1=abc\nRenderDistance2=1e999\n[controls]\nmSensibility=nan\nxSensibility="
         "inf\n",
         [](const Settings& s) {
             EXPECT_EQ(s.renderDistance1, 0.0f);
             EXPECT_EQ(s.renderDistance2, 0.0f);
             EXPECT_EQ(s.mSensibility, 0.0f);
             EXPECT_EQ(s.xSensibility, 0.0f);
         }},
        {"a float value is cut to 31 characters before conversion",
         "[controls]\nmSensibility=0.0000000000000000000000000000019\n",
         [](const Settings& s) { EXPECT_EQ(s.mSensibility, 0.0f); }},
        {"comments, CR LF and names in other case",
         "; settings\r\n[DISPLAY]\r\n# WindowWidth=1\r\n  windowwidth = 800 \r\nWINDOWHEIGHT=\"600\"\r\n"
         "[Controls]\r\nKJUMP=0x45\r\n",
         [](const Settings& s) {
             EXPECT_EQ(s.windowWidth, 800);
             EXPECT_EQ(s.windowHeight, 600);
             EXPECT_EQ(s.kJump, 0x45);
         }},
        {"garbage and huge integers wrap like the platform's conversion",
         "[display]\nWindowWidth=4294967297\nWindowHeight=12px\nAAMult=abc\nAOResolution=-2147483649\n",
         [](const Settings& s) {
             // "4294967297" wraps to 1, "12px" reads as 12, "abc" as 0, and "-2147483649" wraps to
             // INT32_MAX.
             EXPECT_EQ(s.windowWidth, 1);
             EXPECT_EQ(s.windowHeight, 12);
             EXPECT_EQ(s.aaMult, 0);
             EXPECT_EQ(s.aoResolution, 2147483647);
         }},
        {"negative sizes are used as they are",
         "[display]\nWindowWidth=-800\nWindowHeight=600\nWindowX=100\nResolutionY=-3\n",
         [](const Settings& s) {
             EXPECT_EQ(s.windowWidth, -800);
             // ResolutionX is absent, so it takes the window width, -800. ResolutionY is -3, which
             // gives extents 1.5 and -1.5 in the first two places. The right edge is 100 + (-800)
             // = -700.
             EXPECT_EQ(s.windowRect.left, 100);
             EXPECT_EQ(s.windowRect.right, -700);
             EXPECT_FLOAT_EQ(s.aspectRatio, -800.0f / 600.0f);
             EXPECT_EQ(s.resolutionX, -800);
             EXPECT_EQ(s.screenExtents[0], 1.5f);
             EXPECT_EQ(s.screenExtents[1], -1.5f);
             EXPECT_EQ(s.screenExtents[2], -400.0f);
             EXPECT_EQ(s.screenExtents[3], 400.0f);
         }},
        {"window edges beyond 32 bits do not overflow",
         "[display]\nWindowX=2147483647\nWindowY=-2147483648\nWindowWidth=100\nWindowHeight=-100\n",
         [](const Settings& s) {
             // The rectangle's edges are wider than 32 bits: 2147483647 + 100 gives 2147483747,
             // and -2147483648 - 100 gives -2147483748.
             EXPECT_EQ(s.windowRect.right, 2147483747LL);
             EXPECT_EQ(s.windowRect.bottom, -2147483748LL);
         }},
        {"an odd back buffer has half-pixel extents", "[display]\nResolutionX=801\nResolutionY=601\n",
         [](const Settings& s) {
             // Half of 601 is 300.5 and half of 801 is 400.5.
             EXPECT_EQ(s.screenExtents[0], -300.5f);
             EXPECT_EQ(s.screenExtents[2], 400.5f);
         }},
        {"an empty value keeps the default", "[display]\nWindowWidth=\nFullscreen=\n",
         [](const Settings& s) {
             EXPECT_EQ(s.windowWidth, 1920);
             EXPECT_FALSE(s.fullscreen);
         }},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads into a fresh Settings, and the trace names the case in any failure.
        c.check(Load(c.ini));
    }
}

TEST_F(SettingsTest, ZeroSizesFallBackWithWarningsOnTheSameLine)
{
    Settings s = Load("[display]\nWindowWidth=0\nWindowHeight=0\nResolutionX=0\nResolutionY=0\n");
    EXPECT_EQ(s.windowWidth, 1920);
    EXPECT_EQ(s.windowHeight, 1080);
    EXPECT_EQ(s.resolutionX, 1920);
    EXPECT_EQ(s.resolutionY, 1080);
    EXPECT_FLOAT_EQ(s.aspectRatio, 16.0f / 9.0f);
    // Each warning is a piece that continues the "Loading config files" line, so the file gets one
    // timestamp and a single CR LF. The order is window width, window height, device width, device
    // height.
    EXPECT_EQ(MirroredPieces(), (std::vector<std::wstring>{
                                    L"Loading config files... ",
                                    L"window width cannot be 0! defaulting to desktop resolution... ",
                                    L"window height cannot be 0! defaulting to desktop resolution... ",
                                    L"device width cannot be 0! defaulting to window size... ",
                                    L"device height cannot be 0! defaulting to window size... ",
                                    L"done!\n",
                                }));
    EXPECT_TRUE(
        MatchesWhole(LogText(), std::string(kTimestampPattern) +
                                    "Loading config files\\.\\.\\. "
                                    "window width cannot be 0! defaulting to desktop resolution\\.\\.\\. "
                                    "window height cannot be 0! defaulting to desktop resolution\\.\\.\\. "
                                    "device width cannot be 0! defaulting to window size\\.\\.\\. "
                                    "device height cannot be 0! defaulting to window size\\.\\.\\. "
                                    "done!\r\n"))
        << LogText();
}

TEST_F(SettingsTest, BackBufferFallsBackToTheWindowNotTheDesktop)
{
    // The window width falls back to the desktop's 1920 first, and ResolutionX then takes that
    // 1920. The absent ResolutionY takes the window height, 700.
    Settings s = Load("[display]\nWindowWidth=0\nWindowHeight=700\nResolutionX=0\n");
    EXPECT_EQ(s.windowWidth, 1920);
    EXPECT_EQ(s.resolutionX, 1920);
    EXPECT_EQ(s.resolutionY, 700);
    EXPECT_EQ(MirroredPieces(), (std::vector<std::wstring>{
                                    L"Loading config files... ",
                                    L"window width cannot be 0! defaulting to desktop resolution... ",
                                    L"device width cannot be 0! defaulting to window size... ",
                                    L"done!\n",
                                }));

    MirroredPieces().clear();
    s = Load("[display]\nWindowWidth=640\nWindowHeight=480\nResolutionY=0\n");
    EXPECT_EQ(s.resolutionX, 640);
    EXPECT_EQ(s.resolutionY, 480);
    // Three pieces: the start, one device-height warning and "done!".
    EXPECT_EQ(MirroredPieces().size(), 3u);
}

TEST_F(SettingsTest, ZeroDesktopLeavesAFiniteAspectRatio)
{
    std::string path = dir + "/absent.ini";
    Settings s;
    // A zero desktop makes the window fallback give 0 again. The aspect ratio must then be 1
    // rather than 0/0.
    LoadSettings(s, path, ScreenRect{0, 0, 0, 0});
    EXPECT_EQ(s.windowWidth, 0);
    EXPECT_EQ(s.windowHeight, 0);
    EXPECT_EQ(s.aspectRatio, 1.0f);
}

// Each notice reads "[section] key=value: reason; consequence", one per key and in file order. Key
// codes outside 1..255 are named: 0 leaves the key unbound, and 0x10057 keeps its low 16 bits,
// 0x57. Control characters and bytes that are not UTF-8 are shown as "?". The last case must
// produce no notice at all.
TEST_F(SettingsTest, UnusableValuesAreNamedOnStandardErrorOncePerKey)
{
    const struct {
        const char* ini;
        const char* notices;
    } cases[] = {
        // Bindings that are not numbers, or not codes a key press sends.
        {"[controls]\nkJump=Space\nkForward=W          ; walk\nkPause=0x\nkBackward=\n",
         "[controls] kJump=Space: not a key code (decimal or 0x hexadecimal); jump is unbound\n"
         "[controls] kForward=W: not a key code (decimal or 0x hexadecimal); forward is unbound\n"
         "[controls] kPause=0x: not a key code (decimal or 0x hexadecimal); pause is unbound\n"
         "[controls] kBackward=: not a key code (decimal or 0x hexadecimal); backward is unbound\n"},
        {"[controls]\nkJump=32abc\nkLeft=0\nkRight=300\nkAction=0x10057\nkSprint=-32\n",
         "[controls] kJump=32abc: not a key code (decimal or 0x hexadecimal), only 32 is read; jump is bound "
         "to 0x20\n"
         "[controls] kLeft=0: key codes are 1..255; left is unbound\n"
         "[controls] kRight=300: key codes are 1..255; right never fires\n"
         "[controls] kAction=0x10057: key codes are 1..255; action is bound to its low 16 bits, 0x57\n"
         "[controls] kSprint=-32: key codes are 1..255; sprint never fires\n"},
        {"[controls]\nkSprint=0x10\nkAction=0x79\nkSnapshot=0x01\n",
         "[controls] kSprint=0x10: no key sends this code as a key press; sprint never fires\n"
         "[controls] kAction=0x79: no key sends this code as a key press; action never fires\n"
         "[controls] kSnapshot=0x01: no key sends this code as a key press; the screenshot key never "
         "fires\n"},
        // Numbers the readers cut short or cannot read.
        {"[display]\nWindowWidth=800px\nAAMult=4294967298\nTexQuality=258\n[game]\nDebug=yes\n"
         "[controls]\nmSensibility=fast\nxSensibility=0.25x\n",
         "[display] WindowWidth=800px: text after the number is ignored; read as 800\n"
         "[display] AAMult=4294967298: beyond the 32-bit range; read as 2\n"
         "[display] TexQuality=258: outside 0..255; stored as 2\n"
         "[game] Debug=yes: not a whole number; read as 0 (off)\n"
         "[controls] mSensibility=fast: not a number; read as 0\n"
         "[controls] xSensibility=0.25x: text after the number is ignored; read as 0.25\n"},
        {"[display]\nRenderDistance1=1e39\nRenderDistance2=0.0000000000000000000000000000019\n",
         "[display] RenderDistance1=1e39: out of range for a float; read as 0\n"
         "[display] RenderDistance2=0.0000000000000000000000000000019: longer than 31 characters; only "
         "0.00000000000000000000000000000 is read\n"},
        // Keys and sections the game does not read.
        {"[controls]\nkFoward=0x57\nkJump=0x20\nkJump=0x45\n[display]\nDebug=1\n[control]\nkJump=1\n"
         "[Controls]\nkPause=0x1B\n",
         "[controls] kFoward=0x57: not a setting of [controls]; ignored\n"
         "[controls] kJump=0x45: kJump is set more than once; only the first is read\n"
         "[display] Debug=1: Debug belongs in [game]; ignored\n"
         "[control]: not a section the game reads; its keys are ignored\n"
         "[Controls]: a second [Controls] section; only the first is read, its keys are ignored\n"},
        {"[display]\nFullscreen=1\nWindowWidth=800\nBorderless=1\n",
         "[display] Fullscreen=1: WindowWidth, Borderless are not read in full screen; the window covers the "
         "desktop\n"},
        // Text from the file reaches the terminal without its control characters
        // (C0, C1) or bytes that are not UTF-8; UTF-8 text stays as written.
        {"[controls]\nkJump=\x1b[2J\x07\n",
         "[controls] kJump=?[2J?: not a key code (decimal or 0x hexadecimal); jump is unbound\n"},
        {"[controls]\nk\xC3\xA9\xFF\x9B\xC2\x9B\xE2\x82\xAC\xC0\xAF\xED\xA0\x80\xE2\x82=1\n",
         "[controls] k\xC3\xA9???\xE2\x82\xAC???????" "=1: not a setting of [controls]; ignored\n"},
        // Comments after values, case and blanks are normal: nothing to say.
        {"[DISPLAY]\nWindowWidth = 1280   ; pixels\nVSync=1 # on\nAAMult=\n[controls]\nkForward=0x57         "
         "; W\n"
         "mSensibility=.5       ; mouse\nkJump=32;space\nkSprint=0xa0\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        EXPECT_EQ(NoticesFor(c.ini), c.notices);
    }
}

// The sound uses MasterVolume and FXVolume as the number written, held to
// 0..100; what it holds back is named. The two stored bytes keep the
// file's rule, and the volumes nothing uses are not held.
TEST_F(SettingsTest, VolumesAreHeldTo0Through100AndSaySo)
{
    // soundMasterVolume and soundFxVolume are the parsed integers held to 0..100. The stored byte
    // keeps the file's wrapping, so MasterVolume=300 is sound volume 100 but byte 44. MusicVolume
    // is not held, so its notice names only the wrap.
    const struct {
        const char* ini;
        int32_t master, fx;
        const char* notices;
    } cases[] = {
        {"", 50, 50, ""},
        {"[audio]\nMasterVolume=100\nFXVolume=0\n", 100, 0, ""},
        {"[audio]\nMasterVolume=150\nFXVolume=101\n", 100, 100,
         "[audio] MasterVolume=150: above 100; used as 100\n[audio] FXVolume=101: above 100; used as 100\n"},
        {"[audio]\nMasterVolume=300\nFXVolume=-5\nMusicVolume=300\n", 100, 0,
         "[audio] MasterVolume=300: above 100; used as 100\n[audio] FXVolume=-5: below 0; used as 0\n"
         "[audio] MusicVolume=300: outside 0..255; stored as 44\n"},
        {"[audio]\nMasterVolume=loud\nFXVolume=75%\n", 0, 75,
         "[audio] MasterVolume=loud: not a whole number; used as 0\n"
         "[audio] FXVolume=75%: text after the number is ignored; used as 75\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        Settings s;
        EXPECT_EQ(NoticesFor(c.ini, &s), c.notices);
        EXPECT_EQ(c.master, s.soundMasterVolume);
        EXPECT_EQ(c.fx, s.soundFxVolume);
    }
    const Settings wrapped = Load("[audio]\nMasterVolume=300\n");
    EXPECT_EQ(44, wrapped.masterVolume);
}

TEST_F(SettingsTest, TheSampleFileNeedsNoNotice)
{
    Settings s;
    // The sample is read from the working directory. The assertion on the width shows whether it
    // was found there.
    EXPECT_EQ(NoticesFor(ReadWholeFile("config.ini"), &s), "");
    ASSERT_EQ(s.windowWidth, 1280) << "the sample config.ini was not found";
    EXPECT_EQ(s.kForward, 0x57);
}

}  // namespace

TEST(RecordedSettings, RoundTripBitForBitAndRefuseUnsoundBlocks)
{
    Settings recorded;
    recorded.debug = true;
    recorded.cameraWobble = false;
    recorded.invertControllerYAxis = true;
    // Negative zero and INT32_MIN in kSnapshot check that the values come back bit for bit, sign
    // included.
    recorded.mSensibility = -0.0f;
    recorded.xSensibility = 0.1f;
    recorded.kForward = 0x26;
    recorded.kSnapshot = int32_t(0x80000000u);
    const std::vector<uint8_t> block = EncodeRecordedSettings(recorded);

    Settings replayed;
    replayed.resolutionX = 320;  // not part of the block: stays as the local file has it
    ASSERT_TRUE(DecodeRecordedSettings(block, replayed));
    // Encoding the decoded settings again must give the same bytes, so nothing is lost or rounded.
    EXPECT_EQ(EncodeRecordedSettings(replayed), block);
    EXPECT_TRUE(replayed.debug);
    EXPECT_FALSE(replayed.cameraWobble);
    EXPECT_TRUE(replayed.invertControllerYAxis);
    EXPECT_TRUE(std::signbit(replayed.mSensibility));
    EXPECT_EQ(replayed.kForward, 0x26);
    EXPECT_EQ(replayed.kSnapshot, recorded.kSnapshot);
    EXPECT_EQ(replayed.resolutionX, 320);

    std::vector<uint8_t> flagTwo = block, shorter = block, nan = block;
    // A flag byte other than 0 or 1, a block one byte short and a NaN sensitivity must each be
    // refused.
    flagTwo[0] = 2;
    shorter.pop_back();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&nan[6], &notANumber, 4);  // mSensibility follows the six flags
    for (const std::vector<uint8_t>* bad : {&flagTwo, &shorter, &nan}) {
        Settings untouched;
        EXPECT_FALSE(DecodeRecordedSettings(*bad, untouched));
        // The defaults 0.5 and false show that a refused block leaves the target unchanged.
        EXPECT_EQ(untouched.mSensibility, 0.5f);
        EXPECT_FALSE(untouched.debug);
    }
}

TEST(RecordedSettings, ChangesNameTheKeyAndBothValuesAsTheFileWouldHoldThem)
{
    Settings local, recorded;
    recorded.debug = true;
    recorded.mSensibility = 0.8f;
    recorded.kJump = 0x4A;
    recorded.resolutionX = 7;  // not recorded
    std::vector<std::string> said;
    // Changes come in the order shown and are written as the file would hold them: bools as 0 or
    // 1, floats as short decimals, key codes as 0x hexadecimal. resolutionX is not recorded, so it
    // is not listed.
    for (const SettingChange& change : RecordedSettingChanges(local, recorded))
        said.push_back("[" + change.section + "] " + change.key + " " + change.local + " -> " + change.recorded);
    EXPECT_EQ(said, (std::vector<std::string>{"[game] Debug 0 -> 1", "[controls] mSensibility 0.5 -> 0.8",
                                              "[controls] kJump 0x20 -> 0x4A"}));
    EXPECT_TRUE(RecordedSettingChanges(recorded, recorded).empty());
}
