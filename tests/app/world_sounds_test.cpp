// The world heard, end to end without a window: a cube dropped in a real
// physics world is heard through the events, the translation, the mixer
// and OpenAL Soft's loopback device when free fall says it lands, in
// silence before, on the side of the listener it falls on, at the loudness
// the [audio] volumes give; and the strength a hit is heard with.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/world_sounds.h"
#include "world/world_fixture.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrameSamples = kRate / 60;
constexpr float kFrame = 1.0f / 60.0f;

struct Heard {
    std::vector<float> out;  // interleaved left, right
    double Energy(int channel) const
    {
        double e = 0;
        for (size_t i = static_cast<size_t>(channel); i < out.size(); i += 2) {
            e += static_cast<double>(out[i]) * out[i];
        }
        return e;
    }
    // Seconds to the first sample that is not exactly 0; -1: none.
    double Onset() const
    {
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != 0.0f) {
                return static_cast<double>(i / 2) / kRate;
            }
        }
        return -1;
    }
};

// Drops a cube whose bottom is drop m above the ground at x, and listens
// from 6 m in front of the drop's line, looking along +z at the height of
// 1 m, for seconds, with the two volumes.
Heard ListenToADrop(float x, float drop, int32_t master, int32_t fx, float seconds)
{
    TestWorld w;
    w.world.players[0]->body->setWorldTransform(
        btTransform(btQuaternion::getIdentity(), btVector3(30, 0.3f, 30)));
    w.Cube(x, drop + 0.3f, 0);
    WorldSounds sound;
    ReserveWorldEvents(sound.events);
    w.world.events = &sound.events;
    AudioOptions options;
    options.loopback = true;
    options.loopbackRate = kRate;
    options.gain = EffectsGain(master, fx);
    StartAudio(sound.audio, options);
    CameraController camera;
    camera.eye = {0, 1, -6};
    camera.lookAt = {0, 1, 0};
    const AudioListener listener = ListenerOf(camera);

    Heard heard;
    for (float t = 0; t < seconds; t += kFrame) {
        StepPhysics(w.world, kFrame);
        FinishFrameEvents(sound.events, w.world, 0, w.player, kFrame);
        TranslateWorldEvents(sound.events, kFrame, sound.frameNumber++, sound.frame);
        PlayAudioFrame(sound.audio, AsSoundFrame(sound.frame, listener.position, kFrame), listener);
        ClearFrameEvents(sound.events);
        const size_t at = heard.out.size();
        heard.out.resize(at + 2 * kFrameSamples, 0.0f);
        RenderAudio(sound.audio, heard.out.data() + at, kFrameSamples);
    }
    StopAudio(sound.audio);
    return heard;
}

TEST(WorldSoundsTest, ADroppedCubeIsHeardWhenItLandsOnItsSideAtTheVolumesLoudness)
{
    const float drop = 1.25f;  // lands after 0.5 s
    const double fall = std::sqrt(2.0 * drop / 10.0);
    const Heard full = ListenToADrop(-3, drop, 100, 100, 1.0f);
    // The contact is found at the end of the sub-step (1/240 s) it happens in.
    EXPECT_GE(full.Onset(), fall - 0.001);
    EXPECT_LE(full.Onset(), fall + 1.0 / 240 + 0.001);
    EXPECT_GT(full.Energy(0), 4.0 * full.Energy(1)) << "falling on the left, heard on the right";
    const Heard right = ListenToADrop(3, drop, 100, 100, 1.0f);
    EXPECT_GT(right.Energy(1), 4.0 * right.Energy(0));

    const struct {
        int32_t master, fx;
        double amplitude;  // against both at 100
    } cases[] = {{50, 100, 0.5}, {100, 50, 0.5}, {50, 50, 0.25},
                 {0, 100, 0.0},  {100, 0, 0.0},  {250, 100, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.master << " x " << c.fx);
        const Heard heard = ListenToADrop(-3, drop, c.master, c.fx, 1.0f);
        const double ratio = std::sqrt(heard.Energy(0) / full.Energy(0));
        EXPECT_NEAR(c.amplitude, ratio, 0.005);
        if (c.amplitude == 0.0) {
            EXPECT_EQ(-1.0, heard.Onset());
        }
    }
}

TEST(WorldSoundsTest, HarderAndHeavierHitsAreStronger)
{
    EXPECT_FLOAT_EQ(1.0f, ImpactStrength(8.0f, 10.0f));
    EXPECT_FLOAT_EQ(1.0f, ImpactStrength(20.0f, 10.0f));
    EXPECT_NEAR(0.125f, ImpactStrength(2.0f, 10.0f), 1e-6f);  // (2/8)^1.5
    EXPECT_GT(ImpactStrength(2.0f, 40.0f), ImpactStrength(2.0f, 10.0f));
    EXPECT_FLOAT_EQ(ImpactStrength(2.0f, 40.0f), ImpactStrength(2.0f, 400.0f));  // at most twice
    EXPECT_FLOAT_EQ(0.0f, ImpactStrength(0.0f, 10.0f));
    EXPECT_FLOAT_EQ(0.0f, ImpactStrength(std::nanf(""), 10.0f));
    // A settling pile's touches (0.5 m/s) are about 36 dB below a hard landing.
    EXPECT_LT(ImpactStrength(0.5f, 10.0f), 0.02f);
}

}  // namespace
