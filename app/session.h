// The run's session around the frame loop: the command-line options, the
// record and replay journal's set-up, the settings a recording carries, the
// world-state hash, the frame limit and the replay's verdict. Without options
// none of this changes what the game does. One session per process, set up
// before start-up and kept until the process ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Settings;

struct RunOptions {
    std::string recordPath;   // --record FILE: empty when not recording
    std::string replayPath;   // --replay FILE: empty for live input
    uint64_t frameLimit = 0;  // --frames N: stop after N frames; 0 for no limit
    bool fast = false;        // --fast: no waiting for vsync or for the recorded time
    bool help = false;        // --help
    uint64_t hostPort = 0;    // --host PORT: share this game's world on UDP PORT; 0 for none
    std::string connectTo;    // --connect ADDRESS:PORT: join the shared world there; empty for none
};

// Reads argv[1..argc-1] by one table of options: a flag takes no value, a
// file or a count comes as "--name VALUE" or "--name=VALUE" (as the next
// argument, a VALUE that starts with "--" only behind a "--": "--replay --
// --my.replay"), and every option may be given once. False with a one-line
// error for an unknown option, a missing, bad or too large value, an option
// given twice or a stray argument.
bool ParseRunOptions(int argc, const char* const* argv, RunOptions& options, std::string& error);
// The text --help prints: usage and one line per option.
const char* RunOptionsHelp();

// Opens the journal the options ask for, before start-up: reads and checks
// the replay file, creates the record file; or opens the shared world's
// endpoint (--host, --connect). False with a one-line error.
bool StartSession(const RunOptions& options, std::string& error);

// Start-up, right after config.ini is read: a replay puts the recorded
// simulation settings in place of the file's (each difference noted on
// standard error), a recording stores them in its header, and --fast turns
// VSync off.
void ApplySessionSettings(Settings& settings);

// After each frame: ends the frame in the journal. False when the loop must
// stop: the program quit (running false), the frame limit, or the replay's
// end or divergence.
bool EndSessionFrame(bool running);

// After shut-down: prints a replay's verdict ("replay matches: N frames",
// "replay diverged at frame K" or "replay stopped at frame K of N; no
// divergence up to there") on standard output and returns the exit code: 0,
// 3 or 4 for a replay, exitCode otherwise.
int FinishSession(int exitCode);
