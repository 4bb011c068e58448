// The replay's cost per frame against the live game's, each run a fresh
// process in the same scratch directory with the same small window, all with
// --fast, offscreen:
//   - the committed replay (tests/replay/session.replay, about 20 s of play);
//   - the live game without input for as many frames (--frames N);
//   - the replay of such a live run, recorded once before measuring: the
//     same frames as a live run, so it shows what replaying itself costs;
//   - a single frame, whose time (start-up and shut-down) is taken off the
//     others, so that the figures are the cost of the frames alone.
// The four are interleaved, after one unmeasured run of each.
//
// Counters: replay_fps (the committed replay) and live_fps, wall-clock
// frames per second; "ratio" = idle replay / live run and "session_ratio" =
// committed replay / live run, frame costs in processor time (all threads of
// the process, which a busy machine disturbs less than wall-clock time).
// "ratio" is the replay's overhead. The committed replay's frames are not
// the live run's: its player walks and its camera orbits and pauses, so
// session_ratio also measures what it plays.
//
// BM_ReplayFilePeakMemory: the game's peak resident memory replaying a
// 100 MB journal (11 million empty frames: it is read and checked whole,
// then diverges in frame 1) against the same game replaying a journal of
// one such frame. "ratio" = the extra peak / the file's size.
//
// VORLANDIS_GAME and VORLANDIS_REPLAY override the built game and the
// committed replay.
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/child_process.h"
#include "platform/journal.h"
#include "platform/journal_format.h"

namespace {

const char* const kConfig = "[display]\nFullscreen=0\nWindowWidth=320\nWindowHeight=240\nVSync=0\n";

// Runs the game with args to its normal end: its times and standard output.
bool TimeRun(const std::vector<std::string>& argv, const std::string& directory,
             const std::vector<std::string>& environment, ChildTimes& times, std::string& output,
             std::string& error)
{
    const std::string outputPath = directory + "/stdout.txt";
    int status = 0;
    if (!RunChild(argv, directory, environment, outputPath, times, status, error))
        return false;
    std::ifstream in(outputPath);
    output.assign(std::istreambuf_iterator<char>(in), {});
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error =
            argv[0] + " ended with status " + std::to_string(status) + "; see " + directory + "/stderr.txt";
        return false;
    }
    return true;
}

