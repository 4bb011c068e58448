// Game folder or installed game: the XDG base directories, the user-dirs
// file, the data folder beside the executable, and the first start's copy
// of the default settings.
#include "platform/game_folders.h"

#include "platform/files.h"
#include "platform/system.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

// Where the data folder lies relative to the executable's folder: where the
// install rules put it (the build passes the value), or where Debian's games
// keep theirs (/usr/games beside /usr/share/games).
#ifndef VORLANDIS_DATA_FROM_BIN
#define VORLANDIS_DATA_FROM_BIN "../share/vorlandis"
#endif

namespace {

namespace fs = std::filesystem;

// Every path in a game folder carries this as its source; DescribeGameFolders compares against it
// to leave that source off such rows.
constexpr const char* kGameFolderSource = "the game folder";
// The user-dirs file and the default config.ini are small; anything larger
// is not one.
constexpr size_t kMaxUserDirsBytes = 64 * 1024;
constexpr size_t kMaxDefaultConfigBytes = 4 * 1024 * 1024;
// UserDirsFolder accepts a value of at most this many characters, the $HOME prefix included; a
// longer one makes the line unsound and it is skipped.
constexpr size_t kMaxUserDirsPath = 4096;
// Folders the game makes in the base directories are the user's alone.
constexpr unsigned kPrivateFolderMode = 0700;

// The only variables ProcessFolderEnvironment copies into env.variables; Variable returns empty
// for any other name, so BaseFolder would then always fall back to the home folder.
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                                  "XDG_CACHE_HOME"};

// An empty folder leaves name as it is (a relative path); otherwise exactly one slash joins them:
// Join("/home/a/", "x") and Join("/home/a", "x") both give "/home/a/x".
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// "log.txt" gives ".", "/log.txt" gives "/", and "/a/b/log.txt" gives "/a/b".
std::string ParentFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A lone "/" is kept so the root does not become empty; "/home/a//" becomes "/home/a".
std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

