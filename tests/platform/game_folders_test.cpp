// Where the game's files live: a game folder keeps today's relative paths;
// elsewhere the XDG base directories, the user-dirs file and the data folder
// installed beside the executable decide, and a first start brings the
// default settings. Each case builds its own environment in a scratch tree.
#include "platform/game_folders.h"
#include "support/file_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch tree: an installed layout under prefix, a HOME folder, and an
// empty working directory. With these, ResolveGameFolders sees no game folder by default and falls
// back to the base directories and the installed data.
class GameFoldersTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An installed game: <prefix>/bin/vorlandis beside <prefix>/share/vorlandis.
        fs::create_directories(root + "/prefix/bin");
        fs::create_directories(root + "/prefix/share/vorlandis/Shaders");
        // The later first-start test expects exactly this text to be copied into the user's
        // config.ini. This shows the default is copied byte for byte.
        std::ofstream(root + "/prefix/share/vorlandis/config.ini") << "; the default\n[game]\nDebug=0\n";
        fs::create_directories(root + "/home");
        fs::create_directories(root + "/empty");
        // The working directory holds neither config.ini nor Shaders, so it is not a game folder;
        // the description test expects that sentence about it.
        env.workingDirectory = root + "/empty";
        env.executable = root + "/prefix/bin/vorlandis";
        env.accountHome = "/nonexistent-account-home";
        // HOME is set, so the results come from it rather than from accountHome; the
        // base-directory cases show accountHome used only when HOME is absent.
        env.variables["HOME"] = root + "/home";
    }
    ScratchFolder scratch{"folders"};
    // Members are initialised in declaration order, so root must stay declared after scratch,
    // whose folder it reads.
    const std::string root = scratch.string();
    FolderEnvironment env;
};

TEST_F(GameFoldersTest, AGameFolderKeepsEveryPathRelativeToIt)
{
    // Each marker gets its own folder holding only that one entry, so each pass shows a single
    // marker is enough to make a game folder.
    for (const char* marker : {"config.ini", "Shaders"}) {
        const std::string folder = root + "/game-" + marker;
        fs::create_directories(folder);
        std::ofstream(folder + "/" + marker);  // either is enough, of any kind
        env.workingDirectory = folder;
        const GameFolders folders = ResolveGameFolders(env);
        EXPECT_TRUE(folders.gameFolder) << marker;
        EXPECT_EQ(folders.configFile.path, "config.ini");
        EXPECT_EQ(folders.logFile.path, "log.txt");
        EXPECT_EQ(folders.screenshotFolder.path, "screenshots");
        EXPECT_EQ(folders.saveFolder.path, "saves");
        EXPECT_EQ(folders.shaderFolder.path, "Shaders");
        EXPECT_EQ(folders.mapFolder.path, "maps");
        // A game folder uses its own config.ini, so there is no separate default to copy.
        EXPECT_EQ(folders.defaultConfig.path, "");
        // The cache alone still follows HOME, even inside a game folder.
        EXPECT_EQ(folders.cacheFolder.path, root + "/home/.cache/vorlandis");

        // Preparing a game folder makes nothing.
        GameFolders prepared = folders;
        PrepareGameFolders(prepared);
        EXPECT_EQ(prepared.configFile.path, "config.ini");
        // A base-directory prepare would create HOME/.config for the settings; its absence shows
        // nothing outside the game folder was touched.
        EXPECT_FALSE(fs::exists(root + "/home/.config"));
    }
}

