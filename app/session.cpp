/*
 * Turns the command line into RunOptions, sets up recording, replay and a shared world from them,
 * and wraps each frame of the game loop. ParseRunOptions reads argv against one table of option
 * rules. StartSession opens the journal or the network endpoint, and ApplySessionSettings then
 * swaps in or stores the recorded settings. EndSessionFrame runs after every frame, and
 * FinishSession turns a replay's outcome into an exit code. These calls share the single
 * file-level Session, which StartSession resets, so they must come in that order.
 */
#include "app/session.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/application.h"
#include "core/byte_codec.h"
#include "core/settings.h"
#include "input/gamepad.h"
#include "platform/files.h"
#include "platform/game_folders.h"
#include "platform/journal.h"
#include "platform/system.h"

namespace {

// Exit codes FinishSession returns for a diverged and for a stopped replay; the --help text names
// the same numbers.
constexpr int kReplayDivergedExitCode = 3;
constexpr int kReplayStoppedExitCode = 4;

struct Session {
    RunOptions options;
    uint64_t frames = 0;  // frames run so far
    ReplayProgress replay = ReplayProgress::Going;  // how the replay's last frame ended
};

// The one session of the process; StartSession overwrites it, so counts and the replay verdict
// never carry over from an earlier start.
Session session;

// One line on standard error per setting whose config.ini value differs from the replay's: the
// file, section, key, both values, and which one wins.
void NoteReplayedSetting(const SettingChange& change)
{
    WriteStandardError(GameFolderPaths().configFile.path + " [" + change.section + "] " + change.key + "=" +
                       change.local + ": the replay was recorded with " + change.recorded +
                       "; the replay's value is used\n");
}

// False (with why) when path is a file the game itself uses, one in any of
// its own folders, or the one being replayed: a recording must never replace
// one of them.
bool RecordingTargetFree(const std::string& path, const std::string& replayPath, std::string& error)
{
    const GameFolders& folders = GameFolderPaths();
    const struct {
        const std::string& file;
        const char* what;
    } taken[] = {
        {replayPath, "would overwrite the file being replayed"},
        {folders.configFile.path, "would overwrite the game's settings"},
        {folders.defaultConfig.path, "would overwrite the game's settings"},
        {folders.logFile.path, "would overwrite the game's log"},
    };
    for (const auto& file : taken) {
        // An empty entry, such as replayPath when nothing is replayed, is skipped so it cannot
        // match any path.
        if (!file.file.empty() && SameFileOrWithin(path, file.file, false)) {
            error = path + ": --record " + file.what;
            return false;
        }
    }
    for (const OwnFolder& folder : GameOwnFolders(folders)) {
        if (SameFileOrWithin(path, folder.path, true)) {
            error = path + ": --record would write into the game's " + folder.what;
            return false;
        }
    }
    return true;
}

// What an option takes after its name.
enum class OptionKind {
    Flag,   // nothing: "--fast"
    File,   // a file name or an address: "--record FILE", "--record=FILE"
    Count,  // a whole number above 0: "--frames N", "--frames=N"
};

// The command line's options. Every option may be given once; a file or a
// count comes as "--name=VALUE" or as the next argument, which may not look
// like an option ("--replay --fast") unless "--" stands before it
// ("--replay -- --fast" replays a file named --fast).
struct OptionRule {
    const char* name;   // "--record"
    const char* alias;  // another spelling ("-h"), or null
    OptionKind kind;
    const char* needs;  // what the value is, for "--frames needs a number of frames"
    const char* wholeNumber;  // counts: the number it must be, for "--frames 0: not a whole number ..."
    // Only the member pointer for the rule's kind is set and the other two are null;
    // ParseRunOptions writes the parsed value through it.
    bool RunOptions::*flag;
    std::string RunOptions::*file;
    uint64_t RunOptions::*count;
};

// A rule's position here is also its slot in ParseRunOptions' seen array, and kOptionCount follows
// the table's size.
constexpr OptionRule kOptionRules[] = {
    {"--record", nullptr, OptionKind::File, "a file name", nullptr, nullptr, &RunOptions::recordPath, nullptr},
    {"--replay", nullptr, OptionKind::File, "a file name", nullptr, nullptr, &RunOptions::replayPath, nullptr},
    {"--frames", nullptr, OptionKind::Count, "a number of frames", "a whole number of frames above 0", nullptr,
     nullptr, &RunOptions::frameLimit},
    {"--fast", nullptr, OptionKind::Flag, nullptr, nullptr, &RunOptions::fast, nullptr, nullptr},
    {"--host", nullptr, OptionKind::Count, "a UDP port", "a UDP port, a whole number from 1 to 65535", nullptr,
     nullptr, &RunOptions::hostPort},
    {"--connect", nullptr, OptionKind::File, "an address and port", nullptr, nullptr, &RunOptions::connectTo,
     nullptr},
    {"--help", "-h", OptionKind::Flag, nullptr, nullptr, &RunOptions::help, nullptr, nullptr},
};
constexpr size_t kOptionCount = sizeof(kOptionRules) / sizeof(kOptionRules[0]);

// A plain linear search that needs an exact match; the caller has already cut off any "=VALUE"
// part.
const OptionRule* FindOption(const std::string& name)
{
    for (const OptionRule& rule : kOptionRules)
        if (name == rule.name || (rule.alias != nullptr && name == rule.alias))
            return &rule;
    return nullptr;
}

// The value of the option at argv[i] (its inline part, or the next argument,
// i moved past it); false with the error when there is none.
bool TakeOptionValue(int argc, const char* const* argv, int& i, const OptionRule& rule, std::string& value,
                     std::string& error)
{
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    bool escaped = false;
    // An inline value wins even when it is empty: "--record=" leaves value empty and fails below
    // with "needs a file name".
    if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
        // A "--" is stepped over, so "--replay -- --fast" moves i by 2 and takes "--fast"; a
        // trailing "--replay --" moves i past argc and leaves value empty.
        escaped = std::string(argv[i + 1]) == "--";
        i += escaped ? 2 : 1;
        value = i < argc ? argv[i] : "";
        // Only a value that starts with "--" is rejected as an option, and a preceding "--" lifts
        // the rejection.
        if (!escaped && value.rfind("--", 0) == 0) {
            error = std::string(rule.name) + " needs " + rule.needs + "; '" + value + "' is an option" +
                    (rule.kind == OptionKind::File ? " (write -- before a file name that starts with --)" : "");
            return false;
        }
    }
    // Also reached when the option is the last argument, because neither branch above runs then.
    if (value.empty()) {
        error = std::string(rule.name) + " needs " + rule.needs;
        return false;
    }
    return true;
}

