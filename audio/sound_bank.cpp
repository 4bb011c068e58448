// The sound bank's synthesis: damped modes, filtered noise and the recipes
// of every clip, each from its own random stream so that clips do not
// depend on each other or on the order they are made in.
#include "audio/sound_bank.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kLn1000 = 6.9077553f;  // ln(1000): 60 dB of amplitude

// ---------------------------------------------------------------- randomness

// splitmix64: a stream of well-mixed numbers from any seed.
struct Random {
    uint64_t state;

    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // [0, 1)
    float Uniform() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }
    // [lo, hi)
    float Between(float lo, float hi) { return lo + (hi - lo) * Uniform(); }
    // [-1, 1)
    float Signed() { return 2.0f * Uniform() - 1.0f; }
};

// ---------------------------------------------------------------- filters

// A second-order section (direct form I) with the usual audio cookbook
// designs.
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Band-pass with 0 dB at centre (Hz) and quality q.
    void BandPass(float centre, float q)
    {
        const float w = 2.0f * kPi * std::min(centre, 0.45f * kBankRate) / kBankRate;
        const float alpha = std::sin(w) / (2.0f * q);
        const float a0 = 1.0f + alpha;
        b0 = alpha / a0;
        b1 = 0.0f;
        b2 = -alpha / a0;
        a1 = -2.0f * std::cos(w) / a0;
        a2 = (1.0f - alpha) / a0;
    }
    void LowPass(float cutoff, float q)
    {
        const float w = 2.0f * kPi * std::min(cutoff, 0.45f * kBankRate) / kBankRate;
        const float alpha = std::sin(w) / (2.0f * q);
        const float c = std::cos(w);
        const float a0 = 1.0f + alpha;
        b0 = (1.0f - c) / 2.0f / a0;
        b1 = (1.0f - c) / a0;
        b2 = b0;
        a1 = -2.0f * c / a0;
        a2 = (1.0f - alpha) / a0;
    }
    void HighPass(float cutoff, float q)
    {
        const float w = 2.0f * kPi * std::min(cutoff, 0.45f * kBankRate) / kBankRate;
        const float alpha = std::sin(w) / (2.0f * q);
        const float c = std::cos(w);
        const float a0 = 1.0f + alpha;
        b0 = (1.0f + c) / 2.0f / a0;
        b1 = -(1.0f + c) / a0;
        b2 = b0;
        a1 = -2.0f * c / a0;
        a2 = (1.0f - alpha) / a0;
    }
    float Run(float x)
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

size_t Samples(float seconds)
{
    return static_cast<size_t>(std::lround(seconds * kBankRate));
}

// ---------------------------------------------------------------- materials

// The modes of one material: frequency ratios to a fundamental that depends
// on the mass class, and a decay that shortens with frequency (t60 at the
// fundamental and at eight times it, interpolated on log frequency).
struct MaterialModes {
    float fundamental[kMassClasses];  // Hz for about 1, 10 and 100 kg
    float ratios[12];
    int modeCount;
    float t60Low, t60High;  // s at the fundamental and at 8 x it
    float click;            // onset noise relative to the modes
    float clickCutoff;      // Hz: the click's brightness
};

const MaterialModes kMaterials[kMaterialCount] = {
    // Wood: inharmonic block modes, a fifth of a second.
    {{470, 220, 105},
     {1, 1.59f, 2.14f, 2.30f, 2.65f, 3.16f, 3.72f, 4.17f, 4.76f, 5.40f, 6.13f, 7.02f},
     12,
     0.22f,
     0.035f,
     0.35f,
     2500},
    // Stone: low, dense and short, a loud gritty click.
    {{190, 140, 100},
     {1, 1.83f, 2.71f, 3.55f, 4.60f, 5.80f, 7.10f, 8.90f, 10.7f, 12.9f},
     10,
     0.10f,
     0.02f,
     0.6f,
     4000},
    // Metal: plate modes that ring for more than a second.
    {{620, 310, 160},
     {1, 1.47f, 2.09f, 2.56f, 2.93f, 3.61f, 4.12f, 4.87f, 5.58f, 6.33f, 7.20f, 8.11f},
     12,
     1.3f,
     0.3f,
     0.25f,
     6000},
    // The player's body: a dull thud.
    {{150, 110, 80}, {1, 1.72f, 2.45f, 3.30f, 4.40f, 5.90f}, 6, 0.08f, 0.03f, 0.2f, 900},
};

