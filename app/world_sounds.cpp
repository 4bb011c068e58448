// The world heard: events to requests, and the sound's place in start-up,
// the frame and shut-down.
#include "app/world_sounds.h"

#include <algorithm>
#include <cmath>

#include "app/application.h"
#include "world/camera.h"

namespace {

constexpr float kFullImpactSpeed = 8.0f;  // m/s at which a 10 kg body hits at full strength
constexpr float kReferenceMass = 10.0f;   // kg
constexpr float kGravity = 10.0f;         // m/s^2, for a slide's share of a body's weight
// Indexed by MassClass; a body at its class's mass keeps pitch 1.
const float kClassMass[kMassClasses] = {1.0f, 10.0f, 100.0f};  // kg the bank's mass classes are made for

SoundMaterial MaterialOf(Surface surface)
{
    switch (surface) {
    case Surface::Stone:
        return SoundMaterial::Stone;
    case Surface::Metal:
        return SoundMaterial::Metal;
    case Surface::Wood:
        return SoundMaterial::Wood;
    case Surface::Body:
        return SoundMaterial::Body;
    }
    return SoundMaterial::Stone;
}

// What one stands on: the player's body sounds like the ground.
SoundMaterial GroundOf(Surface surface)
{
    return surface == Surface::Body ? SoundMaterial::Stone : MaterialOf(surface);
}

int MassClass(float mass)
{
    // Below 3 kg is class 0, from 3 to under 30 kg is class 1, and from 30 kg is class 2: 2.5 kg
    // gives 0 and 30 kg gives 2.
    return mass < 3.0f ? 0 : (mass < 30.0f ? 1 : 2);
}

// A factor within 1 +- spread, the same for the same key and frame in
// every run (keys are counts, never addresses).
float Jitter(uint64_t key, uint32_t frameNumber, float spread)
{
    // Mixes key and frame number with multiply and xor-shift steps; only the low 16 bits are used,
    // so unit lies in 0..1 and spread 0.05 gives 0.95 to 1.05.
    uint64_t h = key * 0x9E3779B97F4A7C15ull + frameNumber * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    const float unit = static_cast<float>(h & 0xFFFFu) / 65535.0f;
    return 1.0f + spread * (2.0f * unit - 1.0f);
}

// The moving body of a pair (the lighter one the simulation moves) first.
void Order(const ContactSide& a, const ContactSide& b, const ContactSide*& mover, const ContactSide*& other)
{
    const bool aMoves = a.mass > 0.0f;
    const bool bMoves = b.mass > 0.0f;
    // A side without positive mass never goes first while the other moves, and equal masses put a
    // first. If neither moves, b becomes the mover and callers skip the pair.
    const bool aFirst = aMoves && (!bMoves || a.mass <= b.mass);
    mover = aFirst ? &a : &b;
    other = aFirst ? &b : &a;
}

bool Add(WorldSoundFrame& out, const SoundRequest& r)
{
    // A full frame drops the request; callers ignore the result.
    if (out.requestCount >= out.requests.size()) {
        return false;
    }
    out.requests[out.requestCount++] = r;
    return true;
}

SoundRequest PlayerRequest(const PlayerEvent& e, uint32_t frameNumber)
{
    SoundRequest r;
    r.position = e.point;
    r.first = GroundOf(e.surface);
    r.sourceKey = 0;
    r.pitch = Jitter(static_cast<uint64_t>(e.kind) + 1, frameNumber, 0.05f);
    switch (e.kind) {
    case PlayerEventKind::Step:
        r.kind = SoundKind::Step;
        // 0.12 at rest, 0.04 more per m/s, capped at 0.35 from 5.75 m/s; 3 m/s gives 0.24.
        r.strength = std::clamp(0.12f + 0.04f * e.speed, 0.12f, 0.35f);
        break;
    case PlayerEventKind::Jump:
        r.kind = SoundKind::Jump;
        r.strength = 0.3f;
        break;
    case PlayerEventKind::Land:
        r.kind = SoundKind::Land;
        // Full at 7 m/s, floor 0.1 below 1.6 m/s; 4 m/s gives 0.5.
        r.strength = std::clamp((e.speed - 1.0f) / 6.0f, 0.1f, 1.0f);
        break;
    case PlayerEventKind::Grab:
        r.kind = SoundKind::Grab;
        // These kinds take the surface's own material, so Body stays Body, unlike the GroundOf
        // default.
        r.first = MaterialOf(e.surface);
        r.strength = 0.35f;
        break;
    case PlayerEventKind::LetGo:
        r.kind = SoundKind::LetGo;
        r.first = MaterialOf(e.surface);
        r.strength = 0.25f;
        break;
    case PlayerEventKind::Throw:
        r.kind = SoundKind::Throw;
        r.first = MaterialOf(e.surface);
        r.strength = std::clamp(e.speed / 14.0f, 0.15f, 0.8f);
        // Pitch follows speed instead of the jitter: 10 m/s gives strength about 0.71 and pitch
        // 1.15.
        r.pitch = std::clamp(0.85f + 0.03f * e.speed, 0.85f, 1.25f);
        break;
    }
    return r;
}

}  // namespace