TEST_F(GameFoldersTest, BaseDirectoriesComeFromTheirVariablesOrTheHomeFolder)
{
    const std::string home = root + "/home";
    // Expected paths per case; an empty string means the place has no location at all.
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        std::string accountHome;
        std::string config, log, saves, cache;
    } cases[] = {
        {"defaults under $HOME",
         {{"HOME", home}},
         "",
         home + "/.config/vorlandis/config.ini",
         home + "/.local/state/vorlandis/log.txt",
         home + "/.local/share/vorlandis/saves",
         home + "/.cache/vorlandis"},
        {"every variable set",
         {{"HOME", home},
          {"XDG_CONFIG_HOME", "/c"},
          {"XDG_STATE_HOME", "/s/"},
          {"XDG_DATA_HOME", "/d"},
          {"XDG_CACHE_HOME", "/k"}},
         "",
         "/c/vorlandis/config.ini",
         "/s/vorlandis/log.txt",
         "/d/vorlandis/saves",
         "/k/vorlandis"},
        {"relative and empty values are ignored",
         {{"HOME", home}, {"XDG_CONFIG_HOME", "rel/config"}, {"XDG_STATE_HOME", ""}},
         "",
         home + "/.config/vorlandis/config.ini",
         home + "/.local/state/vorlandis/log.txt",
         home + "/.local/share/vorlandis/saves",
         home + "/.cache/vorlandis"},
        {"no $HOME: the account's home",
         {},
         "/account",
         "/account/.config/vorlandis/config.ini",
         "/account/.local/state/vorlandis/log.txt",
         "/account/.local/share/vorlandis/saves",
         "/account/.cache/vorlandis"},
        {"no home at all",
         {{"HOME", "relative"}, {"XDG_DATA_HOME", "/d"}},
         "",
         "",
         "",
         "/d/vorlandis/saves",
         ""},
    };
    // Each case replaces the whole variable map and the account home, so the HOME set in SetUp
    // does not carry over between cases. In "every variable set", "/s/" gives "/s/vorlandis" with
    // one slash.
    for (const Case& c : cases) {
        env.variables = c.variables;
        env.accountHome = c.accountHome;
        const GameFolders folders = ResolveGameFolders(env);
        // No case can be a game folder, since the working directory stays the empty one.
        EXPECT_FALSE(folders.gameFolder) << c.what;
        EXPECT_EQ(folders.configFile.path, c.config) << c.what;
        EXPECT_EQ(folders.logFile.path, c.log) << c.what;
        EXPECT_EQ(folders.saveFolder.path, c.saves) << c.what;
        EXPECT_EQ(folders.cacheFolder.path, c.cache) << c.what;
    }

    // A relative XDG_STATE_HOME is rejected and an unset XDG_CONFIG_HOME falls back. The source
    // text tells these two reasons apart.
    env.variables = {{"HOME", home}, {"XDG_STATE_HOME", "state"}};
    const GameFolders folders = ResolveGameFolders(env);
    EXPECT_EQ(folders.logFile.source, "$HOME/.local/state, as $XDG_STATE_HOME is not an absolute path");
    EXPECT_EQ(folders.configFile.source, "$HOME/.config, as $XDG_CONFIG_HOME is not set");
}

