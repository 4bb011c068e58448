// The mixing policy: which of a frame's sound requests are played, on which
// of a fixed pool of voices, and how loud the scrape loops and the shared
// rubble loop are. Pure decisions, no sound library: the sound device
// carries out the plan each frame. Voices are chosen by their loudness at
// the listener (strength x distance); a new sound takes a free voice, or
// the quietest one when it is clearly (kStealRatio times) louder; each body
// sounds at most once in kCooldownSeconds and at most kMaxNewImpacts
// impacts start a frame. What loses out feeds the rubble loop instead of
// vanishing. One Mixer lives as long as its sound device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/sound_bank.h"
#include "core/matrix.h"

constexpr int kVoiceCount = 24;             // one-shot voices
constexpr int kScrapeVoiceCount = 4;        // scrape loops
constexpr int kMaxNewImpacts = 6;           // impacts that may start in one frame
constexpr float kCooldownSeconds = 0.1f;    // a body's sounds at least this far apart
constexpr float kStealRatio = 2.0f;         // a stealer is this many times louder than the voice it takes
constexpr float kAudibleLoudness = 0.001f;  // quieter than this (-60 dB) is not played
// Distances, m, as the sound device sets them: full loudness up to the
// reference distance, then falling as reference / distance, no further
// fall beyond the maximum.
constexpr float kReferenceDistance = 2.0f;
constexpr float kMaxDistance = 100.0f;
constexpr int kCooldownSlots = 64;  // bodies remembered for their cooldown

enum class SoundKind : uint8_t { Impact, Step, Jump, Land, Grab, LetGo, Throw };

// One sound the game asks for this frame.
struct SoundRequest {
    SoundKind kind = SoundKind::Impact;
    SoundMaterial first = SoundMaterial::Wood;    // Impact: the moving body; others: the ground or held body
    SoundMaterial second = SoundMaterial::Stone;  // Impact: what it hit
    int massClass = 1;                            // Impact: 0..2, about 1, 10 and 100 kg
    float strength = 0;                           // linear amplitude before distance, 0..1
    float pitch = 1;                              // playback rate, 1: as made
    Float3 position;                              // world m
    uint64_t sourceKey = 0;                       // the body that sounds, for its cooldown; 0: none
    float delay = 0;                              // s after the frame's start the sound begins
};

// A pair sliding this frame.
struct ScrapeRequest {
    uint64_t key = 0;  // the pair while it slides
    SoundMaterial first = SoundMaterial::Wood;
    SoundMaterial second = SoundMaterial::Stone;
    float strength = 0;  // linear amplitude before distance, 0..1
    float pitch = 1;
    Float3 position;
};

// What the game hands the mixer each frame.
struct SoundFrame {
    const SoundRequest* requests = nullptr;
    size_t requestCount = 0;
    const ScrapeRequest* scrapes = nullptr;
    size_t scrapeCount = 0;
    float rubbleStrength = 0;  // further impacts the game did not list, as one strength
    Float3 rubbleCentre;       // where they were, world m
    Float3 listener;           // the ear, world m
    float seconds = 0;         // the frame's length
};

struct Voice {
    bool busy = false;
    double startTime = 0;   // mixer time the sound began, s
    float loudness = 0;     // at the listener when it began
    float ringSeconds = 0;  // until it has fallen 60 dB, s, at its pitch
};

struct LoopVoice {
    uint64_t key = 0;  // the pair it follows; 0: free
    size_t clip = 0;
    float gain = 0;    // now
    float target = 0;  // where the gain is heading
    float pitch = 1;
    Float3 position;
    bool playing = false;
};

struct Cooldown {
    uint64_t key = 0;
    double time = -1e9;  // mixer time of the body's last sound
};

// A voice to start this frame.
struct VoiceStart {
    int voice = 0;
    size_t clip = 0;
    float gain = 0;  // the request's strength; distance is left to the device
    float pitch = 1;
    Float3 position;
    float delay = 0;  // s
};

// What the sound device does this frame.
struct MixPlan {
    std::array<VoiceStart, kVoiceCount> starts;
    int startCount = 0;
    std::array<LoopVoice, kScrapeVoiceCount> scrapes;  // the loops as they should be now
    LoopVoice rubble;                                  // key unused; position in the world, no distance fall
};

struct Mixer {
    double time = 0;  // s of unpaused frames
    std::array<Voice, kVoiceCount> voices;
    std::array<LoopVoice, kScrapeVoiceCount> scrapes;
    LoopVoice rubble;
    std::array<Cooldown, kCooldownSlots> cooldowns;
    uint32_t variantCounter = 0;      // picks the next variant of a clip in turn
    const SoundBank* bank = nullptr;  // the clips' lengths; may be null (every clip then rings 1 s)
};

// The listener's gain for the two volumes, each used as a value 0..100
// (above 100 as 100, below 0 as 0): linear, so 50 is half amplitude and 0
// silence.
float EffectsGain(int32_t masterVolume, int32_t fxVolume);

// Loudness at the listener of a sound of strength at distance (m), as the
// sound device's distance model makes it.
float LoudnessAt(float strength, float distance);

// Plans one frame: advances the mixer's time by frame.seconds, frees the
// voices whose sound has ended, starts what wins a voice, and sets the
// scrape and rubble loops. Allocates nothing.
void PlanFrame(Mixer& mixer, const SoundFrame& frame, MixPlan& plan);