void BM_ReplayVsLiveFrames(benchmark::State& state)
{
    const std::string game = PathFromEnvironment("VORLANDIS_GAME", VORLANDIS_GAME_PATH);
    const std::string replay = PathFromEnvironment(
        "VORLANDIS_REPLAY", (std::string(VORLANDIS_SOURCE_DIR) + "/tests/replay/session.replay").c_str());
    std::string directory, error, output;
    if (!MakeScratchDirectory("vorlandis-replay-", kConfig, directory, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<std::string> environment = ChildEnvironment("");
    const std::vector<std::string> sessionArgs = {game, "--replay", replay, "--fast"};

    // Unmeasured: gives the replay's frame count, records the idle run and
    // warms the file cache.
    ChildTimes times;
    const std::string matches = "replay matches: ";
    if (!TimeRun(sessionArgs, directory, environment, times, output, error) ||
        output.rfind(matches, 0) != 0) {
        state.SkipWithError(error.empty() ? ("the replay did not match: " + output).c_str() : error.c_str());
        return;
    }
    const std::string frames = std::to_string(std::stol(output.substr(matches.size())));
    const std::vector<std::string> runs[] = {
        sessionArgs,
        {game, "--replay", "idle.replay", "--fast"},
        {game, "--frames", frames, "--fast"},
        {game, "--frames", "1", "--fast"},
    };
    enum { Session, IdleReplay, Live, Start };
    if (!TimeRun({game, "--record", "idle.replay", "--frames", frames, "--fast"}, directory, environment,
                 times, output, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (const std::vector<std::string>& args : runs) {
        if (!TimeRun(args, directory, environment, times, output, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }

    ChildTimes totals[4];
    for (auto _ : state) {
        ChildTimes measured[4];
        bool ran = true;
        for (int run = Session; ran && run <= Start; ++run)
            ran = TimeRun(runs[run], directory, environment, measured[run], output, error);
        if (!ran) {
            state.SkipWithError(error.c_str());
            break;
        }
        for (int run = Session; run <= Start; ++run) {
            totals[run].seconds += measured[run].seconds;
            totals[run].cpuSeconds += measured[run].cpuSeconds;
        }
        state.SetIterationTime(measured[Session].seconds);
    }
    std::filesystem::remove_all(directory);
    const double n = static_cast<double>(state.iterations());
    if (n == 0)
        return;
    // The frames alone: start-up and shut-down taken off.
    const auto frameSeconds = [&](int run) { return (totals[run].seconds - totals[Start].seconds) / n; };
    const auto frameCpu = [&](int run) { return totals[run].cpuSeconds - totals[Start].cpuSeconds; };
    const double count = std::stod(frames);
    const double liveCpu = frameCpu(Live);
    state.counters["frames"] = benchmark::Counter(count);
    state.counters["replay_fps"] =
        benchmark::Counter(frameSeconds(Session) > 0 ? count / frameSeconds(Session) : 0);
    state.counters["live_fps"] = benchmark::Counter(frameSeconds(Live) > 0 ? count / frameSeconds(Live) : 0);
    state.counters["ratio"] = benchmark::Counter(liveCpu > 0 ? frameCpu(IdleReplay) / liveCpu : 0);
    state.counters["session_ratio"] = benchmark::Counter(liveCpu > 0 ? frameCpu(Session) / liveCpu : 0);
}

BENCHMARK(BM_ReplayVsLiveFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A journal with the committed replay's header and `frames` frames that hold
// no records at all (the last one final, with a state), made as the
// recorder makes frames.
bool WriteEmptyFramesJournal(const std::string& replay, uint64_t frames, const std::string& path,
                             std::string& error)
{
    std::ifstream in(replay, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() < 16) {
        error = "cannot read " + replay;
        return false;
    }
    const size_t settings = size_t(bytes[12]) | size_t(bytes[13]) << 8;
    bytes.resize(16 + settings + 4);
    std::vector<uint8_t> empty, last;
    MakeFrameRecord(empty, false, nullptr, {});
    const JournalState state;
    MakeFrameRecord(last, true, &state, {});
    bytes.reserve(bytes.size() + (frames - 1) * empty.size() + last.size());
    for (uint64_t frame = 1; frame < frames; ++frame)
        bytes.insert(bytes.end(), empty.begin(), empty.end());
    bytes.insert(bytes.end(), last.begin(), last.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

void BM_ReplayFilePeakMemory(benchmark::State& state)
{
    const std::string game = PathFromEnvironment("VORLANDIS_GAME", VORLANDIS_GAME_PATH);
    const std::string replay = PathFromEnvironment(
        "VORLANDIS_REPLAY", (std::string(VORLANDIS_SOURCE_DIR) + "/tests/replay/session.replay").c_str());
    std::string directory, error;
    if (!MakeScratchDirectory("vorlandis-replay-memory-", kConfig, directory, error) ||
        !WriteEmptyFramesJournal(replay, 100'000'000 / 9, directory + "/large.replay", error) ||
        !WriteEmptyFramesJournal(replay, 1, directory + "/small.replay", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const uint64_t fileBytes = std::filesystem::file_size(directory + "/large.replay");
    const std::vector<std::string> environment = ChildEnvironment("");
    uint64_t peak[2] = {};
    for (auto _ : state) {
        for (int run = 0; run < 2; ++run) {
            const std::string file = run == 0 ? "large.replay" : "small.replay";
            ChildTimes times;
            int status = 0;
            if (!RunChild({game, "--replay", file, "--fast"}, directory, environment, directory + "/stdout.txt",
                          times, status, error) ||
                !WIFEXITED(status) || WEXITSTATUS(status) != 3) {
                state.SkipWithError(error.empty() ? ("the replay of " + file + " did not diverge in frame 1; see " +
                                                     directory + "/stderr.txt")
                                                        .c_str()
                                                  : error.c_str());
                return;
            }
            peak[run] = std::max(peak[run], times.peakBytes);
            if (run == 0)
                state.SetIterationTime(times.seconds);
        }
    }
    std::filesystem::remove_all(directory);
    const double megabyte = 1024.0 * 1024.0;
    state.counters["file_MB"] = benchmark::Counter(double(fileBytes) / megabyte);
    state.counters["peak_MB"] = benchmark::Counter(double(peak[0]) / megabyte);
    state.counters["baseline_peak_MB"] = benchmark::Counter(double(peak[1]) / megabyte);
    state.counters["ratio"] = benchmark::Counter((double(peak[0]) - double(peak[1])) / double(fileBytes));
}

BENCHMARK(BM_ReplayFilePeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
