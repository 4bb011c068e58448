// The world heard: starts the sound from the [audio] volumes, turns each
// frame's world events into sound requests heard from the camera, pauses the
// sounds with the world and stops them at shut-down. The translation from
// events to requests is plain and works on its arguments; the frame steps
// work on the application record, which holds one WorldSounds for the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/audio.h"
#include "audio/mixing.h"
#include "world/world_events.h"

struct CameraController;

// Requests one frame may make: every reported impact and the player's
// events.
constexpr size_t kMaxWorldSoundRequests = kMaxReportedImpacts + 32;

// A frame's requests, in fixed storage.
struct WorldSoundFrame {
    std::array<SoundRequest, kMaxWorldSoundRequests> requests;
    size_t requestCount = 0;
    std::array<ScrapeRequest, kMaxReportedSlides> scrapes;
    size_t scrapeCount = 0;
    float rubbleStrength = 0;  // impacts the world did not list
    Float3 rubbleCentre;
};

struct WorldSounds {
    WorldEvents events;        // the world reports into it while the sound is wanted
    WorldSoundFrame frame;     // this frame's requests
    uint32_t frameNumber = 0;  // frames heard; varies the pitch of repeated sounds
    uint32_t framesBegun = 0;  // frames since start-up, counted up to 1
    Audio audio;
};

// The strength (linear amplitude, 0..1) of an impact closing at
// approachSpeed (m/s) with a moving body of mass (kg): full at 8 m/s for 10
// kg, growing as speed^1.5, louder for heavier bodies (at most twice).
float ImpactStrength(float approachSpeed, float mass);

// Turns the events of a frame frameSeconds long into requests. frameNumber
// varies the pitch of repeated sounds a little, the same way every run.
void TranslateWorldEvents(const WorldEvents& events, float frameSeconds, uint32_t frameNumber,
                          WorldSoundFrame& out);

// The mixer's view of frame, heard at listener, for a frame seconds long.
SoundFrame AsSoundFrame(const WorldSoundFrame& frame, const Float3& listener, float seconds);

// The ear at the camera's eye, looking at what the camera looks at.
AudioListener ListenerOf(const CameraController& camera);

// Start-up: prepares the sound with the volumes of app.settings and has
// app.world report its events. Before the start-up's threads.
void StartWorldSounds();

// Once a frame, after the update: the second (the first has been shown by
// then) launches the sound's start on its own thread; in Running, the
// frame's events are heard; otherwise (paused, asking to quit) the sounds
// pause where they are.
void PlayWorldSounds();

// Shut-down: the world stops reporting and the sound is released.
void StopWorldSounds();
