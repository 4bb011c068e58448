// The mixing policy: cooldowns, the per-frame impact cap, voice stealing by
// loudness, the scrape loops that follow their pairs and the rubble loop.
#include "audio/mixing.h"

#include <algorithm>
#include <cmath>

namespace {

// The rubble gain is multiplied by exp(-seconds / 0.3) each frame. A 1/60 s frame keeps about
// 0.946 of it, and 0.3 s of frames keep about 0.37.
constexpr float kRubbleFallSeconds = 0.3f;    // time constant of the rubble loop's fade
// Each frame a scrape's gain closes 1 - exp(-seconds / 0.04) of the gap to its target. That is
// about 0.34 of the gap for a 1/60 s frame.
constexpr float kScrapeGlideSeconds = 0.04f;  // time constant of a scrape's gain changes
// Strengths below these use the soft, then the medium clips; above, the hard.
constexpr float kSoftBelow = 0.12f;
constexpr float kMediumBelow = 0.4f;

float Distance(const Float3& a, const Float3& b)
{
    const Float3 d = Sub(a, b);
    return std::sqrt(Dot(d, d));
}

// The boundaries belong to the louder class. So 0.05 gives 0, 0.12 and 0.3 give 1, and 0.4 and
// above give 2.
int StrengthClass(float strength)
{
    return strength < kSoftBelow ? 0 : (strength < kMediumBelow ? 1 : 2);
}

size_t ClipFor(Mixer& mixer, const SoundRequest& r)
{
    // One counter, wrapping at 16, is shared by every kind. It advances even for clips that ignore
    // the variant, so a kind's variants do not strictly alternate.
    const int variant = static_cast<int>(mixer.variantCounter++ % 16u);
    switch (r.kind) {
    case SoundKind::Impact:
        return ImpactClip(r.first, r.second, r.massClass, StrengthClass(r.strength), variant);
    case SoundKind::Step:
        return StepClip(r.first, variant);
    case SoundKind::Jump:
        return JumpClip(variant);
    case SoundKind::Land:
        return LandClip(r.first, r.strength >= kMediumBelow);
    case SoundKind::Grab:
        return GrabClip();
    case SoundKind::LetGo:
        return LetGoClip();
    case SoundKind::Throw:
        return ThrowClip(variant);
    }
    // Reached only for a kind value outside the enumerators.
    return GrabClip();
}

float RingOf(const Mixer& mixer, size_t clip)
{
    // With no bank, or an index the bank lacks, the voice is held for 1 s.
    if (mixer.bank == nullptr || clip >= mixer.bank->clips.size()) {
        return 1.0f;
    }
    return mixer.bank->clips[clip].ringSeconds;
}

// The loudness a voice has now: its start loudness falling 60 dB over its
// ring time. A sound that has not begun yet counts at full loudness.
float LoudnessNow(const Voice& voice, double time)
{
    // A fall of 60 dB over ringSeconds is 10^(-3 t / ring). For example, loudness 0.5 with ring
    // 0.4 s is 0.5 x 10^-1.5, about 0.016, after 0.2 s.
    const double elapsed = time - voice.startTime;
    if (elapsed <= 0.0 || voice.ringSeconds <= 0.0f) {
        return voice.loudness;
    }
    return voice.loudness * static_cast<float>(std::pow(10.0, -3.0 * elapsed / voice.ringSeconds));
}

bool CoolingDown(const Mixer& mixer, uint64_t key, double time)
{
    // Key 0 is never cooling down. The first slot holding the key decides. For example, a last
    // sound at 0.95 s and a request at 1.0 s gives 0.05 < 0.1, so it is dropped.
    if (key == 0) {
        return false;
    }
    for (const Cooldown& c : mixer.cooldowns) {
        if (c.key == key) {
            return time - c.time < kCooldownSeconds;
        }
    }
    return false;
}

void StartCooldown(Mixer& mixer, uint64_t key, double time)
{
    if (key == 0) {
        return;
    }
    // The body's own slot is reused. Otherwise the slot with the oldest time is overwritten;
    // unused slots hold -1e9 and so are taken first.
    Cooldown* slot = &mixer.cooldowns[0];
    for (Cooldown& c : mixer.cooldowns) {
        if (c.key == key) {
            slot = &c;
            break;
        }
        if (c.time < slot->time) {
            slot = &c;
        }
    }
    slot->key = key;
    slot->time = time;
}

// The voice a sound of loudness may take now: a free one, else the quietest
// when the sound is kStealRatio times louder; -1 when none.
int ChooseVoice(const Mixer& mixer, float loudness, double time)
{
    // Any free voice is taken at once, in index order. Busy voices are compared by their loudness
    // at the time the new sound begins.
    int quietest = -1;
    float quietestLoudness = 0.0f;
    for (int i = 0; i < kVoiceCount; ++i) {
        const Voice& v = mixer.voices[static_cast<size_t>(i)];
        if (!v.busy) {
            return i;
        }
        const float now = LoudnessNow(v, time);
        if (quietest < 0 || now < quietestLoudness) {
            quietest = i;
            quietestLoudness = now;
        }
    }
    // The new sound must be strictly louder than twice the quietest voice. Against 0.01, a sound
    // of 0.03 steals and 0.02 does not.
    return loudness > kStealRatio * quietestLoudness ? quietest : -1;
}

// Rubble fed this frame: the summed energy of what lost out and its
// energy-weighted middle.
struct RubbleFeed {
    float energy = 0.0f;
    Float3 centre;