const MaterialModes& ModesOf(SoundMaterial m)
{
    return kMaterials[static_cast<int>(m)];
}

float T60At(const MaterialModes& m, float ratio)
{
    const float t = std::log(std::max(ratio, 1.0f)) / std::log(8.0f);
    return std::exp(std::log(m.t60Low) + (std::log(m.t60High) - std::log(m.t60Low)) * std::min(t, 1.5f));
}

// How bright a strength is: mode amplitudes fall as ratio^-tilt.
const float kStrengthTilt[kStrengths] = {1.4f, 0.9f, 0.45f};
// How long the onset click is, s, and how loud against the modes.
const float kClickSeconds[kStrengths] = {0.005f, 0.0035f, 0.002f};
const float kClickLevel[kStrengths] = {0.5f, 0.8f, 1.0f};

// The impact pairs: the moving body's material first.
struct ImpactPair {
    SoundMaterial moving;
    SoundMaterial other;
    float otherWeight;  // the other body's modes against the moving one's
    bool otherMoves;    // the other body's modes follow the mass class too
};

const ImpactPair kPairs[kImpactPairs] = {
    {SoundMaterial::Wood, SoundMaterial::Stone, 0.5f, false},
    {SoundMaterial::Wood, SoundMaterial::Metal, 0.8f, false},
    {SoundMaterial::Wood, SoundMaterial::Wood, 0.8f, true},
    {SoundMaterial::Wood, SoundMaterial::Body, 0.9f, false},
    {SoundMaterial::Body, SoundMaterial::Stone, 0.5f, false},
    {SoundMaterial::Body, SoundMaterial::Metal, 0.7f, false},
};

// The pair slot for two materials in either order.
int PairSlot(SoundMaterial a, SoundMaterial b)
{
    auto is = [&](SoundMaterial x, SoundMaterial y) { return (a == x && b == y) || (a == y && b == x); };
    if (is(SoundMaterial::Wood, SoundMaterial::Metal))
        return 1;
    if (is(SoundMaterial::Wood, SoundMaterial::Wood))
        return 2;
    if (is(SoundMaterial::Wood, SoundMaterial::Body) || is(SoundMaterial::Body, SoundMaterial::Body))
        return 3;
    if (is(SoundMaterial::Body, SoundMaterial::Stone))
        return 4;
    if (is(SoundMaterial::Body, SoundMaterial::Metal))
        return 5;
    return 0;
}

int Wrap(int value, int count)
{
    return ((value % count) + count) % count;
}

// ---------------------------------------------------------------- clip layout

constexpr size_t kImpactCount =
    static_cast<size_t>(kImpactPairs * kMassClasses * kStrengths * kImpactVariants);
constexpr int kGroundKinds = 3;  // stone, metal, wood: what a player stands on
constexpr size_t kStepBase = kImpactCount;
constexpr size_t kLandBase = kStepBase + kGroundKinds * kStepVariants;
constexpr size_t kJumpBase = kLandBase + kGroundKinds * 2;
constexpr size_t kGrabIndex = kJumpBase + kJumpVariants;
constexpr size_t kLetGoIndex = kGrabIndex + 1;
constexpr size_t kThrowBase = kLetGoIndex + 1;
constexpr int kScrapeKinds = 3;  // wood on stone, on metal, on wood
constexpr size_t kScrapeBase = kThrowBase + kThrowVariants;
constexpr size_t kRubbleIndex = kScrapeBase + kScrapeKinds;
constexpr size_t kClipCount = kRubbleIndex + 1;