// The installed data folder is found relative to the executable, so a moved
// installation still finds its own; a missing one is said in the source.
TEST_F(GameFoldersTest, TheDataFolderIsFoundBesideTheExecutable)
{
    // The executable is prefix/bin/vorlandis, so the data folder is prefix/share/vorlandis. The
    // data folder is found beside the executable, not at a fixed prefix.
    GameFolders folders = ResolveGameFolders(env);
    const std::string data = root + "/prefix/share/vorlandis";
    EXPECT_EQ(folders.shaderFolder.path, data + "/Shaders");
    EXPECT_EQ(folders.mapFolder.path, data + "/maps");
    EXPECT_EQ(folders.defaultConfig.path, data + "/config.ini");
    EXPECT_EQ(folders.shaderFolder.source, "installed with " + env.executable);

    // Moving the whole prefix moves the executable with it; the new path alone must lead to the
    // new data folder.
    fs::rename(root + "/prefix", root + "/moved");
    env.executable = root + "/moved/bin/vorlandis";
    folders = ResolveGameFolders(env);
    EXPECT_EQ(folders.shaderFolder.path, root + "/moved/share/vorlandis/Shaders");

    // Debian's layout for games: /usr/games beside /usr/share/games.
    fs::create_directories(root + "/usr/games");
    // Only the data folder is made here; the executable file itself need not exist for its path to
    // be resolved.
    fs::create_directories(root + "/usr/share/games/vorlandis/Shaders");
    env.executable = root + "/usr/games/vorlandis";
    folders = ResolveGameFolders(env);
    EXPECT_EQ(folders.shaderFolder.path, root + "/usr/share/games/vorlandis/Shaders");

    // Two levels above root/elsewhere/vorlandis is root, so the expected path is
    // root/share/vorlandis/Shaders. The path is still formed even though nothing is installed
    // there.
    env.executable = root + "/elsewhere/vorlandis";
    folders = ResolveGameFolders(env);
    EXPECT_EQ(folders.shaderFolder.path, root + "/share/vorlandis/Shaders");
    // The source text reports the folder as missing, while the path is kept, so the description
    // can name where it was looked for.
    EXPECT_EQ(folders.shaderFolder.source, "missing: no data folder is installed with " + env.executable);
}

TEST_F(GameFoldersTest, TheUserDirsFileNamesThePicturesFolder)
{
    // UserDirsFolder only parses text, so the home here is a plain string that need not exist.
    const std::string home = "/home/ada";
    struct Case {
        const char* text;
        std::string folder;
    } cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", home + "/Pictures"},
        {"# comment\n  XDG_PICTURES_DIR = \"$HOME/Bilder/\"  \r\n", home + "/Bilder"},
        {"XDG_PICTURES_DIR=\"/srv/shots\"\n", "/srv/shots"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"Best\\\" \\\\Shots\"\n", home + "/My \"Best\" \\Shots"},
        {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", home + "/b"},
        // Switched off: pointing at the home folder itself.
        {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME\"\n", ""},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", ""},
        // Not the form the file has: ignored.
        {"XDG_PICTURES_DIR=\"Pictures\"\n", ""},
        {"XDG_PICTURES_DIR=$HOME/Pictures\n", ""},
        {"XDG_PICTURES_DIR=\"$HOME/unclosed\n", ""},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", ""},
        {"XDG_PICTURES_DIRS=\"$HOME/x\"\n", ""},
        {"#XDG_PICTURES_DIR=\"$HOME/x\"\n", ""},
        {"XDG_PICTURES_DIR=\"$HOME/bell\a\"\n", ""},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
        {"", ""},
    };
    // In order, the cases show: $HOME expanded; a comment line, spaces around '=', trailing
    // blanks, CRLF and a trailing slash tolerated; an absolute path kept; backslash escapes
    // undone; and the last assignment winning, even when it switches the folder off. Then come
    // unquoted, relative, unclosed, $HOMEWORK, a longer key, a commented line, a control
    // character, another key and empty text, all giving "".
    for (const Case& c : cases)
        EXPECT_EQ(UserDirsFolder(c.text, "XDG_PICTURES_DIR", home), c.folder) << c.text;
    EXPECT_EQ(UserDirsFolder("XDG_PICTURES_DIR=\"$HOME/x\"\n", "XDG_PICTURES_DIR", ""), "")
        << "$HOME cannot be expanded without a home";
    // 5000 characters plus the leading slash is refused as a whole rather than cut down.
    EXPECT_EQ(
        UserDirsFolder("XDG_PICTURES_DIR=\"/" + std::string(5000, 'a') + "\"\n", "XDG_PICTURES_DIR", home),
        "")
        << "a path longer than any folder's";
}

