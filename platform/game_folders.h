// Where the game's files live. A working directory that holds config.ini or
// Shaders/ is a game folder and every path is relative to it, as the game has
// always run; otherwise the game is an installed one: settings, log, pictures
// and saves go to the user's XDG base directories and the shaders and maps
// come from the data folder installed beside the executable. Every path the
// program reads or writes comes from here. Resolved once per process.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/files.h"

// One file or folder and where it came from.
struct GamePath {
    std::string path;    // relative in a game folder, else absolute; empty: none known
    std::string source;  // for people: why this place ("$XDG_STATE_HOME", ...)
};

struct GameFolders {
    bool gameFolder = true;        // the working directory holds config.ini or Shaders/
    std::string workingDirectory;  // absolute; for messages
    GamePath configFile;           // config.ini, read once at start-up
    GamePath defaultConfig;        // installed config.ini, copied on a first start; none in a game folder
    GamePath logFile;              // log.txt, written afresh each run
    GamePath screenshotFolder;     // made when the first shot is saved
    GamePath saveFolder;           // scene saves; made when the first is written
    GamePath shaderFolder;         // main.hlsl, test.hlsl, plain.hlsl
    GamePath mapFolder;            // maps shipped with the game
    GamePath cacheFolder;          // files the game can always rebuild; a game folder's too
};

// What resolution reads from the process, so tests can give their own.
struct FolderEnvironment {
    std::string workingDirectory;  // absolute
    std::string executable;        // the running program, symbolic links resolved; empty when unknown
    std::string accountHome;       // home folder from the user database; empty when unknown
    std::map<std::string, std::string> variables;  // HOME and the XDG_*_HOME variables that are set
};

// The process's own: working directory, /proc/self/exe, the user database
// and the environment.
FolderEnvironment ProcessFolderEnvironment();

// Every path from env. Looks at the file system only to tell a game folder,
// to find the installed data folder and to read the user-dirs file; creates
// nothing.
GameFolders ResolveGameFolders(const FolderEnvironment& env);

// Makes what start-up needs before the log is opened: the folder of log.txt
// and, on a first start, config.ini copied from the installed default
// (comments and all). A folder or file that cannot be made is named on
// standard error, one line each, and the game goes on: without a log
// (logFile.path emptied) or with the installed default's settings
// (configFile becomes defaultConfig). Nothing to do in a game folder.
void PrepareGameFolders(GameFolders& folders);

// The process's folders: resolved from ProcessFolderEnvironment on the first
// call, prepared by PrepareProcessGameFolders, then kept for the run. The
// first call belongs to the main thread, before any other thread starts.
const GameFolders& GameFolderPaths();
// PrepareGameFolders on the process's folders; only the first call acts.
void PrepareProcessGameFolders();

// Makes folder, and the folders above it that are missing, for the game to
// write in (saves, screenshots): in an installed game each with mode 0700,
// the user's alone, as the XDG base directories ask of the folders a
// program makes in them; in a game folder with 0755, as always (both less
// the process's umask). Failures as CreateFolder gives them.
FileResult CreateGameFolder(const GameFolders& folders, const std::string& folder);

// A folder the game keeps files of its own in, and what it is for people
// ("save folder").
struct OwnFolder {
    std::string path;
    const char* what;
};

// Every folder that holds the game's own files, the most particular first:
// shaders, maps, saves, screenshots and the cache; in an installed game also
// the vorlandis folders the settings, the log and the saves are kept in, and
// the installed data folder. A game folder itself is not one of them (runs
// are recorded beside config.ini there), but its config.ini and log.txt are
// files of the game's own. Folders with no path are left out.
std::vector<OwnFolder> GameOwnFolders(const GameFolders& folders);

// The --help and Debug console text: whether this is a game folder, then one
// line per file or folder with its path and source.
std::string DescribeGameFolders(const GameFolders& folders);

// The folder the user-dirs file (text, as in ~/.config/user-dirs.dirs)
// gives for key ("XDG_PICTURES_DIR"): the last line of the form
// KEY="$HOME/..." or KEY="/...", with backslash escapes, $HOME replaced by
// home. Empty when no such line names a folder other than home itself (a
// folder set to $HOME is switched off).
std::string UserDirsFolder(const std::string& text, const std::string& key, const std::string& home);
