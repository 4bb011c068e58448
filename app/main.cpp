// Process entry: the command-line options (none: the game as it always
// runs), then the game; the window is shown normally.
#include <string>

#include "app/frame.h"
#include "app/session.h"
#include "platform/game_folders.h"
#include "platform/system.h"

namespace {

constexpr int kUsageExitCode = 2;

}  // namespace

int main(int argc, char** argv)
{
    // Before log.txt is opened: from here on a stop signal ends the game
    // through its shut-down (or start-up's failure path), never outright.
    InstallStopSignalHandlers();
    // Before anything opens a file: log.txt must never become standard
    // output or error because the game was started with one of them closed.
    EnsureStandardStreamsOpen();

    RunOptions options;
    std::string error;
    if (!ParseRunOptions(argc, argv, options, error)) {
        WriteStandardError("vorlandis: " + error + " (vorlandis --help lists the options)\n");
        return kUsageExitCode;
    }
    if (options.help) {
        WriteStandardOutput(
            FromUtf8(RunOptionsHelp() + std::string("\n") + DescribeGameFolders(GameFolderPaths())));
        return 0;
    }
    if (!StartSession(options, error)) {
        WriteStandardError("vorlandis: " + error + "\n");
        return kUsageExitCode;
    }
    constexpr int showNormal = 1;
    return RunGame(showNormal);
}
