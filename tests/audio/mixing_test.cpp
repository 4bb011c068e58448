// The mixing policy: the volume mapping at its edges, the distance model,
// voices chosen by loudness and stolen only by clearly louder sounds, the
// per-body cooldown, the cap of new impacts a frame with the rest feeding
// the rubble loop, and scrape loops that follow their pairs.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "audio/mixing.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

SoundRequest Impact(float strength, uint64_t key, Float3 where = {0, 0, 0})
{
    SoundRequest r;
    r.kind = SoundKind::Impact;
    r.strength = strength;
    r.sourceKey = key;
    r.position = where;
    return r;
}

// Plans one frame of requests heard at the origin.
MixPlan Plan(Mixer& mixer, const std::vector<SoundRequest>& requests,
             const std::vector<ScrapeRequest>& scrapes = {})
{
    SoundFrame frame;
    frame.requests = requests.data();
    frame.requestCount = requests.size();
    frame.scrapes = scrapes.data();
    frame.scrapeCount = scrapes.size();
    frame.seconds = kFrame;
    MixPlan plan;
    PlanFrame(mixer, frame, plan);
    return plan;
}

TEST(MixingTest, VolumesAreLinearPercentagesHeldTo0Through100)
{
    const struct {
        int32_t master, fx;
        float gain;
    } cases[] = {
        {100, 100, 1.0f}, {50, 100, 0.5f}, {100, 50, 0.5f}, {50, 50, 0.25f},
        {0, 100, 0.0f},   {100, 0, 0.0f},  {1, 1, 0.0001f}, {150, 100, 1.0f},
        {255, 255, 1.0f}, {-5, 100, 0.0f}, {100, -1, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.gain, EffectsGain(c.master, c.fx)) << c.master << " x " << c.fx;
    }
}

TEST(MixingTest, LoudnessFallsWithDistanceBeyondTheReference)
{
    EXPECT_FLOAT_EQ(0.8f, LoudnessAt(0.8f, 0.0f));
    EXPECT_FLOAT_EQ(0.8f, LoudnessAt(0.8f, kReferenceDistance));
    EXPECT_FLOAT_EQ(0.4f, LoudnessAt(0.8f, 2 * kReferenceDistance));
    EXPECT_FLOAT_EQ(LoudnessAt(0.8f, kMaxDistance), LoudnessAt(0.8f, 10 * kMaxDistance));
    EXPECT_FLOAT_EQ(1.0f, LoudnessAt(3.0f, 1.0f));
}

// Fills every voice with sounds of the given loudness, all started in one
// frame (footsteps, which the impact cap does not count).
void FillVoices(Mixer& mixer, float strength)
{
    std::vector<SoundRequest> requests(kVoiceCount);
    for (SoundRequest& r : requests) {
        r.kind = SoundKind::Step;
        r.strength = strength;
    }
    ASSERT_EQ(kVoiceCount, Plan(mixer, requests).startCount);
}