// lstat does not follow links, so a dangling symbolic link still counts as existing.
bool PathExists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// stat follows links, so a link to a folder counts as one; a missing path, an empty one or any
// other stat failure is false.
bool IsFolder(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// An absent variable and one set to the empty string both give empty, which BaseFolder reports as
// "is not set".
std::string Variable(const FolderEnvironment& env, const std::string& name)
{
    const auto found = env.variables.find(name);
    return found == env.variables.end() ? std::string() : found->second;
}

// $HOME when it is an absolute path, else the user database's; empty when
// neither is known.
std::string HomeFolder(const FolderEnvironment& env)
{
    const std::string home = Variable(env, "HOME");
    if (IsAbsolute(home))
        return WithoutTrailingSlashes(home);
    return IsAbsolute(env.accountHome) ? WithoutTrailingSlashes(env.accountHome) : std::string();
}

// An XDG base directory: the variable when it holds an absolute path (a
// relative one is ignored, as the base-directory rules say), else
// fallback under the home folder.
GamePath BaseFolder(const FolderEnvironment& env, const std::string& variable, const std::string& fallback)
{
    const std::string value = Variable(env, variable);
    if (IsAbsolute(value))
        return GamePath{WithoutTrailingSlashes(value), "$" + variable};
    // With XDG_CONFIG_HOME="cfg" and HOME=/home/a, the result is "/home/a/.config" with source
    // "$HOME/.config, as $XDG_CONFIG_HOME is not an absolute path".
    const std::string why = "$" + variable + (value.empty() ? " is not set" : " is not an absolute path");
    const std::string home = HomeFolder(env);
    if (home.empty())
        return GamePath{"", "nowhere: " + why + " and there is no home folder"};
    return GamePath{home + "/" + fallback, "$HOME/" + fallback + ", as " + why};
}

// An empty base passes through with its "nowhere: ..." source, so every path derived from it keeps
// the reason no place is known.
GamePath Under(const GamePath& base, const std::string& name)
{
    if (base.path.empty())
        return base;
    return GamePath{Join(base.path, name), base.source};
}

// <prefix>/share/vorlandis for <prefix>/bin/vorlandis; when no candidate
// exists, the first one, said to be missing. Empty path when the executable
// is unknown.
GamePath InstalledDataFolder(const FolderEnvironment& env)
{
    if (env.executable.empty())
        return GamePath{"", "nowhere: the game cannot tell where its executable is"};
    const fs::path bin = fs::path(env.executable).parent_path();
    std::string first;
    // Candidates are tried in order and the first existing folder wins. For /usr/games/vorlandis
    // with the default setting they are /usr/share/vorlandis, then /usr/share/games/vorlandis;
    // lexically_normal removes ".." without resolving links.
    for (const char* relative : {VORLANDIS_DATA_FROM_BIN, "../share/games/vorlandis"}) {
        const std::string path = WithoutTrailingSlashes((bin / relative).lexically_normal().string());
        if (IsFolder(path))
            return GamePath{path, "installed with " + env.executable};
        if (first.empty())
            first = path;
    }
    // The path is not empty even though nothing is there, so the shader and map paths derived from
    // it name a missing folder; PrepareGameFolders warns about this with IsFolder.
    return GamePath{first, "missing: no data folder is installed with " + env.executable};
}

// Prefers <pictures>/Vorlandis from configBase's user-dirs.dirs. A read failure, or no usable
// XDG_PICTURES_DIR line, falls back to <data>/vorlandis/screenshots.
GamePath ScreenshotFolder(const GamePath& configBase, const GamePath& dataBase, const std::string& home)
{
    if (!configBase.path.empty()) {
        const std::string userDirs = Join(configBase.path, "user-dirs.dirs");
        std::string text;
        if (ReadRegularFile(userDirs, kMaxUserDirsBytes, text).error == 0) {
            const std::string pictures = UserDirsFolder(text, "XDG_PICTURES_DIR", home);
            if (!pictures.empty())
                return GamePath{Join(pictures, "Vorlandis"), "XDG_PICTURES_DIR in " + userDirs};
        }
    }
    GamePath folder = Under(dataBase, "vorlandis/screenshots");
    // The note is added only when a path is known; an empty path keeps its "nowhere: ..." source
    // unchanged.
    if (!folder.path.empty())
        folder.source += "; no pictures folder named in the user-dirs file";
    return folder;
}

// One message, one line on standard error.
void Say(const std::string& text)
{
    WriteStandardError("vorlandis: " + text + "\n");
}

// Copies the installed default to the user's config.ini; false with the
// reason when it cannot.
bool CopyDefaultConfig(const GameFolders& folders, std::string& reason)
{
    std::string bytes;
    const FileResult read = ReadRegularFile(folders.defaultConfig.path, kMaxDefaultConfigBytes, bytes);
    if (read.error != 0) {
        reason = folders.defaultConfig.path + ": " + read.reason;
        return false;
    }
    // CreateFolder also makes the missing folders above config.ini, each with mode 0700.
    const std::string folder = ParentFolder(folders.configFile.path);
    const FileResult made = CreateFolder(folder, kPrivateFolderMode);
    if (made.error != 0) {
        reason = folder + ": " + made.reason;
        return false;
    }
    const FileResult written = WriteNewFile(folders.configFile.path, bytes.data(), bytes.size());
    // kErrorFileExists counts as success. A config.ini that appeared after PrepareConfig's
    // PathExists check is kept, not written over.
    if (written.error != 0 && written.error != kErrorFileExists) {
        reason = written.reason;
        return false;
    }
    return true;
}

// The settings of a first start; the installed default is read in place of
// a config.ini that cannot be made.
void PrepareConfig(GameFolders& folders)
{
    const bool haveDefault = !folders.defaultConfig.path.empty() && PathExists(folders.defaultConfig.path);
    // No config base could be found, so the installed default is read in place, if it exists;
    // without one, configFile stays empty.
    if (folders.configFile.path.empty()) {
        if (haveDefault) {
            Say("config.ini has no folder (" + folders.configFile.source +
                "); the installed default's settings are used");
            folders.configFile = folders.defaultConfig;
        }
        return;
    }
    // An existing config.ini, even a dangling link, is never touched, and without an installed
    // default there is nothing to copy.
    if (PathExists(folders.configFile.path) || !haveDefault)
        return;
    std::string reason;
    if (CopyDefaultConfig(folders, reason))
        return;
    Say(folders.configFile.path + ": cannot be created (" + reason +
        "); the installed default's settings are used");
    // The default's path takes over, with a source naming the file that could not be made.
    folders.configFile =
        GamePath{folders.defaultConfig.path,
                 "the installed default, as " + folders.configFile.path + " cannot be created"};
}

void PrepareLogFolder(GameFolders& folders)
{
    if (folders.logFile.path.empty()) {
        Say("log.txt has no folder (" + folders.logFile.source + "); the game runs without a log");
        return;
    }
    const std::string folder = ParentFolder(folders.logFile.path);
    const FileResult made = CreateFolder(folder, kPrivateFolderMode);
    if (made.error == 0)
        return;
    Say(folder + ": cannot be created (" + made.reason + "); the game runs without a log");
    // Emptying the path is how later code learns to run without a log; the source keeps the
    // reason.
    folders.logFile = GamePath{"", "nowhere: " + folder + " cannot be created"};
}

// The single GameFolders shared by GameFolderPaths and PrepareProcessGameFolders. It is resolved
// when the function-local static is first initialised, and PrepareGameFolders later edits it in
// place.
GameFolders& ProcessFolders()
{
    static GameFolders folders = ResolveGameFolders(ProcessFolderEnvironment());
    return folders;
}

}  // namespace