// "N" as a count above 0 for the option rule, or the error naming why not.
bool ParseCount(const OptionRule& rule, const std::string& text, uint64_t& count, std::string& error)
{
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, count);
    // from_chars reports out_of_range with stop at the end only when the text was all digits. For
    // example, "99999999999999999999" exceeds 18446744073709551615 and gets the "too large"
    // message.
    if (failure == std::errc::result_out_of_range && stop == end) {
        error = std::string(rule.name) + " " + text + ": too large (at most " +
                std::to_string(std::numeric_limits<uint64_t>::max()) + ")";
        return false;
    }
    // "12x" stops early and "-5" fails outright, since from_chars accepts no sign for unsigned
    // types. "0" parses but is refused here as not being above 0.
    if (failure != std::errc() || stop != end || count == 0) {
        error = std::string(rule.name) + " " + text + ": not " + rule.wholeNumber;
        return false;
    }
    return true;
}

}  // namespace

bool ParseRunOptions(int argc, const char* const* argv, RunOptions& options, std::string& error)
{
    // Starts from defaults so nothing from an earlier call survives a partial parse.
    options = RunOptions{};
    bool seen[kOptionCount] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string name = arg.substr(0, arg.find('='));
        const OptionRule* rule = FindOption(name);
        if (rule == nullptr) {
            // Any argument longer than one character that starts with '-' counts as an unknown
            // option; a lone "-" or a bare word counts as an unexpected argument.
            error = arg.size() > 1 && arg[0] == '-' ? "unknown option '" + arg + "'"
                                                    : "unexpected argument '" + arg + "'";
            return false;
        }
        // The rule's offset in kOptionRules picks its seen slot.
        bool& given = seen[rule - kOptionRules];
        if (given) {
            error = std::string(rule->name) + " is given twice";
            return false;
        }
        given = true;
        if (rule->kind == OptionKind::Flag) {
            // A name shorter than the argument means an '=' was present, so "--fast=1" is refused.
            if (name.size() < arg.size()) {
                error = std::string(rule->name) + " takes no value";
                return false;
            }
            options.*rule->flag = true;
            continue;
        }
        std::string value;
        if (!TakeOptionValue(argc, argv, i, *rule, value, error))
            return false;
        if (rule->kind == OptionKind::File)
            options.*rule->file = value;
        else if (!ParseCount(*rule, value, options.*rule->count, error))
            return false;
    }
    // ParseCount only bounds a count by uint64_t, so the UDP port range is checked here after
    // every option is read, e.g. "--host 70000".
    if (options.hostPort > 65535) {
        error = "--host " + std::to_string(options.hostPort) + ": not a UDP port, a whole number from 1 to 65535";
        return false;
    }
    const bool shared = options.hostPort != 0 || !options.connectTo.empty();
    if (options.hostPort != 0 && !options.connectTo.empty()) {
        error = "--host and --connect go one at a time: a game hosts a shared world or joins one";
        return false;
    }
    // When both --record and --replay are given, the message names --record.
    if (shared && (!options.recordPath.empty() || !options.replayPath.empty())) {
        error = std::string(options.hostPort != 0 ? "--host" : "--connect") + " and --" +
                (options.recordPath.empty() ? "replay" : "record") +
                " go one at a time: a shared world moves by the other players' input too";
        return false;
    }
    return true;
}