TEST(MixingTest, AFullPoolIsStolenFromOnlyByAClearlyLouderSound)
{
    const struct {
        float strength;
        bool steals;
    } cases[] = {{0.05f, false}, {0.15f, false}, {0.5f, true}, {1.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        // Every clip rings 1 s without a bank: one frame later the voices
        // have fallen to 0.089.
        Mixer mixer;
        FillVoices(mixer, 0.1f);
        const MixPlan plan = Plan(mixer, {Impact(c.strength, 1)});
        EXPECT_EQ(c.steals ? 1 : 0, plan.startCount);
        // A sound that wins no voice is not lost: it feeds the rubble.
        EXPECT_EQ(!c.steals, plan.rubble.playing);
    }
}

TEST(MixingTest, TheQuietestVoiceIsStolenAndEndedSoundsFreeTheirs)
{
    Mixer mixer;
    FillVoices(mixer, 0.3f);
    // Voice 5 is made the quietest; a sound four times louder than it, but
    // no louder than the others, takes that voice.
    mixer.voices[5].loudness = 0.05f;
    const MixPlan plan = Plan(mixer, {Impact(0.2f, 1)});
    ASSERT_EQ(1, plan.startCount);
    EXPECT_EQ(5, plan.starts[0].voice);

    // After every sound's ring time has passed, all voices are free again.
    for (int i = 0; i < 70; ++i) {
        Plan(mixer, {});
    }
    std::vector<SoundRequest> many;
    for (int i = 0; i < kMaxNewImpacts; ++i) {
        many.push_back(Impact(0.01f, static_cast<uint64_t>(500 + i)));
    }
    EXPECT_EQ(kMaxNewImpacts, Plan(mixer, many).startCount);
}

TEST(MixingTest, ABodySoundsOncePerCooldownTheLoudestOfItsFrame)
{
    Mixer mixer;
    MixPlan plan = Plan(mixer, {Impact(0.2f, 7), Impact(0.6f, 7), Impact(0.3f, 8)});
    ASSERT_EQ(2, plan.startCount);
    EXPECT_FLOAT_EQ(0.6f, plan.starts[0].gain);
    EXPECT_FLOAT_EQ(0.3f, plan.starts[1].gain);
    // 1/60 s later body 7 is still cooling down; after 0.1 s it sounds again.
    plan = Plan(mixer, {Impact(0.9f, 7)});
    EXPECT_EQ(0, plan.startCount);
    EXPECT_FALSE(plan.rubble.playing) << "a repeat is dropped, not turned into rubble";
    for (int i = 0; i < 5; ++i) {
        Plan(mixer, {});
    }
    EXPECT_EQ(1, Plan(mixer, {Impact(0.9f, 7)}).startCount);
    // Sounds without a body have no cooldown.
    EXPECT_EQ(2, Plan(mixer, {Impact(0.5f, 0), Impact(0.5f, 0)}).startCount);
}

TEST(MixingTest, AFrameStartsTheLoudestImpactsAndTheRestFeedTheRubble)
{
    Mixer mixer;
    std::vector<SoundRequest> pile;
    for (int i = 0; i < 40; ++i) {
        pile.push_back(Impact(0.004f * static_cast<float>(i + 1), static_cast<uint64_t>(i + 1), {1, 0, 0}));
    }
    // The player's sounds are not counted against the impacts.
    SoundRequest step;
    step.kind = SoundKind::Step;
    step.strength = 0.2f;
    pile.push_back(step);
    const MixPlan plan = Plan(mixer, pile);
    ASSERT_EQ(kMaxNewImpacts + 1, plan.startCount);
    EXPECT_FLOAT_EQ(0.2f, plan.starts[0].gain);  // the step, first
    for (int i = 1; i <= kMaxNewImpacts; ++i) {
        EXPECT_FLOAT_EQ(0.004f * static_cast<float>(41 - i), plan.starts[static_cast<size_t>(i)].gain);
    }
    // The 34 others, 0.004 to 0.136, make one loop as loud as all of them.
    EXPECT_TRUE(plan.rubble.playing);
    float energy = 0;
    for (int i = 1; i <= 40 - kMaxNewImpacts; ++i) {
        energy += 0.000016f * static_cast<float>(i * i);
    }
    EXPECT_NEAR(std::sqrt(energy), plan.rubble.gain, 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, plan.rubble.position.x);
    // With nothing more the rubble fades out within a second or two.
    MixPlan later;
    for (int i = 0; i < 120; ++i) {
        later = Plan(mixer, {});
    }
    EXPECT_FALSE(later.rubble.playing);
}

TEST(MixingTest, DelaysAndPitchesReachThePlanAndSilentRequestsAreDropped)
{
    Mixer mixer;
    SoundRequest late = Impact(0.5f, 1);
    late.delay = 0.008f;
    late.pitch = 5.0f;
    SoundRequest far = Impact(0.5f, 2, {1000, 0, 0});  // 0.5 x 2 / 100 = 0.01: still heard
    SoundRequest silent = Impact(0.0005f, 3);
    const MixPlan plan = Plan(mixer, {late, far, silent});
    ASSERT_EQ(2, plan.startCount);
    EXPECT_FLOAT_EQ(0.008f, plan.starts[0].delay);
    EXPECT_FLOAT_EQ(2.0f, plan.starts[0].pitch);
    EXPECT_FALSE(plan.rubble.playing);
}

TEST(MixingTest, ScrapeLoopsFollowTheirPairsAndFadeWhenTheyStop)
{
    Mixer mixer;
    std::vector<ScrapeRequest> slides(kScrapeVoiceCount + 2);
    for (size_t i = 0; i < slides.size(); ++i) {
        slides[i].key = 10 + i;
        slides[i].strength = 0.1f * static_cast<float>(i + 1);
        slides[i].second = i % 2 == 0 ? SoundMaterial::Stone : SoundMaterial::Metal;
    }
    MixPlan plan;
    for (int i = 0; i < 30; ++i) {
        plan = Plan(mixer, {}, slides);
    }
    // The loudest pairs have the loops, each at its strength by now.
    for (const LoopVoice& loop : plan.scrapes) {
        ASSERT_TRUE(loop.playing);
        EXPECT_GE(loop.key, 10u + slides.size() - kScrapeVoiceCount);
        EXPECT_NEAR(0.1f * static_cast<float>(loop.key - 9), loop.gain, 1e-3f);
        EXPECT_EQ(ScrapeClip(SoundMaterial::Wood, slides[loop.key - 10].second), loop.clip);
    }
    // Stopped sliding: the loops fade within a few frames and are free.
    plan = Plan(mixer, {});
    EXPECT_TRUE(plan.scrapes[0].playing);
    for (int i = 0; i < 30; ++i) {
        plan = Plan(mixer, {});
    }
    for (const LoopVoice& loop : plan.scrapes) {
        EXPECT_FALSE(loop.playing);
    }
}

}  // namespace