int GroundKind(SoundMaterial ground)
{
    switch (ground) {
    case SoundMaterial::Metal:
        return 1;
    case SoundMaterial::Wood:
        return 2;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- building blocks

// Turns the float signal into the clip: peak at kClipPeak, the last 5 ms
// faded out (a loop keeps its ends, which already meet).
void Finish(SoundClip& clip, const std::vector<float>& signal, float ringSeconds, bool loops)
{
    float peak = 0.0f;
    for (float v : signal) {
        peak = std::max(peak, std::fabs(v));
    }
    const float scale = peak > 0.0f ? static_cast<float>(kClipPeak) / peak : 0.0f;
    const size_t n = signal.size();
    const size_t fade = loops ? 0 : std::min(n, Samples(0.005f));
    clip.samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        float v = signal[i] * scale;
        if (i + fade >= n && fade > 0) {
            v *= static_cast<float>(n - 1 - i) / static_cast<float>(fade);
        }
        clip.samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32767.0f, 32767.0f)));
    }
    clip.ringSeconds = ringSeconds;
    clip.loops = loops;
}

// A burst of noise: raised from 0 in attack seconds, then falling with time
// constant decay seconds, through filter, added at level from start.
void AddNoiseBurst(std::vector<float>& out, size_t start, float attack, float decay, float level,
                   Biquad filter, Random& random)
{
    const size_t attackSamples = std::max<size_t>(1, Samples(attack));
    const size_t length =
        std::min(out.size() - std::min(out.size(), start), attackSamples + Samples(7.0f * decay));
    const float fall = std::exp(-1.0f / (decay * kBankRate));
    float envelope = 1.0f;
    for (size_t i = 0; i < length; ++i) {
        float e;
        if (i < attackSamples) {
            e = static_cast<float>(i) / static_cast<float>(attackSamples);
        } else {
            envelope *= fall;
            e = envelope;
        }
        out[start + i] += level * e * filter.Run(random.Signed());
    }
}

// The modes of material for a mass class and strength, with their
// frequencies and amplitudes varied by random, appended to modes.
void MaterialModeSet(std::vector<Mode>& modes, const MaterialModes& m, int massClass, int strength,
                     float weight, Random& random)
{
    const float fundamental = m.fundamental[massClass];
    for (int i = 0; i < m.modeCount; ++i) {
        const float ratio = m.ratios[i] * (1.0f + 0.025f * random.Signed());
        Mode mode;
        mode.frequency = fundamental * ratio;
        mode.amplitude = weight * random.Between(0.6f, 1.0f) * std::pow(ratio, -kStrengthTilt[strength]);
        mode.t60 = T60At(m, ratio) * random.Between(0.85f, 1.15f);
        if (mode.frequency < 0.45f * kBankRate) {
            modes.push_back(mode);
        }
    }
}

// How long modes ring: the longest 60 dB time of any mode within 26 dB of
// the loudest, at least 0.06 s, at most 2 s.
float RingOf(const std::vector<Mode>& modes)
{
    float loudest = 0.0f;
    for (const Mode& m : modes) {
        loudest = std::max(loudest, m.amplitude);
    }
    float ring = 0.06f;
    for (const Mode& m : modes) {
        if (m.amplitude >= 0.05f * loudest) {
            ring = std::max(ring, m.t60);
        }
    }
    return std::min(ring, 2.0f);
}

// ---------------------------------------------------------------- recipes