    // Feed keeps a running energy-weighted mean position. The first feed sets centre to where (w =
    // 1); a second of equal energy moves it halfway (w = 0.5).
    void Feed(float loudness, const Float3& where)
    {
        const float e = loudness * loudness;
        if (e <= 0.0f) {
            return;
        }
        const float w = e / (energy + e);
        centre = Add(Scale(centre, 1.0f - w), Scale(where, w));
        energy += e;
    }
};

// Starts request r at loudness on a voice, or feeds the rubble when an
// impact wins none.
void Start(Mixer& mixer, MixPlan& plan, const SoundRequest& r, float loudness, RubbleFeed& rubble)
{
    // A negative delay is treated as 0. The voice is chosen, and the cooldown stamped, at the time
    // the sound actually begins.
    const double begins = mixer.time + std::max(0.0f, r.delay);
    const int chosen = ChooseVoice(mixer, loudness, begins);
    if (chosen < 0) {
        // Only impacts that find no voice become rubble; other kinds are dropped.
        if (r.kind == SoundKind::Impact) {
            rubble.Feed(loudness, r.position);
        }
        return;
    }
    const size_t clip = ClipFor(mixer, r);
    const float pitch = std::clamp(r.pitch, 0.5f, 2.0f);
    Voice& voice = mixer.voices[static_cast<size_t>(chosen)];
    voice.busy = true;
    voice.startTime = begins;
    voice.loudness = loudness;
    // Playing faster shortens the ring. For example, a 1.3 s clip at pitch 2 holds its voice for
    // 0.65 s.
    voice.ringSeconds = RingOf(mixer, clip) / pitch;
    StartCooldown(mixer, r.sourceKey, begins);

    // A stolen voice started earlier this frame is replaced in the plan.
    VoiceStart* start = nullptr;
    // Each voice appears at most once in the plan, so startCount never exceeds kVoiceCount.
    for (int i = 0; i < plan.startCount; ++i) {
        if (plan.starts[static_cast<size_t>(i)].voice == chosen) {
            start = &plan.starts[static_cast<size_t>(i)];
        }
    }
    if (start == nullptr) {
        start = &plan.starts[static_cast<size_t>(plan.startCount++)];
    }
    start->voice = chosen;
    start->clip = clip;
    // The device gets the raw strength; the distance fall is applied by the device, not here.
    start->gain = std::clamp(r.strength, 0.0f, 1.0f);
    start->pitch = pitch;
    start->position = r.position;
    start->delay = std::max(0.0f, r.delay);
}

void PlanScrapes(Mixer& mixer, const SoundFrame& frame)
{
    const float glide = 1.0f - std::exp(-std::max(frame.seconds, 0.0f) / kScrapeGlideSeconds);
    std::array<bool, kScrapeVoiceCount> seen{};
    // Requests already followed by a voice.
    for (size_t i = 0; i < frame.scrapeCount; ++i) {
        const ScrapeRequest& r = frame.scrapes[i];
        for (size_t v = 0; v < mixer.scrapes.size(); ++v) {
            LoopVoice& loop = mixer.scrapes[v];
            // If several requests share a key, the last one listed sets the loop.
            if (loop.key != 0 && loop.key == r.key) {
                loop.target = std::clamp(r.strength, 0.0f, 1.0f);
                loop.pitch = std::clamp(r.pitch, 0.5f, 2.0f);
                loop.position = r.position;
                seen[v] = true;
            }
        }
    }
    // New pairs take free loops, the loudest first.
    for (size_t v = 0; v < mixer.scrapes.size(); ++v) {
        LoopVoice& loop = mixer.scrapes[v];
        if (loop.key != 0) {
            continue;
        }
        const ScrapeRequest* best = nullptr;
        // A request must be at least audible to take a loop. Because the comparison uses >=, the
        // later of two equal requests wins.
        float bestLoudness = kAudibleLoudness;
        for (size_t i = 0; i < frame.scrapeCount; ++i) {
            const ScrapeRequest& r = frame.scrapes[i];
            bool followed = false;
            for (const LoopVoice& other : mixer.scrapes) {
                followed = followed || (other.key != 0 && other.key == r.key);
            }
            const float loudness = LoudnessAt(r.strength, Distance(r.position, frame.listener));
            if (!followed && r.key != 0 && loudness >= bestLoudness) {
                best = &r;
                bestLoudness = loudness;
            }
        }
        // No candidate for this free loop means none for the later ones either.
        if (best == nullptr) {
            break;
        }
        loop.key = best->key;
        loop.clip = ScrapeClip(best->first, best->second);
        // A new loop starts silent and glides up. Its first frame reaches target x glide.
        loop.gain = 0.0f;
        loop.target = std::clamp(best->strength, 0.0f, 1.0f);
        loop.pitch = std::clamp(best->pitch, 0.5f, 2.0f);
        loop.position = best->position;
        seen[v] = true;
    }
    for (size_t v = 0; v < mixer.scrapes.size(); ++v) {
        LoopVoice& loop = mixer.scrapes[v];
        if (!seen[v]) {
            loop.target = 0.0f;
        }
        loop.gain += (loop.target - loop.gain) * glide;
        // A loop is freed only once it has faded below audible. Until then it keeps its key, so a
        // pair that slides again resumes the same loop.
        if (loop.target == 0.0f && loop.gain < kAudibleLoudness) {
            loop = LoopVoice();
        }
        loop.playing = loop.key != 0;
    }
}

void PlanRubble(Mixer& mixer, const SoundFrame& frame, const RubbleFeed& feed)
{
    LoopVoice& rubble = mixer.rubble;
    const float fall = std::exp(-std::max(frame.seconds, 0.0f) / kRubbleFallSeconds);
    // The square root of the summed energy brings it back to an amplitude, capped at 1.
    const float fed = std::min(1.0f, std::sqrt(feed.energy));
    rubble.clip = RubbleClip();
    // Feeding raises the gain at once, and silence lets it decay. For example, gain 0.5 after a
    // 0.1 s frame becomes about 0.358; a feed of 0.2 then changes nothing.
    rubble.gain = std::max(rubble.gain * fall, fed);
    rubble.target = rubble.gain;
    rubble.pitch = 1.0f;
    if (feed.energy > 0.0f) {
        // A playing loop moves only halfway toward the new centre, so it does not jump.
        rubble.position =
            rubble.playing ? Add(Scale(rubble.position, 0.5f), Scale(feed.centre, 0.5f)) : feed.centre;
    }
    rubble.playing = rubble.gain >= kAudibleLoudness;
    if (!rubble.playing) {
        rubble.gain = 0.0f;
    }
}

}  // namespace