const char* RunOptionsHelp()
{
    return "Usage: vorlandis [--record FILE] [--replay FILE] [--frames N] [--fast]\n"
           "       vorlandis [--host PORT | --connect ADDRESS:PORT] [--frames N] [--fast]\n"
           "Plays Vorlandis with the settings of config.ini: in the working directory\n"
           "when it is a game folder, else in the user's folders (Files, below).\n"
           "  --record FILE  write the run to FILE: clock, input and world-state hashes\n"
           "  --replay FILE  run FILE's clock and input instead of the live ones and\n"
           "                 check its hashes; prints \"replay matches: N frames\" (exit 0),\n"
           "                 \"replay diverged at frame K\" (exit 3), or, when the window is\n"
           "                 closed or the game told to stop first, \"replay stopped at\n"
           "                 frame K of N; no divergence up to there\" (exit 4)\n"
           "  --frames N     stop after N frames\n"
           "  --fast         wait neither for vsync nor, replaying, for the recorded time\n"
           "  --host PORT    share this game's world on UDP PORT (1-65535): up to three\n"
           "                 more players join it; this game is player 1\n"
           "  --connect ADDRESS:PORT\n"
           "                 join the shared world hosted at ADDRESS (an IPv4 address, a\n"
           "                 host name, or an IPv6 address as [ADDRESS]) on UDP PORT\n"
           "  --help         show this text\n"
           "A FILE whose name starts with -- follows a -- of its own: --replay -- --my.replay\n"
           "A bad option or replay file is reported on standard error with exit code 2.\n";
}