void MakeImpact(SoundClip& clip, int slot, int massClass, int strength, Random& random)
{
    const ImpactPair& pair = kPairs[slot];
    const MaterialModes& moving = ModesOf(pair.moving);
    const MaterialModes& other = ModesOf(pair.other);
    // The player weighs about 100 kg whatever hits it; static bodies are of
    // the middle size.
    const int movingClass = pair.moving == SoundMaterial::Body ? 2 : massClass;
    const int otherClass = pair.otherMoves ? massClass : (pair.other == SoundMaterial::Body ? 2 : 1);
    std::vector<Mode> modes;
    MaterialModeSet(modes, moving, movingClass, strength, 1.0f, random);
    MaterialModeSet(modes, other, otherClass, strength, pair.otherWeight, random);
    const float ring = RingOf(modes);
    std::vector<float> signal(Samples(ring + 0.01f), 0.0f);
    AddModes(modes.data(), modes.size(), signal.data(), signal.size());

    // The onset click: a few milliseconds of noise, as bright as the
    // materials and the strength make it.
    float modePeak = 0.0f;
    for (size_t i = 0; i < std::min(signal.size(), Samples(0.02f)); ++i) {
        modePeak = std::max(modePeak, std::fabs(signal[i]));
    }
    const float level = modePeak * kClickLevel[strength] * std::max(moving.click, other.click);
    Biquad tone;
    tone.LowPass(std::max(moving.clickCutoff, other.clickCutoff) * (0.6f + 0.3f * strength), 0.707f);
    AddNoiseBurst(signal, 0, 0.0003f, kClickSeconds[strength] / 3.0f, level, tone, random);
    Finish(clip, signal, ring, false);
}

// Ground modes a footstep or landing excites, by ground kind.
void GroundModes(std::vector<Mode>& modes, int ground, float level)
{
    switch (ground) {
    case 0:  // stone: a short low knock
        modes.push_back({110, level * 0.5f, 0.05f});
        modes.push_back({310, level * 0.2f, 0.03f});
        break;
    case 1:  // metal: the platform rings
        modes.push_back({640, level * 0.25f, 0.25f});
        modes.push_back({1480, level * 0.18f, 0.18f});
        modes.push_back({2950, level * 0.12f, 0.12f});
        break;
    default:  // wood: hollow
        modes.push_back({230, level * 0.4f, 0.09f});
        modes.push_back({590, level * 0.25f, 0.06f});
        break;
    }
}

Biquad GroundNoise(int ground, float brightness)
{
    const float centre[kGroundKinds] = {2000, 2600, 1000};
    const float q[kGroundKinds] = {0.8f, 1.2f, 0.9f};
    Biquad filter;
    filter.BandPass(centre[ground] * brightness, q[ground]);
    return filter;
}

void MakeStep(SoundClip& clip, int ground, Random& random)
{
    const float length = ground == 1 ? 0.35f : 0.14f;
    std::vector<float> signal(Samples(length), 0.0f);
    std::vector<Mode> modes;
    GroundModes(modes, ground, random.Between(0.8f, 1.0f));
    for (Mode& m : modes) {
        m.frequency *= random.Between(0.94f, 1.06f);
    }
    AddModes(modes.data(), modes.size(), signal.data(), signal.size());
    const float brightness = random.Between(0.85f, 1.15f);
    // Heel, then toe a little later and softer.
    AddNoiseBurst(signal, 0, 0.0015f, 0.012f, 1.0f, GroundNoise(ground, brightness), random);
    AddNoiseBurst(signal, Samples(random.Between(0.022f, 0.032f)), 0.002f, 0.010f, 0.5f,
                  GroundNoise(ground, brightness * 1.1f), random);
    Finish(clip, signal, length, false);
}

void MakeLand(SoundClip& clip, int ground, bool hard, Random& random)
{
    const float length = ground == 1 ? 0.8f : 0.35f;
    std::vector<float> signal(Samples(length), 0.0f);
    std::vector<Mode> modes = {{60, 1.0f, 0.18f}, {95, 0.6f, 0.14f}, {140, 0.4f, 0.10f}};
    GroundModes(modes, ground, hard ? 1.4f : 0.8f);
    AddModes(modes.data(), modes.size(), signal.data(), signal.size());
    AddNoiseBurst(signal, 0, 0.002f, hard ? 0.035f : 0.025f, hard ? 1.2f : 0.7f,
                  GroundNoise(ground, hard ? 1.3f : 0.9f), random);
    Finish(clip, signal, length, false);
}

