// The sound bank: every sound the game plays, synthesised from a seed by
// the game's own code, no recordings. Impacts by modal synthesis (a dozen or
// so damped modes for each of the two bodies' materials, sized by the
// lighter body's mass, brighter for harder hits, with a short noise click at
// the onset); footsteps, landings, the jump, the throw's whoosh and the
// scrape loops from filtered noise; the grip's clicks from a few short
// modes; the rubble loop from a stream of tiny impacts. Pure computation: no
// sound library, no files. A bank is made once at start-up and kept until
// its clips are handed to the sound device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kBankRate = 48000;  // samples per second of every clip

enum class SoundMaterial : uint8_t { Wood, Stone, Metal, Body };
constexpr int kMaterialCount = 4;

// Impacts are made for the lighter moving body's mass class (about 1, 10
// and 100 kg), three strengths and a few variants a player hears in turn.
constexpr int kMassClasses = 3;
constexpr int kStrengths = 3;  // soft, medium, hard
constexpr int kImpactVariants = 2;
constexpr int kStepVariants = 4;
constexpr int kJumpVariants = 2;
constexpr int kThrowVariants = 2;
// The pairs of materials an impact can sound with: a moving body (wood or
// the player's body) against anything. A pair of two static or kinematic
// materials never touches and sounds like wood on stone.
constexpr int kImpactPairs = 6;

struct SoundClip {
    std::vector<int16_t> samples;  // mono, kBankRate a second, peak at most kClipPeak
    float ringSeconds = 0;         // s until the sound has fallen 60 dB below its peak
    bool loops = false;            // made to repeat seamlessly (scrapes, rubble)
};

constexpr int16_t kClipPeak = 29491;  // 0.9 of full scale

struct SoundBank {
    std::vector<SoundClip> clips;  // indexed by the functions below
    uint64_t seed = 0;             // what the clips were made from
};

// Indices of the clips. Materials that cannot collide fall back to a pair
// that can; mass class, strength and variant are taken modulo their counts.
size_t ImpactClip(SoundMaterial a, SoundMaterial b, int massClass, int strength, int variant);
size_t StepClip(SoundMaterial ground, int variant);
size_t LandClip(SoundMaterial ground, bool hard);
size_t JumpClip(int variant);
size_t GrabClip();
size_t LetGoClip();
size_t ThrowClip(int variant);
size_t ScrapeClip(SoundMaterial a, SoundMaterial b);  // loops
size_t RubbleClip();                                  // loops
size_t BankClipCount();

// Makes every clip from seed; the same seed gives the same bank bit for bit
// on every run. Stops early, leaving the bank incomplete, when *cancel
// becomes true (cancel may be null).
void SynthesiseBank(SoundBank& bank, uint64_t seed, const std::atomic<bool>* cancel = nullptr);

// One damped mode: amplitude x e^(-t / tau) x sin(2 pi f t), with tau from
// the time t60 (s) it takes to fall 60 dB.
struct Mode {
    float frequency = 0;  // Hz
    float amplitude = 0;
    float t60 = 0;  // s
};

// Adds the modes, sampled at kBankRate from sample 0, into out.
void AddModes(const Mode* modes, size_t count, float* out, size_t length);