TEST_F(GameFoldersTest, ScreenshotsGoToThePicturesFolderElseTheDataFolder)
{
    const std::string home = root + "/home";
    GameFolders folders = ResolveGameFolders(env);
    // Without a user-dirs file, screenshots go into the data base directory.
    EXPECT_EQ(folders.screenshotFolder.path, home + "/.local/share/vorlandis/screenshots");

    fs::create_directories(home + "/.config");
    // XDG_CONFIG_HOME is unset here, so the file is looked for in HOME/.config. A Vorlandis
    // subfolder is added under the pictures folder.
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    folders = ResolveGameFolders(env);
    EXPECT_EQ(folders.screenshotFolder.path, home + "/Bilder/Vorlandis");
    EXPECT_EQ(folders.screenshotFolder.source, "XDG_PICTURES_DIR in " + home + "/.config/user-dirs.dirs");

    // The file lives in $XDG_CONFIG_HOME; a FIFO in its place is not waited on.
    env.variables["XDG_CONFIG_HOME"] = root + "/xdg-config";
    fs::create_directories(root + "/xdg-config");
    // Opening a FIFO for reading would block until a writer appears. The test would hang if the
    // resolver opened it that way.
    ASSERT_EQ(mkfifo((root + "/xdg-config/user-dirs.dirs").c_str(), 0644), 0);
    folders = ResolveGameFolders(env);
    // Once XDG_CONFIG_HOME is set, the HOME/.config file above is no longer read. The result drops
    // back to the data-folder screenshots.
    EXPECT_EQ(folders.screenshotFolder.path, home + "/.local/share/vorlandis/screenshots");
}

TEST_F(GameFoldersTest, AFirstStartCopiesTheDefaultSettingsAndMakesTheLogFolder)
{
    GameFolders folders = ResolveGameFolders(env);
    // Preparing copies the installed default into the user's config path and creates the log's
    // state folder.
    PrepareGameFolders(folders);
    const std::string config = root + "/home/.config/vorlandis/config.ini";
    EXPECT_EQ(folders.configFile.path, config);
    EXPECT_EQ(ReadFileText(config), "; the default\n[game]\nDebug=0\n");
    EXPECT_TRUE(fs::is_directory(root + "/home/.local/state/vorlandis"));
    struct stat status {};
    ASSERT_EQ(stat((root + "/home/.local/state/vorlandis").c_str(), &status), 0);
    // Mode 0700 is expected whatever the umask; the next test pins the umask to show this.
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "the user's own folder";

    // The player's own settings are never replaced.
    std::ofstream(config) << "[game]\nDebug=1\n";
    folders = ResolveGameFolders(env);
    // A second resolve and prepare with config.ini already present must leave the player's edits
    // untouched.
    PrepareGameFolders(folders);
    EXPECT_EQ(ReadFileText(config), "[game]\nDebug=1\n");
}