float ImpactStrength(float approachSpeed, float mass)
{
    // Written negated so that a NaN speed or mass also gives silence.
    if (!(approachSpeed > 0.0f) || !(mass > 0.0f)) {
        return 0.0f;
    }
    // The ratio is capped at 4, which is 32 m/s. Weight is 0.5 at 2.5 kg or less and 2 at 40 kg or
    // more. 4 m/s at 10 kg gives 0.5^1.5, about 0.35.
    const float speed = std::pow(std::min(approachSpeed / kFullImpactSpeed, 4.0f), 1.5f);
    const float weight = std::clamp(std::sqrt(mass / kReferenceMass), 0.5f, 2.0f);
    return std::min(1.0f, speed * weight);
}

void TranslateWorldEvents(const WorldEvents& events, float frameSeconds, uint32_t frameNumber,
                          WorldSoundFrame& out)
{
    // Counts restart so only this frame's entries count; older entries beyond them stay in the
    // arrays.
    out.requestCount = 0;
    out.scrapeCount = 0;
    // Delays are clamped into this frame; a negative frame length counts as 0.
    const float longest = std::max(frameSeconds, 0.0f);

    for (const PlayerEvent& e : events.playerEvents) {
        SoundRequest r = PlayerRequest(e, frameNumber);
        r.delay = std::clamp(e.time, 0.0f, longest);
        Add(out, r);
    }
    // Counts every impact, skipped ones too, so the jitter key follows the impact's place in the
    // list.
    uint64_t count = 0;
    for (const ImpactEvent& e : events.impacts) {
        ++count;
        const ContactSide* mover = nullptr;
        const ContactSide* other = nullptr;
        Order(e.a, e.b, mover, other);
        if (!(mover->mass > 0.0f)) {
            continue;
        }
        SoundRequest r;
        r.kind = SoundKind::Impact;
        r.first = MaterialOf(mover->surface);
        r.second = MaterialOf(other->surface);
        // The class also sets the pitch below. For example, 20 kg is class 1, giving cbrt(10/20),
        // about 0.79; 80 kg is class 2, giving cbrt(100/80), about 1.08. The ±3% jitter is applied
        // after.
        r.massClass = MassClass(mover->mass);
        r.strength = ImpactStrength(e.approachSpeed, mover->mass);
        // Heavier than its class sounds lower, lighter higher.
        r.pitch = std::clamp(std::cbrt(kClassMass[r.massClass] / mover->mass), 0.75f, 1.33f) *
                  Jitter(100 + count, frameNumber, 0.03f);
        r.position = e.point;
        r.sourceKey = mover->key;
        r.delay = std::clamp(e.time, 0.0f, longest);
        Add(out, r);
    }
    for (const SlideEvent& e : events.slides) {
        const ContactSide* mover = nullptr;
        const ContactSide* other = nullptr;
        Order(e.a, e.b, mover, other);
        // Scrapes past the array's capacity are dropped.
        if (!(mover->mass > 0.0f) || out.scrapeCount >= out.scrapes.size()) {
            continue;
        }
        // The mover's pressing force as a share of its weight, capped at 1: 25 N on 5 kg gives
        // 0.5.
        const float pressed = std::min(1.0f, e.normalForce / (mover->mass * kGravity));
        ScrapeRequest& s = out.scrapes[out.scrapeCount++];
        s.key = e.key;
        s.first = MaterialOf(mover->surface);
        s.second = MaterialOf(other->surface);
        // At most 0.5, and an unpressed slip keeps 30%. Slip 1.5 m/s with pressed 0.5 gives 0.5 ×
        // 0.5 × 0.65, about 0.16.
        s.strength = 0.5f * std::min(1.0f, e.slipSpeed / 3.0f) * (0.3f + 0.7f * pressed);
        s.pitch = std::clamp(0.8f + 0.1f * e.slipSpeed, 0.8f, 1.3f);
        s.position = e.point;
    }
    out.rubbleStrength =
        events.overflow.count > 0 ? ImpactStrength(std::sqrt(events.overflow.energy), kReferenceMass) : 0.0f;
    out.rubbleCentre = events.overflow.centre;
}

