// The sound's cost in play: a frame of 1,000 cubes falling onto a pile with
// the sound on (the world reporting every sub-step's contacts, the frame's
// slides and the player, the requests made from them, the mixing policy
// and the batched OpenAL updates) against the same frame with the sound
// off, the two worlds stepped in turns through the same 5 s of fall and
// pile, in processor time of the one thread that runs them (the machines
// are shared; wall time swings with the neighbours). The mixing itself,
// which OpenAL Soft does on a thread of its own for a sound card, is
// rendered here through the loopback device after each frame and timed
// apart: "mixer_core" is its processor time per second of sound, the share
// of one core it takes. "ratio" = on / off.
// The bank's synthesis at start-up is timed on its own.
#include <time.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "app/world_sounds.h"
#include "audio/audio.h"
#include "audio/sound_bank.h"
#include "world/entity.h"
#include "world/platforms.h"
#include "world/player.h"
#include "world/initial_scene.h"
#include "world/world.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kRate = 48000;
constexpr int kFrameSamples = kRate / 60;
constexpr int kPileFrames = 300;  // 5 s: the fall, the pile and its settling

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The scene and 1,000 cubes in a 10 x 10 x 10 block 0.7 m apart, from 3 m
// up, above the ground beside the scene.
struct PileWorld {
    World world;
    PlayerController player;
    PileWorld()
    {
        InitPhysics(world, nullptr);
        BuildInitialScene(world);
        player.entity = world.players[0];
        for (int i = 0; i < 1000; ++i) {
            const float x = 6.0f + 0.7f * static_cast<float>(i % 10);
            const float y = 3.0f + 0.7f * static_cast<float>(i / 100);
            const float z = 6.0f + 0.7f * static_cast<float>((i / 10) % 10);
            CreateEntity(world, Dynamic, Box, 10.0f, 0.3f, 0.3f, 0.3f, CreateMotionState(x, y, z));
        }
    }
    ~PileWorld() { ReleaseWorld(world); }
    void Step()
    {
        AnimatePlatforms(world, kFrame);
        StepPhysics(world, kFrame);
    }
};

void BM_PileFrameSoundOnVsOff(benchmark::State& state)
{
    PileWorld off;
    PileWorld on;
    WorldSounds sound;
    ReserveWorldEvents(sound.events);
    on.world.events = &sound.events;
    AudioOptions options;
    options.loopback = true;
    options.loopbackRate = kRate;
    StartAudio(sound.audio, options);
    if (CurrentAudioState(sound.audio) != AudioState::Ready) {
        state.SkipWithError(("no loopback sound device: " + sound.audio.failure).c_str());
        return;
    }
    AudioListener listener;
    listener.position = {9, 3, -4};
    std::vector<float> out(2 * kFrameSamples);

    double onSeconds = 0, offSeconds = 0, mixerSeconds = 0;
    size_t impacts = 0;
    bool onFirst = true;
    for (auto _ : state) {
        double onFrame = 0, offFrame = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool onTurn = (turn == 0) == onFirst;
            const double start = ThreadSeconds();
            if (onTurn) {
                on.Step();
                FinishFrameEvents(sound.events, on.world, 0, on.player, kFrame);
                impacts += sound.events.impacts.size() + sound.events.overflow.count;
                TranslateWorldEvents(sound.events, kFrame, sound.frameNumber++, sound.frame);
                PlayAudioFrame(sound.audio, AsSoundFrame(sound.frame, listener.position, kFrame), listener);
                ClearFrameEvents(sound.events);
                const double mixStart = ThreadSeconds();
                onFrame = mixStart - start;
                RenderAudio(sound.audio, out.data(), kFrameSamples);
                mixerSeconds += ThreadSeconds() - mixStart;
            } else {
                off.Step();
                offFrame = ThreadSeconds() - start;
            }
        }
        onFirst = !onFirst;
        onSeconds += onFrame;
        offSeconds += offFrame;
        state.SetIterationTime(onFrame);
    }
    StopAudio(sound.audio);
    const double n = static_cast<double>(state.iterations());
    state.counters["on_ms"] = benchmark::Counter(onSeconds * 1e3 / n);
    state.counters["off_ms"] = benchmark::Counter(offSeconds * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(offSeconds > 0 ? onSeconds / offSeconds : 0);
    state.counters["mixer_core"] = benchmark::Counter(mixerSeconds / (n * kFrame));
    state.counters["impacts_per_frame"] = benchmark::Counter(static_cast<double>(impacts) / n);
}

BENCHMARK(BM_PileFrameSoundOnVsOff)->Iterations(kPileFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole bank, as the start-up's sound thread makes it.
void BM_BankSynthesis(benchmark::State& state)
{
    for (auto _ : state) {
        SoundBank bank;
        SynthesiseBank(bank, 0x566F726C616E6469ull);
        benchmark::DoNotOptimize(bank.clips.data());
    }
}

BENCHMARK(BM_BankSynthesis)->Unit(benchmark::kMillisecond);

}  // namespace