void MakeJump(SoundClip& clip, Random& random)
{
    std::vector<float> signal(Samples(0.22f), 0.0f);
    Biquad scuff;
    scuff.BandPass(1400 * random.Between(0.9f, 1.1f), 0.7f);
    AddNoiseBurst(signal, 0, 0.002f, 0.02f, 1.0f, scuff, random);
    // A short breath of effort under it.
    Biquad breath;
    breath.BandPass(700 * random.Between(0.9f, 1.1f), 1.5f);
    const size_t n = Samples(0.16f);
    for (size_t i = 0; i < n && i < signal.size(); ++i) {
        const float s = std::sin(kPi * static_cast<float>(i) / static_cast<float>(n));
        signal[i] += 0.25f * s * s * breath.Run(random.Signed());
    }
    Finish(clip, signal, 0.22f, false);
}

void MakeClick(SoundClip& clip, const std::vector<Mode>& modes, float clickLevel, Random& random)
{
    const float ring = RingOf(modes);
    std::vector<float> signal(Samples(ring + 0.01f), 0.0f);
    AddModes(modes.data(), modes.size(), signal.data(), signal.size());
    Biquad bright;
    bright.HighPass(1500, 0.707f);
    AddNoiseBurst(signal, 0, 0.0002f, 0.0005f, clickLevel, bright, random);
    Finish(clip, signal, ring, false);
}

// A whoosh: noise through a band-pass whose centre sweeps up and back down
// while the sound swells and fades.
void MakeThrow(SoundClip& clip, Random& random)
{
    const float length = 0.5f;
    const size_t n = Samples(length);
    std::vector<float> signal(n, 0.0f);
    Biquad filter;
    const float low = 320 * random.Between(0.9f, 1.1f);
    const float high = 1600 * random.Between(0.9f, 1.1f);
    constexpr size_t kBlock = 64;  // samples between filter updates
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        if (i % kBlock == 0) {
            const float sweep = std::sin(kPi * std::pow(t, 0.7f));
            filter.BandPass(low + (high - low) * sweep * sweep, 1.8f);
        }
        const float swell = std::pow(std::sin(kPi * std::pow(t, 0.75f)), 1.5f);
        signal[i] = swell * filter.Run(random.Signed());
    }
    Finish(clip, signal, length, false);
}

// A scrape: noise through the surfaces' band, roughened by a stream of
// stick-slip grains, made to loop seamlessly: the tail after the loop's
// length is faded into its start.
void MakeScrape(SoundClip& clip, int kind, Random& random)
{
    const float centre[kScrapeKinds] = {2300, 2800, 1100};
    const float q[kScrapeKinds] = {0.7f, 1.0f, 0.8f};
    const size_t length = Samples(1.0f);
    const size_t overlap = Samples(0.08f);
    const size_t preroll = Samples(0.15f);
    std::vector<float> raw(preroll + length + overlap, 0.0f);
    Biquad band;
    band.BandPass(centre[kind], q[kind]);
    Biquad ringA, ringB;  // the platform's resonances under a scrape on metal
    ringA.BandPass(1200, 8.0f);
    ringB.BandPass(3100, 8.0f);
    const float grainFall = std::exp(-1.0f / (0.008f * kBankRate));
    float grain = 0.0f;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (random.Uniform() < 70.0f / kBankRate) {
            grain += random.Between(0.3f, 1.0f);
        }
        grain *= grainFall;
        const float noise = random.Signed() * (0.35f + grain);
        float v = band.Run(noise);
        if (kind == 1) {
            v += 0.3f * (ringA.Run(noise) + ringB.Run(noise));
        }
        raw[i] = v;
    }
    std::vector<float> signal(length);
    for (size_t i = 0; i < length; ++i) {
        signal[i] = raw[preroll + i];
        if (i < overlap) {
            const float t = static_cast<float>(i) / static_cast<float>(overlap);
            signal[i] = std::sqrt(t) * raw[preroll + i] + std::sqrt(1.0f - t) * raw[preroll + length + i];
        }
    }
    Finish(clip, signal, 1.0f, true);
}

