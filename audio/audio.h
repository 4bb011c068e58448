// The game's sound on OpenAL Soft: the device and its context, the bank's
// clips as buffers, a fixed pool of sources, the listener, and the mixing
// policy that chooses what plays. The only code that includes OpenAL.
// Opening the device and synthesising the bank happen on a thread of their
// own, which the game launches with its first frame so that they take
// nothing from the start-up; until they are done, and for good when no
// device opens, frames are silent and the game goes on. One Audio lives for
// the whole run; StopAudio releases everything it holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "audio/mixing.h"
#include "audio/sound_bank.h"
#include "core/matrix.h"

struct AudioDevice;

struct AudioOptions {
    float gain = 0.25f;     // the listener's gain (EffectsGain); 0 or less opens no device and starts nothing
    bool debug = false;     // say once on standard error why there is no sound
    bool loopback = false;  // render into the caller's buffers (RenderAudio) instead of a sound card;
                            // started before StartAudio returns
    bool deferred = false;  // StartAudio only prepares; LaunchAudio starts
    int32_t loopbackRate = 48000;           // frames a second of the loopback's stereo float output
    uint64_t seed = 0x566F726C616E6469ull;  // the bank's seed
};

enum class AudioState : int32_t {
    Off,       // not started, or a gain of 0: no device
    Starting,  // waiting for LaunchAudio, or the thread is opening the device and making the bank
    Ready,     // sounds play
    Failed,    // no device: silent for the rest of the run
};

// Where the sounds are heard from: world m and unit directions, in the
// game's left-handed world.
struct AudioListener {
    Float3 position;
    Float3 forward = {0.0f, 0.0f, 1.0f};
    Float3 up = {0.0f, 1.0f, 0.0f};
};

struct Audio {
    std::atomic<AudioState> state{AudioState::Off};
    std::atomic<bool> cancel{false};  // asks the starting thread to give up
    std::thread starter;              // opens the device and makes the bank; joined by StopAudio
    bool launched = false;            // the starting work has begun
    AudioOptions options;
    AudioDevice* device = nullptr;  // owned; the OpenAL objects, valid once Ready
    SoundBank bank;                 // the clips; their samples are freed once they are buffers
    Mixer mixer;
    MixPlan plan;
    bool paused = false;          // the world's sounds are paused
    std::string failure;          // why there is no sound, once Failed
    double synthesisSeconds = 0;  // wall-clock time the bank took to make, s

    Audio() = default;
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;
    // A run that ends without StopAudio (a failed start-up) still waits for
    // the starting thread and closes the device.
    ~Audio();
};

// Starts the sound with options: sets the sound library's own messages
// quiet (unless the user's environment says otherwise), which must happen
// before any other thread of the game runs, and unless options.deferred
// launches the start. With a gain of 0 nothing is opened.
void StartAudio(Audio& audio, const AudioOptions& options);

// Launches a deferred start: the thread that opens the device and makes the
// bank, at a lower priority than the game's. Only the first call does.
void LaunchAudio(Audio& audio);

// The state now; Ready and Starting read what the thread has published.
AudioState CurrentAudioState(const Audio& audio);

// One frame of the world's sounds heard from listener: plans frame with the
// mixing policy and carries the plan out in one batch of updates. Resumes
// what PauseAudio paused. Nothing unless Ready.
void PlayAudioFrame(Audio& audio, const SoundFrame& frame, const AudioListener& listener);

// Pauses every playing sound where it is (the world is paused); the next
// PlayAudioFrame resumes them. Nothing unless Ready.
void PauseAudio(Audio& audio);

// Loopback only: renders frames stereo frames of 32-bit floats into out
// (2 x frames values). Nothing unless Ready.
void RenderAudio(Audio& audio, float* out, int32_t frames);

// Stops the starting thread, every sound, and releases the sources, the
// buffers, the context and the device (which finishes a file the device
// writes). Safe to call more than once; the Audio is Off afterwards.
void StopAudio(Audio& audio);