// The folders the game makes to write in are the user's alone in an
// installed game, base directories included (~/.local/share did not exist);
// a game folder's stay as they always were.
TEST_F(GameFoldersTest, FoldersMadeForSavesAndScreenshotsAreTheUsersAlone)
{
    // Under a fixed umask of 022, a 0700 result cannot come from the umask. It also makes the
    // game-folder case come out as 0777 & ~022 = 0755.
    const mode_t umaskBefore = umask(022);
    const GameFolders installed = ResolveGameFolders(env);
    for (const std::string& folder : {installed.saveFolder.path, installed.screenshotFolder.path})
        EXPECT_EQ(CreateGameFolder(installed, folder).error, 0u) << folder;
    // Every parent that was missing, starting from .local, gets 0700, not just the last folder.
    for (const char* made : {"/home/.local", "/home/.local/share", "/home/.local/share/vorlandis",
                             "/home/.local/share/vorlandis/saves", "/home/.local/share/vorlandis/screenshots"}) {
        struct stat status {};
        ASSERT_EQ(stat((root + made).c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }

    // Only the gameFolder flag is set on an otherwise default GameFolders. This shows that flag
    // alone decides the mode.
    GameFolders gameFolder;
    gameFolder.gameFolder = true;
    EXPECT_EQ(CreateGameFolder(gameFolder, root + "/empty/saves").error, 0u);
    struct stat status {};
    ASSERT_EQ(stat((root + "/empty/saves").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    // The test's umask is undone so later tests run under the one they started with.
    umask(umaskBefore);
}

// Folders that cannot be made: the game goes on with what it has. Run as
// root the permissions are no obstacle, so the obstacles are files where
// folders should be.
TEST_F(GameFoldersTest, FoldersThatCannotBeMadeLeaveTheGameWithoutThem)
{
    // A regular file where a folder is needed makes creating under it fail with "Not a directory".
    // This works even when the tests run as root.
    std::ofstream(root + "/state-file") << "a file";
    std::ofstream(root + "/config-file") << "a file";
    env.variables["XDG_STATE_HOME"] = root + "/state-file";
    env.variables["XDG_CONFIG_HOME"] = root + "/config-file";
    GameFolders folders = ResolveGameFolders(env);
    testing::internal::CaptureStderr();
    PrepareGameFolders(folders);
    const std::string said = testing::internal::GetCapturedStderr();
    // Without a state folder, the log path is emptied, and the game runs with no log rather than
    // stopping.
    EXPECT_EQ(folders.logFile.path, "") << "no log";
    // When the user's config cannot be created, the installed default is read in its place.
    EXPECT_EQ(folders.configFile.path, root + "/prefix/share/vorlandis/config.ini")
        << "the installed default's settings";
    EXPECT_NE(said.find("vorlandis: " + root +
                        "/state-file/vorlandis: cannot be created (Not a directory); "
                        "the game runs without a log\n"),
              std::string::npos)
        << said;
    EXPECT_NE(
        said.find("vorlandis: " + root + "/config-file/vorlandis/config.ini: cannot be created (" + root +
                  "/config-file/vorlandis: Not a directory); the installed default's settings are used\n"),
        std::string::npos)
        << said;

    // No data folder either: the missing shaders are explained before the
    // shader step fails.
    env.variables.erase("XDG_STATE_HOME");
    // With no data folder and no game folder, the shaders cannot be found anywhere; the message
    // names both reasons.
    env.executable = root + "/elsewhere/vorlandis";
    folders = ResolveGameFolders(env);
    testing::internal::CaptureStderr();
    PrepareGameFolders(folders);
    const std::string missing = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        missing.find(root + "/empty is not a game folder (it holds neither config.ini nor Shaders/) and " +
                     root + "/share/vorlandis/Shaders is missing"),
        std::string::npos)
        << missing;
}

TEST_F(GameFoldersTest, TheDescriptionNamesEachPlaceAndWhy)
{
    const GameFolders installed = ResolveGameFolders(env);
    const std::string text = DescribeGameFolders(installed);
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // the sentence.
    EXPECT_EQ(text.rfind("Files: " + root + "/empty is not a game folder", 0), 0u) << text;
    EXPECT_NE(
        text.find(
            "  log               " + root +
            "/home/.local/state/vorlandis/log.txt  ($HOME/.local/state, as $XDG_STATE_HOME is not set)\n"),
        std::string::npos)
        << text;
    // Names are padded to a fixed column, and each line ends with its source in parentheses.
    EXPECT_NE(text.find("  shaders           " + root + "/prefix/share/vorlandis/Shaders  (installed with " +
                        env.executable + ")\n"),
              std::string::npos)
        << text;

    // An empty config.ini in the working directory turns it into a game folder on the next
    // resolve.
    std::ofstream(root + "/empty/config.ini");
    const std::string game = DescribeGameFolders(ResolveGameFolders(env));
    EXPECT_NE(game.find("is a game folder"), std::string::npos) << game;
    EXPECT_NE(game.find("  settings          config.ini\n"), std::string::npos) << game;
    // A game folder has no default config, so no line for the default settings is printed.
    EXPECT_EQ(game.find("default settings"), std::string::npos) << game;
}

}  // namespace