FolderEnvironment ProcessFolderEnvironment()
{
    FolderEnvironment env;
    // One error code serves both calls. On failure each returns an empty path, so workingDirectory
    // or executable is left empty; InstalledDataFolder reports an empty executable.
    std::error_code failure;
    env.workingDirectory = fs::current_path(failure).string();
    env.executable = fs::read_symlink("/proc/self/exe", failure).string();
    // An executable replaced while it runs (an upgrade) is named so.
    const std::string deleted = " (deleted)";
    // The suffix is stripped only when the name is longer than it, so an executable named just "
    // (deleted)" stays as it is.
    if (env.executable.size() > deleted.size() &&
        env.executable.compare(env.executable.size() - deleted.size(), deleted.size(), deleted) == 0)
        env.executable.resize(env.executable.size() - deleted.size());

    // If 16384 bytes are too small for the entry, getpwuid_r fails and accountHome stays empty.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        env.accountHome = found->pw_dir;

    // A variable set to an empty value is stored as empty and treated like an unset one.
    for (const char* name : kVariables) {
        if (const char* value = std::getenv(name))
            env.variables[name] = value;
    }
    return env;
}

GameFolders ResolveGameFolders(const FolderEnvironment& env)
{
    GameFolders folders;
    folders.workingDirectory = env.workingDirectory;
    // Any entry named config.ini or Shaders counts, whatever its kind, because PathExists uses
    // lstat.
    folders.gameFolder = PathExists(Join(env.workingDirectory, "config.ini")) ||
                         PathExists(Join(env.workingDirectory, "Shaders"));
    // Resolved before the branch, so a game folder's cache also lives in the XDG cache base.
    folders.cacheFolder = Under(BaseFolder(env, "XDG_CACHE_HOME", ".cache"), "vorlandis");
    if (folders.gameFolder) {
        // Relative paths, resolved against the working directory when they are opened;
        // defaultConfig stays empty here.
        folders.configFile = GamePath{"config.ini", kGameFolderSource};
        folders.logFile = GamePath{"log.txt", kGameFolderSource};
        folders.screenshotFolder = GamePath{"screenshots", kGameFolderSource};
        folders.saveFolder = GamePath{"saves", kGameFolderSource};
        folders.shaderFolder = GamePath{"Shaders", kGameFolderSource};
        folders.mapFolder = GamePath{"maps", kGameFolderSource};
        return folders;
    }

    const std::string home = HomeFolder(env);
    const GamePath configBase = BaseFolder(env, "XDG_CONFIG_HOME", ".config");
    const GamePath dataBase = BaseFolder(env, "XDG_DATA_HOME", ".local/share");
    const GamePath data = InstalledDataFolder(env);
    folders.configFile = Under(configBase, "vorlandis/config.ini");
    // The default settings, shaders and maps all come from the one installed data folder, so a
    // missing one leaves all three pointing at the same absent place.
    folders.defaultConfig = Under(data, "config.ini");
    folders.logFile = Under(BaseFolder(env, "XDG_STATE_HOME", ".local/state"), "vorlandis/log.txt");
    folders.screenshotFolder = ScreenshotFolder(configBase, dataBase, home);
    folders.saveFolder = Under(dataBase, "vorlandis/saves");
    folders.shaderFolder = Under(data, "Shaders");
    folders.mapFolder = Under(data, "maps");
    return folders;
}