// Rubble: many tiny knocks of wood and stone at random times, wrapped
// around the loop's end so that it repeats seamlessly.
void MakeRubble(SoundClip& clip, Random& random)
{
    const size_t length = Samples(2.0f);
    const size_t tail = Samples(0.12f);
    std::vector<float> wide(length + tail, 0.0f);
    const int grains = 180;  // 90 a second
    for (int g = 0; g < grains; ++g) {
        const size_t start = static_cast<size_t>(random.Uniform() * static_cast<float>(length));
        const float level = -std::log(std::max(random.Uniform(), 1e-4f)) * 0.5f;
        Mode modes[3];
        const float base = random.Between(400, 1400);
        for (int i = 0; i < 3; ++i) {
            modes[i].frequency = base * (1.0f + 1.3f * static_cast<float>(i)) * random.Between(0.9f, 1.1f);
            modes[i].amplitude = level / static_cast<float>(i + 1);
            modes[i].t60 = random.Between(0.03f, 0.09f);
        }
        const size_t span = std::min(tail, wide.size() - start);
        AddModes(modes, 3, wide.data() + start, span);
    }
    std::vector<float> signal(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(length));
    for (size_t i = 0; i < tail; ++i) {
        signal[i] += wide[length + i];
    }
    Finish(clip, signal, 2.0f, true);
}

void MakeClip(SoundBank& bank, size_t index)
{
    Random random{bank.seed ^ (0xD1B54A32D192ED03ull * (index + 1))};
    random.Next();
    SoundClip& clip = bank.clips[index];
    if (index < kStepBase) {
        size_t i = index;
        i /= kImpactVariants;
        const int strength = static_cast<int>(i % kStrengths);
        i /= kStrengths;
        const int massClass = static_cast<int>(i % kMassClasses);
        const int slot = static_cast<int>(i / kMassClasses);
        MakeImpact(clip, slot, massClass, strength, random);
    } else if (index < kLandBase) {
        MakeStep(clip, static_cast<int>((index - kStepBase) / kStepVariants), random);
    } else if (index < kJumpBase) {
        MakeLand(clip, static_cast<int>((index - kLandBase) / 2), (index - kLandBase) % 2 == 1, random);
    } else if (index < kGrabIndex) {
        MakeJump(clip, random);
    } else if (index == kGrabIndex) {
        MakeClick(clip, {{950, 1.0f, 0.05f}, {2300, 0.6f, 0.035f}, {3700, 0.3f, 0.02f}}, 0.6f, random);
    } else if (index == kLetGoIndex) {
        MakeClick(clip, {{620, 1.0f, 0.06f}, {1500, 0.5f, 0.04f}}, 0.3f, random);
    } else if (index < kScrapeBase) {
        MakeThrow(clip, random);
    } else if (index < kRubbleIndex) {
        MakeScrape(clip, static_cast<int>(index - kScrapeBase), random);
    } else {
        MakeRubble(clip, random);
    }
}

}  // namespace

size_t ImpactClip(SoundMaterial a, SoundMaterial b, int massClass, int strength, int variant)
{
    const size_t slot = static_cast<size_t>(PairSlot(a, b));
    size_t index = slot;
    index = index * kMassClasses + static_cast<size_t>(Wrap(massClass, kMassClasses));
    index = index * kStrengths + static_cast<size_t>(Wrap(strength, kStrengths));
    index = index * kImpactVariants + static_cast<size_t>(Wrap(variant, kImpactVariants));
    return index;
}

size_t StepClip(SoundMaterial ground, int variant)
{
    return kStepBase + static_cast<size_t>(GroundKind(ground) * kStepVariants + Wrap(variant, kStepVariants));
}