SoundFrame AsSoundFrame(const WorldSoundFrame& frame, const Float3& listener, float seconds)
{
    SoundFrame f;
    // Pointers into frame's arrays: the result holds only while frame lives and is not refilled.
    f.requests = frame.requests.data();
    f.requestCount = frame.requestCount;
    f.scrapes = frame.scrapes.data();
    f.scrapeCount = frame.scrapeCount;
    f.rubbleStrength = frame.rubbleStrength;
    f.rubbleCentre = frame.rubbleCentre;
    f.listener = listener;
    f.seconds = seconds;
    return f;
}

AudioListener ListenerOf(const CameraController& camera)
{
    AudioListener listener;
    listener.position = camera.eye;
    const Float3 forward = Normalise(Sub(camera.lookAt, camera.eye));
    if (Dot(forward, forward) > 0.0f) {
        listener.forward = forward;
    }
    return listener;
}

void StartWorldSounds()
{
    WorldSounds& sound = app.sound;
    AudioOptions options;
    options.gain = EffectsGain(app.settings.soundMasterVolume, app.settings.soundFxVolume);
    options.debug = app.settings.debug;
    // Deferred: the device is not opened here; PlayWorldSounds launches it from the second frame.
    options.deferred = true;
    StartAudio(sound.audio, options);
    // StartAudio leaves the state Off when the effects gain is not positive; the world reports
    // only otherwise.
    if (CurrentAudioState(sound.audio) != AudioState::Off) {
        ReserveWorldEvents(sound.events);
        app.sim.world.events = &sound.events;
    }
}

void PlayWorldSounds()
{
    WorldSounds& sound = app.sound;
    const AudioState state = CurrentAudioState(sound.audio);
    // The starting thread may publish Failed later, so the world's reporting is switched off here
    // too.
    if (state == AudioState::Off || state == AudioState::Failed) {
        // Nothing listens: the world need not report.
        app.sim.world.events = nullptr;
        return;
    }
    // The device and the bank come up once the first frame has been shown,
    // beside the frames that follow, so they take nothing from the start-up.
    if (sound.framesBegun > 0) {
        // LaunchAudio returns at once after the first launch or once the state has left Starting,
        // so it may be called each frame.
        LaunchAudio(sound.audio);
    } else {
        ++sound.framesBegun;
    }
    if (app.sim.gameState != Running || app.localState == QuitConfirm) {
        // Playing sources pause until PlayAudioFrame resumes them on the next heard frame.
        PauseAudio(sound.audio);
        return;
    }
    const int player = app.view.player;
    // Events are finished and cleared while the sound is still Starting too, so nothing piles up
    // before Ready.
    FinishFrameEvents(sound.events, app.sim.world, player, app.sim.players[size_t(player)],
                      static_cast<float>(app.scaledSeconds));
    if (state == AudioState::Ready) {
        // Events use the scaled game time and the mixer the real frame time; frameNumber counts
        // only frames heard.
        TranslateWorldEvents(sound.events, static_cast<float>(app.scaledSeconds), sound.frameNumber++,
                             sound.frame);
        const AudioListener listener = ListenerOf(app.view.camera);
        PlayAudioFrame(sound.audio,
                       AsSoundFrame(sound.frame, listener.position, static_cast<float>(app.frameSeconds)),
                       listener);
    }
    ClearFrameEvents(sound.events);
}

void StopWorldSounds()
{
    // The world stops writing into sound.events before the sound is released.
    app.sim.world.events = nullptr;
    StopAudio(app.sound.audio);
}
