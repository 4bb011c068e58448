// The font step on a real device: what fontconfig picks, and what a machine
// without a usable font reports. Each case reads its own fontconfig
// configuration through FONTCONFIG_FILE: the factory loads a configuration
// of its own, so nothing of fontconfig's process-wide state carries over.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/result.h"
#include "gfx/text.h"
#include "gfx_fixture.h"

namespace {

// A fontconfig configuration in a scratch folder, in force while it lives.
struct FontconfigFile {
    std::filesystem::path folder;
    explicit FontconfigFile(const std::string& body)
    {
        folder = std::filesystem::temp_directory_path() /
                 ("vorlandis_fontconfig_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
            << "<fontconfig>\n<cachedir>/var/cache/fontconfig</cachedir>\n"
            << "<cachedir>" << (folder / "cache").string() << "</cachedir>\n"
            << body << "</fontconfig>\n";
        setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
    }
    ~FontconfigFile()
    {
        unsetenv("FONTCONFIG_FILE");
        std::filesystem::remove_all(folder);
    }
};

}  // namespace

using FontTest = GraphicsFixture;

TEST_F(FontTest, FamiliesResolveToInstalledFontsAndDebugNamesThem)
{
    Recorder recorder;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(LoadFonts(graphics, true), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Recorder::Log(), L"Loading fonts... done!\n");
    ASSERT_NE(graphics.fontFactory, nullptr);
    ASSERT_NE(graphics.arialFont, nullptr);
    ASSERT_NE(graphics.consolasFont, nullptr);
    EXPECT_EQ(FontFamily(graphics.arialFont), L"Arial");
    EXPECT_EQ(FontFamily(graphics.consolasFont), L"Consolas");
    for (FontWrapper* font : {graphics.arialFont, graphics.consolasFont}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(FontFile(font))) << FontFile(font);
        EXPECT_NE(err.find("\"" + ToUtf8(FontFamily(font)) + "\" is drawn with " + FontFile(font) + "\n"),
                  std::string::npos)
            << err;
    }

    FontFactory* other = reinterpret_cast<FontFactory*>(1);
    EXPECT_EQ(CreateFontFactory(0x1234, &other), E_INVALIDARG_RESULT);
    EXPECT_EQ(other, nullptr);
}

TEST_F(FontTest, NoFontsAtAllFailTheArialWrapperWithItsMessage)
{
    FontconfigFile config("");  // no font folder at all
    Recorder recorder;
    EXPECT_EQ(LoadFonts(graphics, false), E_FONT_NOT_FOUND_RESULT);
    EXPECT_EQ(lastResult, E_FONT_NOT_FOUND_RESULT);
    EXPECT_EQ(Recorder::Log(), L"Loading fonts... ERROR: 0x88985002\n");
    ASSERT_EQ(Recorder::Boxes().size(), 1u);
    EXPECT_EQ(Recorder::Boxes()[0].caption, L"Error");
    EXPECT_EQ(Recorder::Boxes()[0].text,
              L"Unable to create font wrapper for font \"Arial\".\n"
              L"Error code: Indicates the specified font does not exist. (0x88985002)");
    EXPECT_NE(graphics.fontFactory, nullptr);
    EXPECT_EQ(graphics.arialFont, nullptr);
    EXPECT_EQ(graphics.consolasFont, nullptr);
}

TEST_F(FontTest, AnUnreadableConsolasFailsThatWrapperAndKeepsArial)
{
    // Every font picked for "Consolas" points at a file that is not there.
    FontconfigFile config(
        "<dir>/usr/share/fonts</dir>\n"
        "<match target=\"font\"><test target=\"pattern\" name=\"family\"><string>Consolas</string></test>"
        "<edit name=\"file\" mode=\"assign\"><string>/nonexistent/font.ttf</string></edit></match>\n");
    Recorder recorder;
    EXPECT_EQ(LoadFonts(graphics, false), E_FONT_FILE_FORMAT_RESULT);
    EXPECT_EQ(Recorder::Log(), L"Loading fonts... ERROR: 0x88985000\n");
    ASSERT_EQ(Recorder::Boxes().size(), 1u);
    EXPECT_EQ(Recorder::Boxes()[0].text,
              L"Unable to create font wrapper for font \"Consolas\".\n"
              L"Error code: Indicates an error in an input file such as a font file. (0x88985000)");
    EXPECT_NE(graphics.arialFont, nullptr);
    EXPECT_EQ(graphics.consolasFont, nullptr);
}

// Looking the fonts up ahead, on another thread, finds what the font step
// finds by itself, failures included; a lookup replaced by another is freed.
TEST_F(FontTest, FontsLookedUpAheadAreTheOnesTheStepFindsItself)
{
    const char* const configurations[] = {
        nullptr,  // the machine's own
        "",       // no fonts at all
        "<dir>/usr/share/fonts</dir>\n"
        "<match target=\"font\"><test target=\"pattern\" name=\"family\"><string>Consolas</string></test>"
        "<edit name=\"file\" mode=\"assign\"><string>/nonexistent/font.ttf</string></edit></match>\n",
    };
    for (const char* body : configurations) {
        std::unique_ptr<FontconfigFile> config;
        if (body != nullptr)
            config = std::make_unique<FontconfigFile>(body);
        struct Outcome {
            int32_t result;
            std::wstring log;
            std::string arial, consolas;
        } outcomes[2];
        for (const bool ahead : {false, true}) {
            if (ahead) {
                UseOpenedFonts(OpenStartingFonts().get());  // replaced at once: the first lookup is freed
                UseOpenedFonts(OpenStartingFonts().get());
            }
            Recorder recorder;
            Outcome& outcome = outcomes[ahead ? 1 : 0];
            outcome.result = LoadFonts(graphics, false);
            outcome.log = Recorder::Log();
            outcome.arial = graphics.arialFont != nullptr ? FontFile(graphics.arialFont) : "";
            outcome.consolas = graphics.consolasFont != nullptr ? FontFile(graphics.consolasFont) : "";
            ReleaseFonts(graphics);
        }
        SCOPED_TRACE(body != nullptr ? body : "(the machine's configuration)");
        EXPECT_EQ(outcomes[1].result, outcomes[0].result);
        EXPECT_EQ(outcomes[1].log, outcomes[0].log);
        EXPECT_EQ(outcomes[1].arial, outcomes[0].arial);
        EXPECT_EQ(outcomes[1].consolas, outcomes[0].consolas);
    }
}
