// Start-up time from the entry point to the first presented frame: the real
// game executable against a bare SDL + GL window that clears and presents
// once, each started as a fresh process (the game keeps one global
// application record, so it cannot be started twice in one process), the
// two interleaved, after one unmeasured run of each so the file cache is
// warm. A preloaded library (first_present_exit) ends either process right
// after its first buffer swap with a code of its own, so the game runs
// unchanged and the time counts no shutdown. The game runs in a scratch
// working directory holding a copy of Shaders/ and a config.ini with a
// small window. The counters give both times and "ratio" = game / bare.
// Both see XDG_CACHE_HOME in the scratch directory, which holds the game's
// shader cache and the driver's own: with cache:1 it is kept from run to
// run (warm, as every start after the first), with cache:0 it is emptied
// before each game run (cold, a first start).
//
// Paths come from the build; VORLANDIS_GAME, VORLANDIS_BARE_WINDOW and
// VORLANDIS_FIRST_PRESENT_EXIT override them. The video driver is the
// caller's SDL_VIDEODRIVER, offscreen when that is not set.
//
// BM_StartupSoundOnVsOff times the same start-up with the sound on (the
// default volumes, OpenAL Soft's null output, which opens and mixes like a
// sound card) against the sound off (MasterVolume=0: no device, no bank),
// both warm and interleaved; "extra_ms" is the difference.
//
// BM_ShaderCompilation times the front-end compile of the three HLSL files
// (vertex and pixel entry point each), the part of the game's start-up that
// the bare window has no counterpart for.
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/child_process.h"
#include "core/result.h"
#include "gfx/shaders.h"

namespace {

constexpr int kFirstPresentExitCode = 86;  // as first_present_exit.c ends a process
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;
const char* const kShaderNames[] = {"main", "test", "plain"};

// Runs argv in directory until it exits; seconds from spawn to exit. False
// (with the reason) unless the process ended at its first presented frame.
bool TimeToFirstPresent(const std::vector<std::string>& argv, const std::string& directory,
                        const std::vector<std::string>& environment, double& seconds, std::string& error)
{
    int status = 0;
    ChildTimes times;
    if (!RunChild(argv, directory, environment, "/dev/null", times, status, error))
        return false;
    seconds = times.seconds;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kFirstPresentExitCode) {
        error = argv[0] + " ended before presenting a frame (status " + std::to_string(status) + "); see " +
                directory + "/stderr.txt";
        return false;
    }
    return true;
}