void PrepareGameFolders(GameFolders& folders)
{
    if (folders.gameFolder)
        return;
    // The log folder is handled first. Both steps report on standard error and only change
    // folders; they never stop start-up.
    PrepareLogFolder(folders);
    PrepareConfig(folders);
    // An empty shader path makes stat fail, so this reports "cannot be found" rather than naming a
    // path.
    if (!IsFolder(folders.shaderFolder.path))
        Say(folders.workingDirectory +
            " is not a game folder (it holds neither config.ini nor Shaders/) and " +
            (folders.shaderFolder.path.empty() ? "the installed shaders cannot be found"
                                               : folders.shaderFolder.path + " is missing") +
            ": start the game in its folder, or install it");
}

const GameFolders& GameFolderPaths()
{
    return ProcessFolders();
}

void PrepareProcessGameFolders()
{
    static bool prepared = false;
    if (prepared)
        return;
    // Set before the call, so any later call returns at once, even one made while preparation is
    // still running.
    prepared = true;
    PrepareGameFolders(ProcessFolders());
}

FileResult CreateGameFolder(const GameFolders& folders, const std::string& folder)
{
    // A game folder gets 0755 and an installed game 0700, each less the umask.
    return CreateFolder(folder, folders.gameFolder ? 0755 : kPrivateFolderMode);
}

std::vector<OwnFolder> GameOwnFolders(const GameFolders& folders)
{
    std::vector<OwnFolder> candidates = {
        {folders.shaderFolder.path, "shader folder"},
        {folders.mapFolder.path, "map folder"},
        {folders.saveFolder.path, "save folder"},
        {folders.screenshotFolder.path, "screenshot folder"},
        {folders.cacheFolder.path, "cache folder"},
    };
    if (!folders.gameFolder) {
        // For example, /home/a/.config/vorlandis/config.ini gives /home/a/.config/vorlandis; the
        // save folder's parent is the vorlandis data folder, and the default's parent is the
        // installed data folder.
        const auto parentOf = [](const GamePath& place) {
            return place.path.empty() ? std::string() : ParentFolder(place.path);
        };
        candidates.push_back({parentOf(folders.configFile), "settings folder"});
        candidates.push_back({parentOf(folders.logFile), "log folder"});
        candidates.push_back({parentOf(folders.saveFolder), "data folder"});
        candidates.push_back({parentOf(folders.defaultConfig), "installed data folder"});
    }
    std::vector<OwnFolder> own;
    // Entries with an empty path are dropped here, so callers never see a folder with no path.
    for (const OwnFolder& folder : candidates)
        if (!folder.path.empty())
            own.push_back(folder);
    return own;
}

