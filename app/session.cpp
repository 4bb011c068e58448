#include "app/session.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/application.h"
#include "core/settings.h"
#include "core/state_hash.h"
#include "input/gamepad.h"
#include "platform/files.h"
#include "platform/game_folders.h"
#include "platform/journal.h"
#include "platform/system.h"

namespace {

constexpr int kReplayDivergedExitCode = 3;
constexpr int kReplayStoppedExitCode = 4;

struct Session {
    RunOptions options;
    uint64_t frames = 0;  // frames run so far
    ReplayProgress replay = ReplayProgress::Going;  // how the replay's last frame ended
};

Session session;

// The simulation settings, in the order of the encoding: a byte per flag,
// the float's bits, the binding's 32 bits.
struct FlagField {
    const char* section;
    const char* key;
    bool Settings::*member;
};
struct RealField {
    const char* section;
    const char* key;
    float Settings::*member;
};
struct KeyField {
    const char* section;
    const char* key;
    int32_t Settings::*member;
};

constexpr FlagField kFlagFields[] = {
    {"game", "Debug", &Settings::debug},
    {"game", "CameraWobble", &Settings::cameraWobble},
    {"controls", "InvertMouseXAxis", &Settings::invertMouseXAxis},
    {"controls", "InvertMouseYAxis", &Settings::invertMouseYAxis},
    {"controls", "InvertControllerXAxis", &Settings::invertControllerXAxis},
    {"controls", "InvertControllerYAxis", &Settings::invertControllerYAxis},
};
constexpr RealField kRealFields[] = {
    {"controls", "mSensibility", &Settings::mSensibility},
    {"controls", "xSensibility", &Settings::xSensibility},
};
constexpr KeyField kKeyFields[] = {
    {"controls", "kForward", &Settings::kForward},   {"controls", "kBackward", &Settings::kBackward},
    {"controls", "kLeft", &Settings::kLeft},         {"controls", "kRight", &Settings::kRight},
    {"controls", "kSprint", &Settings::kSprint},     {"controls", "kJump", &Settings::kJump},
    {"controls", "kAction", &Settings::kAction},     {"controls", "kDevConsole", &Settings::kDevConsole},
    {"controls", "kSnapshot", &Settings::kSnapshot}, {"controls", "kPause", &Settings::kPause},
};

constexpr size_t kSettingsBlockBytes =
    std::size(kFlagFields) + 4 * std::size(kRealFields) + 4 * std::size(kKeyFields);

uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t GetU32(const uint8_t* data)
{
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

// The shortest text that reads back as the same float.
std::string RealText(float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

std::string KeyText(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", unsigned(value));
    return text;
}

void NoteReplayedSetting(const char* section, const char* key, const std::string& local,
                         const std::string& recorded)
{
    WriteStandardError(GameFolderPaths().configFile.path + " [" + section + "] " + key + "=" + local +
                       ": the replay was recorded with " + recorded + "; the replay's value is used\n");
}

// "--name=VALUE" or "--name VALUE"; false when the option has no value.
bool OptionValue(int argc, const char* const* argv, int& i, const std::string& name, std::string& value)
{
    const std::string arg = argv[i];
    if (arg.size() > name.size() && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
    } else if (i + 1 < argc) {
        value = argv[++i];
    } else {
        value.clear();
    }
    return !value.empty();
}

// False (with why) when path is a file the game itself uses or the one being
// replayed: a recording must never replace one of them.
bool RecordingTargetFree(const std::string& path, const std::string& replayPath, std::string& error)
{
    const GameFolders& folders = GameFolderPaths();
    const struct {
        const std::string& file;
        bool orWithin;
        const char* what;
    } taken[] = {
        {replayPath, false, "would overwrite the file being replayed"},
        {folders.configFile.path, false, "would overwrite the game's settings"},
        {folders.defaultConfig.path, false, "would overwrite the game's settings"},
        {folders.logFile.path, false, "would overwrite the game's log"},
        {folders.shaderFolder.path, true, "would write into the game's shader folder"},
        {folders.mapFolder.path, true, "would write into the game's map folder"},
    };
    for (const auto& file : taken) {
        if (!file.file.empty() && SameFileOrWithin(path, file.file, file.orWithin)) {
            error = path + ": --record " + file.what;
            return false;
        }
    }
    return true;
}

bool ParseFrameCount(const std::string& text, uint64_t& count)
{
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, count);
    return failure == std::errc() && stop == end && count > 0;
}

}  // namespace

bool ParseRunOptions(int argc, const char* const* argv, RunOptions& options, std::string& error)
{
    options = RunOptions{};
    bool seenFrames = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string name = arg.substr(0, arg.find('='));
        const bool hasInlineValue = name.size() < arg.size();
        std::string value;
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--fast" && !hasInlineValue) {
            options.fast = true;
        } else if (name == "--record" || name == "--replay") {
            std::string& path = name == "--record" ? options.recordPath : options.replayPath;
            if (!path.empty()) {
                error = name + " is given twice";
                return false;
            }
            if (!OptionValue(argc, argv, i, name, value)) {
                error = name + " needs a file name";
                return false;
            }
            path = value;
        } else if (name == "--frames") {
            if (seenFrames) {
                error = "--frames is given twice";
                return false;
            }
            seenFrames = true;
            if (!OptionValue(argc, argv, i, name, value)) {
                error = "--frames needs a number of frames";
                return false;
            }
            if (!ParseFrameCount(value, options.frameLimit)) {
                error = "--frames " + value + ": not a whole number of frames above 0";
                return false;
            }
        } else if (name == "--fast") {
            error = "--fast takes no value";
            return false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            error = "unexpected argument '" + arg + "'";
            return false;
        }
    }
    return true;
}

