// The sound device, rendered through OpenAL Soft's loopback device: a sound
// starts when its frame and delay say and not a sample earlier, is placed
// left or right of the listener, pauses where it is and goes on from
// there, and a gain of 0 opens nothing.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrameSamples = kRate / 60;  // one 60 Hz frame
constexpr float kFrame = 1.0f / 60.0f;

// A loopback Audio that renders each planned frame right after planning it.
struct Rendered {
    Audio audio;
    std::vector<float> out;  // interleaved left, right

    explicit Rendered(float gain = 1.0f)
    {
        AudioOptions options;
        options.loopback = true;
        options.loopbackRate = kRate;
        options.gain = gain;
        StartAudio(audio, options);
    }
    ~Rendered() { StopAudio(audio); }

    void Frame(const std::vector<SoundRequest>& requests, const AudioListener& listener = AudioListener())
    {
        SoundFrame frame;
        frame.requests = requests.data();
        frame.requestCount = requests.size();
        frame.listener = listener.position;
        frame.seconds = kFrame;
        PlayAudioFrame(audio, frame, listener);
        Render();
    }
    void Render()
    {
        const size_t at = out.size();
        out.resize(at + 2 * kFrameSamples, 0.0f);
        RenderAudio(audio, out.data() + at, kFrameSamples);
    }
    // First sample (frame index) either channel is not exactly 0; -1: none.
    long Onset() const
    {
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != 0.0f) {
                return static_cast<long>(i / 2);
            }
        }
        return -1;
    }
    double Energy(int channel, size_t from = 0) const
    {
        double e = 0;
        for (size_t i = 2 * from + static_cast<size_t>(channel); i < out.size(); i += 2) {
            e += static_cast<double>(out[i]) * out[i];
        }
        return e;
    }
};

SoundRequest Knock(Float3 where, float delay = 0.0f)
{
    SoundRequest r;
    r.kind = SoundKind::Impact;
    r.first = SoundMaterial::Wood;
    r.second = SoundMaterial::Stone;
    r.strength = 0.8f;
    r.position = where;
    r.delay = delay;
    return r;
}

TEST(AudioTest, ASoundStartsAtItsFrameAndDelayNotASampleEarlier)
{
    const float delays[] = {0.0f, 0.0042f, 0.0125f};
    for (float delay : delays) {
        SCOPED_TRACE(delay);
        Rendered r;
        ASSERT_EQ(AudioState::Ready, CurrentAudioState(r.audio)) << r.audio.failure;
        for (int frame = 0; frame < 40; ++frame) {
            r.Frame(frame == 30 ? std::vector<SoundRequest>{Knock({0, 0, 3}, delay)}
                                : std::vector<SoundRequest>{});
        }
        const double expected = 30 * kFrame + delay;
        EXPECT_NEAR(expected, static_cast<double>(r.Onset()) / kRate, 0.0015);
        EXPECT_GT(r.Energy(0), 0.0);
    }
}

TEST(AudioTest, ASoundOnTheLeftIsLouderOnTheLeft)
{
    const struct {
        Float3 where;
        int louder;
    } cases[] = {{{-3, 0, 1}, 0}, {{3, 0, 1}, 1}};
    // The listener looks along +z of the left-handed world: +x is its right.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.louder);
        Rendered r;
        r.Frame({Knock(c.where)});
        for (int frame = 0; frame < 20; ++frame) {
            r.Frame({});
        }
        const double louder = r.Energy(c.louder);
        const double quieter = r.Energy(1 - c.louder);
        EXPECT_GT(louder, 10.0 * quieter);
    }
    // Turned around, the same place is on the other side.
    Rendered turned;
    AudioListener back;
    back.forward = {0, 0, -1};
    turned.Frame({Knock({-3, 0, 1})}, back);
    for (int frame = 0; frame < 20; ++frame) {
        turned.Frame({}, back);
    }
    EXPECT_GT(turned.Energy(1), 10.0 * turned.Energy(0));
}

TEST(AudioTest, PausedSoundsGoOnWhereTheyWere)
{
    Rendered straight, paused;
    SoundRequest ring = Knock({0, 0, 3});
    ring.second = SoundMaterial::Metal;  // rings for more than a second
    straight.Frame({ring});
    paused.Frame({ring});
    for (int frame = 0; frame < 5; ++frame) {
        straight.Frame({});
        paused.Frame({});
    }
    PauseAudio(paused.audio);
    const size_t pausedAt = paused.out.size() / 2;
    for (int frame = 0; frame < 10; ++frame) {
        paused.Render();
    }
    EXPECT_EQ(0.0, paused.Energy(0, pausedAt)) << "sound while paused";
    for (int frame = 0; frame < 10; ++frame) {
        straight.Frame({});
        paused.Frame({});
    }
    // After the pause the sound continues as the unpaused one did from the
    // same point (a few samples of the library's fade-in aside).
    const size_t resumedAt = pausedAt + 10 * kFrameSamples;
    const size_t margin = 64;
    double difference = 0, energy = 0;
    for (size_t i = 0; i + resumedAt + margin < paused.out.size() / 2; ++i) {
        const float a = straight.out[2 * (pausedAt + margin + i)];
        const float b = paused.out[2 * (resumedAt + margin + i)];
        difference += (a - b) * (a - b);
        energy += a * a;
    }
    ASSERT_GT(energy, 0.0);
    EXPECT_LT(difference, 1e-6 * energy);
}

TEST(AudioTest, GainZeroOpensNothing)
{
    Audio audio;
    AudioOptions options;
    options.loopback = true;
    options.gain = 0.0f;
    StartAudio(audio, options);
    EXPECT_EQ(AudioState::Off, CurrentAudioState(audio));
    SoundFrame frame;
    PlayAudioFrame(audio, frame, AudioListener());
    std::vector<float> out(2 * kFrameSamples, 1.0f);
    RenderAudio(audio, out.data(), kFrameSamples);
    EXPECT_EQ(1.0f, out[0]) << "nothing renders";
    StopAudio(audio);
}

}  // namespace