std::string DescribeGameFolders(const GameFolders& folders)
{
    // Each row points to a member of GameFolders, so a single loop prints every GamePath in this
    // order.
    const struct {
        const char* label;
        GamePath GameFolders::*member;
    } rows[] = {
        {"settings", &GameFolders::configFile}, {"default settings", &GameFolders::defaultConfig},
        {"log", &GameFolders::logFile},         {"screenshots", &GameFolders::screenshotFolder},
        {"saves", &GameFolders::saveFolder},    {"shaders", &GameFolders::shaderFolder},
        {"maps", &GameFolders::mapFolder},      {"cache", &GameFolders::cacheFolder},
    };
    std::string text = "Files: " + folders.workingDirectory;
    text += folders.gameFolder
                ? " is a game folder (it holds config.ini or Shaders/), so the game's files are in it:\n"
                : " is not a game folder (it holds neither config.ini nor Shaders/), so the game uses "
                  "the folders of an installed game:\n";
    for (const auto& row : rows) {
        const GamePath& entry = folders.*row.member;
        // A game folder has no installed default, so its row is left out.
        if (folders.gameFolder && row.member == &GameFolders::defaultConfig)
            continue;
        std::string line = std::string("  ") + row.label;
        // Pads the label to a 20-character column; the longest label, "  default settings", takes
        // 18.
        line.resize(20, ' ');
        line += entry.path.empty() ? std::string("(none)") : entry.path;
        // In a game folder only rows from elsewhere, such as the cache, show their source; an
        // installed game shows every source.
        if (!(folders.gameFolder && entry.source == kGameFolderSource))
            line += "  (" + entry.source + ")";
        text += line + "\n";
    }
    return text;
}

std::string UserDirsFolder(const std::string& text, const std::string& key, const std::string& home)
{
    std::string found;
    size_t start = 0;
    // Each matching line overwrites found, so the last usable one wins; a later malformed line is
    // skipped and does not clear an earlier result.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        size_t at = line.find_first_not_of(" \t");
        // After the key the next non-blank character must be '=', so a longer key such as
        // XDG_PICTURES_DIRX never matches.
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
            continue;
        at = line.find_first_not_of(" \t", at + key.size());
        if (at == std::string::npos || line[at] != '=')
            continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line[at] != '"')
            continue;
        at += 1;

        std::string value;
        // "$HOME" must be followed by '/' or the closing quote, and needs a known home.
        // XDG_PICTURES_DIR="$HOME/Pictures" with home /home/a gives "/home/a/Pictures".
        if (line.compare(at, 5, "$HOME") == 0) {
            if (home.empty() || at + 5 >= line.size() || (line[at + 5] != '/' && line[at + 5] != '"'))
                continue;
            value = home;
            at += 5;
        } else if (at >= line.size() || line[at] != '/') {
            continue;
        }
        bool closed = false;
        bool sound = true;
        for (; at < line.size() && sound; ++at) {
            unsigned char c = static_cast<unsigned char>(line[at]);
            if (c == '"') {
                closed = true;
                break;
            }
            // A backslash takes the next character literally; one at the very end of the line is
            // kept as itself.
            if (c == '\\' && at + 1 < line.size())
                c = static_cast<unsigned char>(line[++at]);
            sound = c >= 0x20 && c != 0x7F && value.size() < kMaxUserDirsPath;
            value += char(c);
        }
        // A missing closing quote, a control character, DEL or an over-long value discards the
        // whole line.
        if (!closed || !sound)
            continue;
        value = WithoutTrailingSlashes(value);
        // "$HOME/" becomes "/home/a/", trimmed to "/home/a". That equals home, so the folder is
        // switched off and found is cleared.
        found = value == home ? std::string() : value;
    }
    return found;
}