const char* RunOptionsHelp()
{
    return "Usage: vorlandis [--record FILE] [--replay FILE] [--frames N] [--fast]\n"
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
           "  --help         show this text\n"
           "A bad option or replay file is reported on standard error with exit code 2.\n";
}

bool StartSession(const RunOptions& options, std::string& error)
{
    session = Session{};
    session.options = options;
    if (!options.replayPath.empty()) {
        if (!OpenReplay(options.replayPath, options.frameLimit, error))
            return false;
        Settings check;
        if (!DecodeSimulationSettings(ReplaySettings(), check)) {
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
        SetJournalPadReader(gamepadReader);
        gamepadReader = JournalReadGamepad;
    }
    return true;
}

void ApplySessionSettings(Settings& settings)
{
    if (JournalReplaying()) {
        Settings recorded = settings;
        DecodeSimulationSettings(ReplaySettings(), recorded);
        for (const FlagField& field : kFlagFields) {
            if (settings.*field.member != recorded.*field.member)
                NoteReplayedSetting(field.section, field.key, settings.*field.member ? "1" : "0",
                                    recorded.*field.member ? "1" : "0");
        }
        for (const RealField& field : kRealFields) {
            if (FloatBits(settings.*field.member) != FloatBits(recorded.*field.member))
                NoteReplayedSetting(field.section, field.key, RealText(settings.*field.member),
                                    RealText(recorded.*field.member));
        }
        for (const KeyField& field : kKeyFields) {
            if (settings.*field.member != recorded.*field.member)
                NoteReplayedSetting(field.section, field.key, KeyText(settings.*field.member),
                                    KeyText(recorded.*field.member));
        }
        settings = recorded;
    }
    if (JournalRecording())
        WriteRecordingHeader(EncodeSimulationSettings(settings));
    if (session.options.fast)
        settings.vSync = false;
}

bool EndSessionFrame(bool running)
{
    session.frames += 1;
    const uint64_t limit = session.options.frameLimit;
    bool stop = !running || (limit != 0 && session.frames >= limit);
    if (JournalReplaying()) {
        session.replay = EndReplayFrame(!running, WorldStateHash);
        stop = stop || session.replay != ReplayProgress::Going;
    }
    if (JournalRecording())
        EndRecordedFrame(stop, WorldStateHash);
    return !stop;
}

int FinishSession(int exitCode)
{
    if (!JournalReplaying())
        return exitCode;
    if (session.replay == ReplayProgress::Diverged) {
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
    WriteStandardOutput(L"replay matches: " + std::to_wstring(ReplayedFrames()) + L" frames\n");
    return 0;
}

std::vector<uint8_t> EncodeSimulationSettings(const Settings& settings)
{
    std::vector<uint8_t> block;
    for (const FlagField& field : kFlagFields)
        block.push_back(settings.*field.member ? 1 : 0);
    for (const RealField& field : kRealFields)
        PutU32(block, FloatBits(settings.*field.member));
    for (const KeyField& field : kKeyFields)
        PutU32(block, uint32_t(settings.*field.member));
    return block;
}

bool DecodeSimulationSettings(const std::vector<uint8_t>& block, Settings& settings)
{
    if (block.size() != kSettingsBlockBytes)
        return false;
    Settings decoded = settings;
    const uint8_t* at = block.data();
    for (const FlagField& field : kFlagFields) {
        if (*at > 1)
            return false;
        decoded.*field.member = *at++ != 0;
    }
    for (const RealField& field : kRealFields) {
        const float value = BitsFloat(GetU32(at));
        at += 4;
        if (!std::isfinite(value))
            return false;
        decoded.*field.member = value;
    }
    for (const KeyField& field : kKeyFields) {
        decoded.*field.member = int32_t(GetU32(at));
        at += 4;
    }
    settings = decoded;
    return true;
}

uint64_t WorldStateHash()
{
    uint64_t hash = HashEntityStates(app.world, kStateHashStart);
    hash = HashFloat(hash, app.camera.eye.x);
    hash = HashFloat(hash, app.camera.eye.y);
    hash = HashFloat(hash, app.camera.eye.z);
    return HashU32(hash, uint32_t(app.gameState));
}