size_t LandClip(SoundMaterial ground, bool hard)
{
    return kLandBase + static_cast<size_t>(GroundKind(ground) * 2 + (hard ? 1 : 0));
}

size_t JumpClip(int variant)
{
    return kJumpBase + static_cast<size_t>(Wrap(variant, kJumpVariants));
}

size_t GrabClip()
{
    return kGrabIndex;
}

size_t LetGoClip()
{
    return kLetGoIndex;
}

size_t ThrowClip(int variant)
{
    return kThrowBase + static_cast<size_t>(Wrap(variant, kThrowVariants));
}

size_t ScrapeClip(SoundMaterial a, SoundMaterial b)
{
    const SoundMaterial surface = a == SoundMaterial::Wood ? b : a;
    return kScrapeBase + static_cast<size_t>(GroundKind(surface));
}

size_t RubbleClip()
{
    return kRubbleIndex;
}

size_t BankClipCount()
{
    return kClipCount;
}

void SynthesiseBank(SoundBank& bank, uint64_t seed, const std::atomic<bool>* cancel)
{
    bank.seed = seed;
    bank.clips.assign(kClipCount, SoundClip());
    for (size_t i = 0; i < kClipCount; ++i) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return;
        }
        MakeClip(bank, i);
    }
}

void AddModes(const Mode* modes, size_t count, float* out, size_t length)
{
    // Modes run eight side by side, longest-ringing first, each by the
    // two-term recurrence of a damped sine, y[n+1] = c1 y[n] - c2 y[n-1], in
    // vector registers; the lanes are summed in a fixed order. A group stops
    // once its longest mode has fallen 80 dB.
    using Lanes = float __attribute__((vector_size(16)));
    constexpr size_t kLanes = 8;
    std::vector<Mode> sorted(modes, modes + count);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Mode& a, const Mode& b) { return a.t60 > b.t60; });
    for (size_t first = 0; first < count; first += kLanes) {
        float c1[kLanes] = {}, c2[kLanes] = {}, y1[kLanes] = {}, y2[kLanes] = {};
        float longest = 0.0f;
        for (size_t lane = 0; lane < kLanes && first + lane < count; ++lane) {
            const Mode& m = sorted[first + lane];
            const float w = 2.0f * kPi * m.frequency / kBankRate;
            const float r = m.t60 > 0.0f ? std::exp(-kLn1000 / (m.t60 * kBankRate)) : 0.0f;
            c1[lane] = 2.0f * r * std::cos(w);
            c2[lane] = r * r;
            // y[0] = 0 and y[-1] = -a sin(w) / r, so y[n] = a r^n sin(w n).
            y2[lane] = r > 0.0f ? -m.amplitude * std::sin(w) / r : 0.0f;
            longest = std::max(longest, m.t60);
        }
        Lanes c1a, c1b, c2a, c2b, y1a, y1b, y2a, y2b;
        std::memcpy(&c1a, c1, sizeof c1a);
        std::memcpy(&c1b, c1 + 4, sizeof c1b);
        std::memcpy(&c2a, c2, sizeof c2a);
        std::memcpy(&c2b, c2 + 4, sizeof c2b);
        std::memcpy(&y1a, y1, sizeof y1a);
        std::memcpy(&y1b, y1 + 4, sizeof y1b);
        std::memcpy(&y2a, y2, sizeof y2a);
        std::memcpy(&y2b, y2 + 4, sizeof y2b);
        const size_t end = std::min(length, static_cast<size_t>(longest * (4.0f / 3.0f) * kBankRate) + 1);
        for (size_t n = 0; n < end; ++n) {
            const Lanes sum = y1a + y1b;
            out[n] += (sum[0] + sum[1]) + (sum[2] + sum[3]);
            const Lanes nextA = c1a * y1a - c2a * y2a;
            const Lanes nextB = c1b * y1b - c2b * y2b;
            y2a = y1a;
            y2b = y1b;
            y1a = nextA;
            y1b = nextB;
        }
    }
}
