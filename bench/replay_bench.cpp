// The committed replay (tests/replay/session.replay, about 20 s of play) run
// with --replay --fast offscreen, against the live game running as many
// frames with --frames N --fast. Each is a fresh process in the same scratch
// directory with the same small window; a third run of a single frame times
// start-up, which both include and which is taken off both, so that the
// figures are the cost of the frames alone. The three are interleaved, after
// one unmeasured run of each.
//
// Counters: replay_fps and live_fps (wall-clock frames per second), and
// "ratio" = replay frame cost / live frame cost in processor time (all
// threads of the process, which a busy machine disturbs less than wall-clock
// time): the replay's overhead. The live run has no input: its player and
// camera stand still where the replay's walk, orbit and pause, so the ratio
// compares frames of the same scene, not identical frames.
//
// VORLANDIS_GAME and VORLANDIS_REPLAY override the built game and the
// committed replay.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/child_process.h"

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
    const std::vector<std::string> replayArgs = {game, "--replay", replay, "--fast"};
    const std::vector<std::string> startArgs = {game, "--frames", "1", "--fast"};

    // Unmeasured: warms the file cache and gives the replay's frame count.
    ChildTimes times;
    const std::string matches = "replay matches: ";
    if (!TimeRun(replayArgs, directory, environment, times, output, error) || output.rfind(matches, 0) != 0) {
        state.SkipWithError(error.empty() ? ("the replay did not match: " + output).c_str() : error.c_str());
        return;
    }
    const long frames = std::stol(output.substr(matches.size()));
    const std::vector<std::string> liveArgs = {game, "--frames", std::to_string(frames), "--fast"};
    if (!TimeRun(liveArgs, directory, environment, times, output, error) ||
        !TimeRun(startArgs, directory, environment, times, output, error)) {
        state.SkipWithError(error.c_str());
        return;
    }

    ChildTimes replayTotal, liveTotal, startTotal;
    for (auto _ : state) {
        ChildTimes replayRun, liveRun, startRun;
        if (!TimeRun(replayArgs, directory, environment, replayRun, output, error) ||
            !TimeRun(liveArgs, directory, environment, liveRun, output, error) ||
            !TimeRun(startArgs, directory, environment, startRun, output, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        for (auto [total, run] :
             {std::pair{&replayTotal, &replayRun}, {&liveTotal, &liveRun}, {&startTotal, &startRun}}) {
            total->seconds += run->seconds;
            total->cpuSeconds += run->cpuSeconds;
        }
        state.SetIterationTime(replayRun.seconds);
    }
    std::filesystem::remove_all(directory);
    const double n = static_cast<double>(state.iterations());
    if (n == 0)
        return;
    // The frames alone: start-up (and shut-down) taken off.
    const double replaySeconds = (replayTotal.seconds - startTotal.seconds) / n;
    const double liveSeconds = (liveTotal.seconds - startTotal.seconds) / n;
    const double replayCpu = replayTotal.cpuSeconds - startTotal.cpuSeconds;
    const double liveCpu = liveTotal.cpuSeconds - startTotal.cpuSeconds;
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames));
    state.counters["replay_fps"] = benchmark::Counter(replaySeconds > 0 ? frames / replaySeconds : 0);
    state.counters["live_fps"] = benchmark::Counter(liveSeconds > 0 ? frames / liveSeconds : 0);
    state.counters["ratio"] = benchmark::Counter(liveCpu > 0 ? replayCpu / liveCpu : 0);
}

BENCHMARK(BM_ReplayVsLiveFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
