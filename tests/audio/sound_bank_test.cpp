// The sound bank: made bit for bit the same from its seed (on any thread),
// damped modes against their closed form, and the clips as a listener would
// judge them: an onset at once, the materials' ringing in order (metal long,
// against wood and stone), seamless loops, levels within range.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sound_bank.h"

namespace {

const SoundBank& Bank()
{
    static const SoundBank bank = [] {
        SoundBank b;
        SynthesiseBank(b, 7);
        return b;
    }();
    return bank;
}

// Seconds from the peak until the clip's 10 ms RMS stays 40 dB below the
// loudest 10 ms.
float DecaySeconds(const SoundClip& clip)
{
    const size_t window = kBankRate / 100;
    std::vector<float> rms;
    for (size_t start = 0; start + window <= clip.samples.size(); start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) {
            sum += static_cast<double>(clip.samples[i]) * clip.samples[i];
        }
        rms.push_back(static_cast<float>(std::sqrt(sum / window)));
    }
    const auto loudest = std::max_element(rms.begin(), rms.end());
    size_t last = static_cast<size_t>(loudest - rms.begin());
    for (size_t i = last; i < rms.size(); ++i) {
        if (rms[i] > *loudest * 0.01f) {
            last = i;
        }
    }
    return static_cast<float>(last - static_cast<size_t>(loudest - rms.begin())) * 0.01f;
}

TEST(SoundBankTest, SameSeedSameBitsOnAnyThreadOtherSeedOtherSounds)
{
    SoundBank again;
    std::thread([&again] { SynthesiseBank(again, 7); }).join();
    ASSERT_EQ(Bank().clips.size(), again.clips.size());
    ASSERT_EQ(BankClipCount(), again.clips.size());
    for (size_t i = 0; i < again.clips.size(); ++i) {
        EXPECT_EQ(Bank().clips[i].samples, again.clips[i].samples) << "clip " << i;
    }
    SoundBank other;
    SynthesiseBank(other, 8);
    size_t differing = 0;
    for (size_t i = 0; i < other.clips.size(); ++i) {
        differing += other.clips[i].samples != Bank().clips[i].samples;
    }
    EXPECT_EQ(other.clips.size(), differing);
}

TEST(SoundBankTest, ACancelledBankStopsEarly)
{
    std::atomic<bool> cancel{true};
    SoundBank bank;
    SynthesiseBank(bank, 7, &cancel);
    for (const SoundClip& clip : bank.clips) {
        EXPECT_TRUE(clip.samples.empty());
    }
}

TEST(SoundBankTest, ModesFollowTheirClosedForm)
{
    const Mode modes[] = {{440.0f, 0.5f, 0.3f}, {1234.5f, 0.25f, 0.05f}, {97.0f, 1.0f, 1.2f}};
    const size_t length = kBankRate / 2;
    std::vector<float> out(length, 0.0f);
    AddModes(modes, 3, out.data(), length);
    double worst = 0;
    for (size_t n = 0; n < length; ++n) {
        double expected = 0;
        const double t = static_cast<double>(n) / kBankRate;
        for (const Mode& m : modes) {
            // Each mode stops once it has fallen 80 dB; that far down it is
            // below the tolerance.
            expected += m.amplitude * std::exp(-6.907755 * t / m.t60) * std::sin(2 * M_PI * m.frequency * t);
        }
        worst = std::max(worst, std::fabs(out[n] - expected));
    }
    // Single precision puts the slowest mode's phase a little off by the
    // end (0.04 Hz at 97 Hz); anything wrong in the form is far larger.
    EXPECT_LT(worst, 0.01);
}

TEST(SoundBankTest, ClipsStartAtOnceStayInRangeAndLoopsAreSeamless)
{
    for (size_t i = 0; i < Bank().clips.size(); ++i) {
        SCOPED_TRACE(i);
        const SoundClip& clip = Bank().clips[i];
        ASSERT_GT(clip.samples.size(), static_cast<size_t>(kBankRate / 20));
        int peak = 0;
        size_t peakAt = 0;
        for (size_t n = 0; n < clip.samples.size(); ++n) {
            if (std::abs(clip.samples[n]) > peak) {
                peak = std::abs(clip.samples[n]);
                peakAt = n;
            }
        }
        EXPECT_EQ(kClipPeak, peak);
        EXPECT_GT(clip.ringSeconds, 0.0f);
        if (!clip.loops) {
            // A knock, a step or a click is loudest within its first 40 ms
            // (a whoosh swells for longer), and ends in silence.
            if (i < ThrowClip(0) || i > ThrowClip(1)) {
                EXPECT_LT(peakAt, static_cast<size_t>(kBankRate / 25));
            }
            EXPECT_EQ(0, clip.samples.back());
            continue;
        }
        // The jump from the last sample to the first is no bigger than the
        // biggest step inside the loop.
        int biggestStep = 0;
        for (size_t n = 1; n < clip.samples.size(); ++n) {
            biggestStep = std::max(biggestStep, std::abs(clip.samples[n] - clip.samples[n - 1]));
        }
        EXPECT_LE(std::abs(clip.samples.front() - clip.samples.back()), biggestStep);
    }
}