float EffectsGain(int32_t masterVolume, int32_t fxVolume)
{
    // Both volumes are clamped first. 50 and 50 give 0.25, and 150 counts as 100.
    const float master = static_cast<float>(std::clamp(masterVolume, 0, 100));
    const float fx = static_cast<float>(std::clamp(fxVolume, 0, 100));
    return master * fx / 10000.0f;
}

float LoudnessAt(float strength, float distance)
{
    // A non-finite distance counts as kMaxDistance. For example, with strength 0.8: at 1 m the
    // distance is clamped to 2, giving 0.8; at 8 m it gives 0.2; at 300 m it gives 0.016.
    const float d =
        std::clamp(std::isfinite(distance) ? distance : kMaxDistance, kReferenceDistance, kMaxDistance);
    return std::clamp(strength, 0.0f, 1.0f) * kReferenceDistance / d;
}

void PlanFrame(Mixer& mixer, const SoundFrame& frame, MixPlan& plan)
{
    plan.startCount = 0;
    for (Voice& v : mixer.voices) {
        // Voices are freed against the time at the frame's start. The clock advances only at the
        // end of PlanFrame.
        if (v.busy && mixer.time - v.startTime >= v.ringSeconds) {
            v.busy = false;
        }
    }
    RubbleFeed rubble;
    if (frame.rubbleStrength > 0.0f) {
        rubble.Feed(LoudnessAt(frame.rubbleStrength, Distance(frame.rubbleCentre, frame.listener)),
                    frame.rubbleCentre);
    }

    // The player's sounds first, in their order: there are only a few.
    for (size_t i = 0; i < frame.requestCount; ++i) {
        const SoundRequest& r = frame.requests[i];
        const float loudness = LoudnessAt(r.strength, Distance(r.position, frame.listener));
        if (r.kind != SoundKind::Impact && loudness >= kAudibleLoudness) {
            Start(mixer, plan, r, loudness, rubble);
        }
    }

    // The loudest impacts, one a body, at most kMaxNewImpacts; the others
    // feed the rubble, repeats within a body's cooldown are dropped.
    struct Pick {
        size_t index;
        float loudness;
    };
    std::array<Pick, kMaxNewImpacts> best{};
    int bestCount = 0;
    for (size_t i = 0; i < frame.requestCount; ++i) {
        const SoundRequest& r = frame.requests[i];
        if (r.kind != SoundKind::Impact) {
            continue;
        }
        const float loudness = LoudnessAt(r.strength, Distance(r.position, frame.listener));
        // The negated comparison also rejects a NaN loudness. Impacts that are inaudible or
        // cooling down are dropped without feeding the rubble.
        if (!(loudness >= kAudibleLoudness) ||
            CoolingDown(mixer, r.sourceKey, mixer.time + std::max(0.0f, r.delay))) {
            continue;
        }
        int same = -1;
        for (int k = 0; k < bestCount; ++k) {
            if (r.sourceKey != 0 &&
                frame.requests[best[static_cast<size_t>(k)].index].sourceKey == r.sourceKey) {
                same = k;
            }
        }
        // A quieter repeat from the same body is discarded, not fed to the rubble.
        if (same >= 0) {
            if (best[static_cast<size_t>(same)].loudness < loudness) {
                best[static_cast<size_t>(same)] = Pick{i, loudness};
            }
            continue;
        }
        if (bestCount < kMaxNewImpacts) {
            best[static_cast<size_t>(bestCount++)] = Pick{i, loudness};
            continue;
        }
        // With all six picks taken, whichever of the newcomer and the weakest pick is quieter goes
        // to the rubble.
        auto weakest = std::min_element(best.begin(), best.end(),
                                        [](const Pick& a, const Pick& b) { return a.loudness < b.loudness; });
        if (weakest->loudness < loudness) {
            rubble.Feed(weakest->loudness, frame.requests[weakest->index].position);
            *weakest = Pick{i, loudness};
        } else {
            rubble.Feed(loudness, r.position);
        }
    }
    // Loudest first, so that the loudest take the free voices.
    for (int k = 1; k < bestCount; ++k) {
        for (int j = k;
             j > 0 && best[static_cast<size_t>(j - 1)].loudness < best[static_cast<size_t>(j)].loudness;
             --j) {
            std::swap(best[static_cast<size_t>(j - 1)], best[static_cast<size_t>(j)]);
        }
    }
    // A pick can still lose, when every voice is busy with something at least half as loud. It
    // then feeds the rubble inside Start.
    for (int k = 0; k < bestCount; ++k) {
        const Pick& pick = best[static_cast<size_t>(k)];
        Start(mixer, plan, frame.requests[pick.index], pick.loudness, rubble);
    }

    PlanScrapes(mixer, frame);
    PlanRubble(mixer, frame, rubble);
    // The plan receives copies, so the device sees the loops' state after this frame's glide and
    // fade.
    plan.scrapes = mixer.scrapes;
    plan.rubble = mixer.rubble;
    // A negative frame length does not move the clock back.
    mixer.time += std::max(0.0f, frame.seconds);
}