// Opens the replay before the recording so RecordingTargetFree can compare the record path against
// the replay path.
bool StartSession(const RunOptions& options, std::string& error)
{
    session = Session{};
    session.options = options;
    if (!options.replayPath.empty()) {
        if (!OpenReplay(options.replayPath, options.frameLimit, error))
            return false;
        // The recorded settings are decoded into a throwaway here only to reject a bad header
        // before start-up; ApplySessionSettings applies them later.
        Settings check;
        if (!DecodeRecordedSettings(ReplaySettings(), check)) {
            error = options.replayPath + ": corrupted at byte 16 (the settings in the header)";
            return false;
        }
        SetReplayFast(options.fast);
    }
    if (!options.recordPath.empty()) {
        if (!RecordingTargetFree(options.recordPath, options.replayPath, error))
            return false;
        if (!OpenRecording(options.recordPath, error))
            return false;
    }
    if (JournalReplaying() || JournalRecording()) {
        // The current gamepad reader is handed to the journal and JournalReadGamepad takes its
        // place, so every pad read goes through the journal whenever it replays or records.
        SetJournalPadReader(gamepadReader);
        gamepadReader = JournalReadGamepad;
    }
    // A shared world: desync reports go beside log.txt.
    const std::string& log = GameFolderPaths().logFile.path;
    // The report folder is the log file's directory, e.g. "games/v/log.txt" gives "games/v", and a
    // bare "log.txt" gives ".". It is set whether or not a shared world is opened.
    const size_t slash = log.find_last_of('/');
    app.shared.reportFolder = slash == std::string::npos ? "." : log.substr(0, slash);
    // ParseRunOptions has capped hostPort at 65535, so the uint16_t cast keeps its value.
    if (options.hostPort != 0 && !HostSharedWorld(app.shared, uint16_t(options.hostPort), error))
        return false;
    if (!options.connectTo.empty() && !JoinSharedWorld(app.shared, options.connectTo, error))
        return false;
    return true;
}

void ApplySessionSettings(Settings& settings)
{
    if (JournalReplaying()) {
        // Decoding starts from a copy of the local settings. Its result is not checked here
        // because StartSession already refused a header that does not decode.
        Settings recorded = settings;
        DecodeRecordedSettings(ReplaySettings(), recorded);
        for (const SettingChange& change : RecordedSettingChanges(settings, recorded))
            NoteReplayedSetting(change);
        settings = recorded;
    }
    // Runs after the replay substitution, so recording while replaying stores the replay's
    // settings.
    if (JournalRecording())
        WriteRecordingHeader(EncodeRecordedSettings(settings));
    // Runs after the header is written, so --fast does not put vSync off into a recording.
    if (session.options.fast)
        settings.vSync = false;
}

namespace {

// The hash and digest of app.sim. kWorldState pairs this with DescribeDigestDifference for the
// journal to check and explain each frame.
JournalState CaptureWorldState()
{
    return JournalState{SimulationHash(app.sim), SimulationDigest(app.sim)};
}

constexpr WorldStateSource kWorldState{CaptureWorldState, DescribeDigestDifference};

}  // namespace

bool EndSessionFrame(bool running)
{
    // The frame is counted before the limit check, so with --frames 3 the calls return true, true,
    // false and exactly three frames run.
    session.frames += 1;
    const uint64_t limit = session.options.frameLimit;
    bool stop = !running || (limit != 0 && session.frames >= limit);
    if (JournalReplaying()) {
        // The replay's verdict can end the loop on its own, at the file's end or on divergence,
        // even while running is true.
        session.replay = EndReplayFrame(!running, kWorldState);
        stop = stop || session.replay != ReplayProgress::Going;
    }
    // Recording comes last so the frame that stops the loop, for whatever reason, is written as
    // the final one.
    if (JournalRecording())
        EndRecordedFrame(stop, kWorldState);
    return !stop;
}

int FinishSession(int exitCode)
{
    // Outside a replay the caller's exit code passes through unchanged.
    if (!JournalReplaying())
        return exitCode;
    if (session.replay == ReplayProgress::Diverged) {
        // The detailed reason goes to standard error and the short verdict to standard output.
        const uint64_t frame = ReplayDivergedFrame();
        WriteStandardError("vorlandis: " + ReplayPath() + ": frame " + std::to_string(frame) + ": " +
                           ReplayDivergence() + "\n");
        WriteStandardOutput(L"replay diverged at frame " + std::to_wstring(frame) + L"\n");
        return kReplayDivergedExitCode;
    }
    // Stopped from outside: what was replayed matched, but the rest was
    // never checked, so this is no pass.
    if (session.replay == ReplayProgress::Stopped) {
        WriteStandardOutput(L"replay stopped at frame " + std::to_wstring(ReplayedFrames()) + L" of " +
                            std::to_wstring(ReplayFrameCount()) + L"; no divergence up to there\n");
        return kReplayStoppedExitCode;
    }
    // Reached only when the replay's last frame did not end as diverged or stopped.
    WriteStandardOutput(L"replay matches: " + std::to_wstring(ReplayedFrames()) + L" frames\n");
    return 0;
}
