// What the game's heap settings cost a frame: the game's frames (start-up,
// frame functions and debug views as in the game, bench/heap_frames.cpp) run
// as fresh processes, once as built (the heap configured at start-up and
// its free memory given back every few seconds) and once with both made
// no-ops by a preloaded library (bench/heap_defaults.c), so on the C
// library's defaults. The two alternate, in both orders; each run is 12 s
// of frames, long enough for two returns of free memory. Counters: the
// processor time per frame of each (all threads of the process, which a
// busy machine disturbs less than wall-clock time), and "ratio" = settings
// / defaults.
//
// VORLANDIS_HEAP_FRAMES overrides the built frame program.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/child_process.h"

namespace {

const char* const kConfig = "[display]\nWindowWidth=1280\nWindowHeight=720\nVSync=0\n[game]\nDebug=1\n";
constexpr const char* kRunSeconds = "12";

struct FrameRun {
    double frames = 0.0;
    double processorSeconds = 0.0;
};

// One run of the frame program: its frame count and their processor time.
bool RunFrames(const std::string& program, const std::string& directory,
               const std::vector<std::string>& environment, FrameRun& run, std::string& error)
{
    ChildTimes times;
    int status = 0;
    if (!RunChild({program, kRunSeconds}, directory, environment, directory + "/stdout.txt", times, status, error))
        return false;
    std::ifstream in(directory + "/stderr.txt");
    const std::string errors(std::istreambuf_iterator<char>(in), {});
    const std::string prefix = "heap_frames: ";
    const size_t at = errors.rfind(prefix);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
        error = program + " ended with status " + std::to_string(status) + "; see " + directory + "/stderr.txt";
        return false;
    }
    std::istringstream figures(errors.substr(at + prefix.size()));
    figures >> run.frames >> run.processorSeconds;
    return run.frames > 0;
}

void BM_HeapSettingsVsDefaults(benchmark::State& state)
{
    const std::string program = PathFromEnvironment("VORLANDIS_HEAP_FRAMES", VORLANDIS_HEAP_FRAMES_PATH);
    std::string directory, error;
    if (!MakeScratchDirectory("vorlandis-heap-", kConfig, directory, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    enum { Settings, Defaults };
    const std::vector<std::string> environments[] = {ChildEnvironment(""),
                                                     ChildEnvironment(VORLANDIS_HEAP_DEFAULTS_PATH)};
    FrameRun totals[2];
    bool settingsFirst = true;
    for (auto _ : state) {
        FrameRun measured[2];
        bool ran = true;
        for (int turn = 0; ran && turn < 2; ++turn) {
            const int which = (turn == 0) == settingsFirst ? Settings : Defaults;
            ran = RunFrames(program, directory, environments[which], measured[which], error);
        }
        if (!ran) {
            state.SkipWithError(error.c_str());
            break;
        }
        settingsFirst = !settingsFirst;
        for (int which : {Settings, Defaults}) {
            totals[which].frames += measured[which].frames;
            totals[which].processorSeconds += measured[which].processorSeconds;
        }
        state.SetIterationTime(measured[Settings].processorSeconds);
    }
    std::filesystem::remove_all(directory);
    const auto perFrame = [&](int which) {
        return totals[which].frames > 0 ? totals[which].processorSeconds / totals[which].frames : 0.0;
    };
    state.counters["settings_ms"] = benchmark::Counter(perFrame(Settings) * 1e3);
    state.counters["defaults_ms"] = benchmark::Counter(perFrame(Defaults) * 1e3);
    state.counters["ratio"] = benchmark::Counter(perFrame(Defaults) > 0 ? perFrame(Settings) / perFrame(Defaults) : 0);
}

BENCHMARK(BM_HeapSettingsVsDefaults)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