// A cube on a platform rings on with the metal; on the ground or another
// cube it is a short knock.
TEST(SoundBankTest, MetalRingsOnWoodAndStoneKnock)
{
    for (int strength = 0; strength < kStrengths; ++strength) {
        SCOPED_TRACE(strength);
        const float onMetal =
            DecaySeconds(Bank().clips[ImpactClip(SoundMaterial::Wood, SoundMaterial::Metal, 1, strength, 0)]);
        const float onWood =
            DecaySeconds(Bank().clips[ImpactClip(SoundMaterial::Wood, SoundMaterial::Wood, 1, strength, 0)]);
        const float onStone =
            DecaySeconds(Bank().clips[ImpactClip(SoundMaterial::Wood, SoundMaterial::Stone, 1, strength, 0)]);
        EXPECT_GT(onMetal, 2.0f * onWood);
        EXPECT_GT(onMetal, 2.0f * onStone);
        EXPECT_GT(onMetal, 0.5f);
        EXPECT_LT(onStone, 0.3f);
    }
}

// Heavier bodies sound lower: the clip's energy sits at lower frequencies
// (counted by zero crossings), and harder hits are brighter.
TEST(SoundBankTest, HeavierIsLowerAndHarderIsBrighter)
{
    auto crossings = [](const SoundClip& clip) {
        const size_t n = std::min(clip.samples.size(), static_cast<size_t>(kBankRate / 10));
        int count = 0;
        for (size_t i = 1; i < n; ++i) {
            count += (clip.samples[i - 1] < 0) != (clip.samples[i] < 0);
        }
        return count;
    };
    const SoundClip& light = Bank().clips[ImpactClip(SoundMaterial::Wood, SoundMaterial::Wood, 0, 1, 0)];
    const SoundClip& middle = Bank().clips[ImpactClip(SoundMaterial::Wood, SoundMaterial::Wood, 1, 1, 0)];
    const SoundClip& heavy = Bank().clips[ImpactClip(SoundMaterial::Wood, SoundMaterial::Wood, 2, 1, 0)];
    EXPECT_GT(crossings(light), crossings(middle));
    EXPECT_GT(crossings(middle), crossings(heavy));
    const SoundClip& soft = Bank().clips[ImpactClip(SoundMaterial::Wood, SoundMaterial::Stone, 1, 0, 0)];
    const SoundClip& hard = Bank().clips[ImpactClip(SoundMaterial::Wood, SoundMaterial::Stone, 1, 2, 0)];
    EXPECT_GT(crossings(hard), crossings(soft));
}

TEST(SoundBankTest, ClipIndicesAreDistinctAndPairsAreUnordered)
{
    std::vector<size_t> seen;
    const SoundMaterial materials[] = {SoundMaterial::Wood, SoundMaterial::Stone, SoundMaterial::Metal,
                                       SoundMaterial::Body};
    for (SoundMaterial a : materials) {
        for (SoundMaterial b : materials) {
            EXPECT_EQ(ImpactClip(a, b, 1, 2, 1), ImpactClip(b, a, 1, 2, 1));
        }
    }
    for (SoundMaterial a : {SoundMaterial::Wood, SoundMaterial::Body}) {
        for (SoundMaterial b : materials) {
            for (int m = 0; m < kMassClasses; ++m) {
                for (int s = 0; s < kStrengths; ++s) {
                    for (int v = 0; v < kImpactVariants; ++v) {
                        seen.push_back(ImpactClip(a, b, m, s, v));
                    }
                }
            }
        }
    }
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(static_cast<size_t>(kImpactPairs * kMassClasses * kStrengths * kImpactVariants), seen.size());
    EXPECT_TRUE(Bank().clips[ScrapeClip(SoundMaterial::Wood, SoundMaterial::Metal)].loops);
    EXPECT_TRUE(Bank().clips[RubbleClip()].loops);
    EXPECT_NE(StepClip(SoundMaterial::Stone, 0), StepClip(SoundMaterial::Metal, 0));
    EXPECT_LT(RubbleClip(), BankClipCount());
}

}  // namespace