void BM_StartupVsBareWindow(benchmark::State& state)
{
    const std::string game = PathFromEnvironment("VORLANDIS_GAME", VORLANDIS_GAME_PATH);
    const std::string bare = PathFromEnvironment("VORLANDIS_BARE_WINDOW", VORLANDIS_BARE_WINDOW_PATH);
    const std::string preload =
        PathFromEnvironment("VORLANDIS_FIRST_PRESENT_EXIT", VORLANDIS_FIRST_PRESENT_EXIT_PATH);
    // A small window and back buffer.
    const std::string config = "[display]\nFullscreen=0\nWindowWidth=" + std::to_string(kWindowWidth) +
                               "\nWindowHeight=" + std::to_string(kWindowHeight) +
                               "\nResolutionX=" + std::to_string(kWindowWidth) +
                               "\nResolutionY=" + std::to_string(kWindowHeight) + "\nVSync=0\n";
    std::string directory, error;
    if (!MakeScratchDirectory("vorlandis-startup-", config, directory, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const bool warm = state.range(0) != 0;
    const std::string cacheHome = directory + "/cache";
    std::vector<std::string> environment;
    for (const std::string& entry : ChildEnvironment(preload))
        if (entry.rfind("XDG_CACHE_HOME=", 0) != 0)
            environment.push_back(entry);
    environment.push_back("XDG_CACHE_HOME=" + cacheHome);
    const std::vector<std::string> gameArgs = {game};
    const std::vector<std::string> bareArgs = {bare, std::to_string(kWindowWidth),
                                               std::to_string(kWindowHeight)};

    double gameSeconds = 0.0, bareSeconds = 0.0, seconds = 0.0;
    // Unmeasured runs: the executables, libraries and shaders come into the
    // file cache, and a broken set-up shows before any figure is taken.
    if (!TimeToFirstPresent(gameArgs, directory, environment, seconds, error) ||
        !TimeToFirstPresent(bareArgs, directory, environment, seconds, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        double gameRun = 0.0, bareRun = 0.0;
        if (!warm)
            std::filesystem::remove_all(cacheHome);
        if (!TimeToFirstPresent(gameArgs, directory, environment, gameRun, error) ||
            !TimeToFirstPresent(bareArgs, directory, environment, bareRun, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        gameSeconds += gameRun;
        bareSeconds += bareRun;
        state.SetIterationTime(gameRun);
    }
    std::filesystem::remove_all(directory);
    const double n = static_cast<double>(state.iterations());
    if (n == 0)
        return;
    state.counters["game_ms"] = benchmark::Counter(gameSeconds * 1e3 / n);
    state.counters["bare_ms"] = benchmark::Counter(bareSeconds * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(bareSeconds > 0 ? gameSeconds / bareSeconds : 0);
}

BENCHMARK(BM_StartupVsBareWindow)
    ->ArgName("cache")
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

void BM_StartupSoundOnVsOff(benchmark::State& state)
{
    const std::string game = PathFromEnvironment("VORLANDIS_GAME", VORLANDIS_GAME_PATH);
    const std::string preload =
        PathFromEnvironment("VORLANDIS_FIRST_PRESENT_EXIT", VORLANDIS_FIRST_PRESENT_EXIT_PATH);
    const std::string display = "[display]\nFullscreen=0\nWindowWidth=" + std::to_string(kWindowWidth) +
                                "\nWindowHeight=" + std::to_string(kWindowHeight) + "\nVSync=0\n";
    std::string on, off, error;
    if (!MakeScratchDirectory("vorlandis-sound-on-", display, on, error) ||
        !MakeScratchDirectory("vorlandis-sound-off-", display + "[audio]\nMasterVolume=0\n", off, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::string> environment;
    for (const std::string& entry : ChildEnvironment(preload))
        if (entry.rfind("XDG_CACHE_HOME=", 0) != 0 && entry.rfind("ALSOFT_", 0) != 0)
            environment.push_back(entry);
    environment.push_back("XDG_CACHE_HOME=" + on + "/cache");
    environment.push_back("ALSOFT_DRIVERS=null");
    const std::vector<std::string> args = {game};

    double onSeconds = 0.0, offSeconds = 0.0, seconds = 0.0;
    if (!TimeToFirstPresent(args, on, environment, seconds, error) ||
        !TimeToFirstPresent(args, off, environment, seconds, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    bool onFirst = true;
    for (auto _ : state) {
        double onRun = 0.0, offRun = 0.0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool onTurn = (turn == 0) == onFirst;
            if (!TimeToFirstPresent(args, onTurn ? on : off, environment, onTurn ? onRun : offRun, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
        onFirst = !onFirst;
        onSeconds += onRun;
        offSeconds += offRun;
        state.SetIterationTime(onRun);
    }
    std::filesystem::remove_all(on);
    std::filesystem::remove_all(off);
    const double n = static_cast<double>(state.iterations());
    if (n == 0)
        return;
    state.counters["on_ms"] = benchmark::Counter(onSeconds * 1e3 / n);
    state.counters["off_ms"] = benchmark::Counter(offSeconds * 1e3 / n);
    state.counters["extra_ms"] = benchmark::Counter((onSeconds - offSeconds) * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(offSeconds > 0 ? onSeconds / offSeconds : 0);
}

BENCHMARK(BM_StartupSoundOnVsOff)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_ShaderCompilation(benchmark::State& state)
{
    const std::string folder = std::string(VORLANDIS_SOURCE_DIR) + "/Shaders/";
    for (auto _ : state) {
        for (const char* name : kShaderNames) {
            GfxShaderCode vertex, pixel;
            std::string diagnostics;
            const std::string path = folder + name + ".hlsl";
            if (Failed(CompileShaderFromFile(path, "VShader", "vs_4_0", vertex, diagnostics)) ||
                Failed(CompileShaderFromFile(path, "PShader", "ps_4_0", pixel, diagnostics))) {
                state.SkipWithError(("cannot compile " + path + ": " + diagnostics).c_str());
                return;
            }
            benchmark::DoNotOptimize(vertex.spirv.data());
            benchmark::DoNotOptimize(pixel.spirv.data());
        }
    }
}

BENCHMARK(BM_ShaderCompilation)->Unit(benchmark::kMillisecond);

}  // namespace
