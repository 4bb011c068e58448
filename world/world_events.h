// World events: what happened in the simulation that others may want to
// hear or show. Impacts and slides come from the contact manifolds of the
// simulation sub-steps; the player's steps, jump, landing, grabs, let-gos and
// throws from comparing the player and the grip with the frame before. Only
// reads the simulation, never changes it, and knows nothing of who listens.
// One record lives beside its World for the whole run; its lists are
// refilled every frame and keep their storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <LinearMath/btScalar.h>
#include <LinearMath/btVector3.h>

#include "core/matrix.h"

class btCollisionObject;
class btDynamicsWorld;
struct Entity;
struct PlayerController;
struct World;

// What a body is made of, as far as touching it goes: the ground and the
// wall (static bodies) are stone, the platforms (kinematic) metal, the
// cubes and other movable bodies wood, the player a body.
enum class Surface : uint8_t { Stone, Metal, Wood, Body };

struct ContactSide {
    uint64_t key = 0;  // the body's identity while it exists (its address); 0: none
    Surface surface = Surface::Stone;
    float mass = 0.0f;  // kg; 0 for static and kinematic bodies
};

// Bodies that came into contact hard enough to be heard. a is the manifold's
// first body, b its second.
struct ImpactEvent {
    ContactSide a, b;
    Float3 point;             // world m: the middle of the new contact points
    float approachSpeed = 0;  // m/s at which the points closed along the normal
    float impulse = 0;        // N s the solver applied across the new points
    float time = 0;           // s from the start of the frame's step to the end of its sub-step
};

// A pair that touches and slips: one event per frame while it lasts.
struct SlideEvent {
    uint64_t key = 0;  // the touching pair (its manifold's address) while it lasts
    ContactSide a, b;
    Float3 point;           // world m: the middle of the pressing points
    float slipSpeed = 0;    // m/s of the fastest pressing point along the surface, one body against the other
    float normalForce = 0;  // N pressing the bodies together
};

enum class PlayerEventKind : uint8_t {
    Step,   // a footstep while walking or sprinting; speed: the walking speed
    Jump,   // the player left the ground by jumping; speed: upward m/s
    Land,   // the player came down on something; speed: downward m/s
    Grab,   // took hold of a body
    LetGo,  // let go of it, or it was taken away
    Throw,  // threw it; speed: the body's m/s relative to the player
};

struct PlayerEvent {
    PlayerEventKind kind = PlayerEventKind::Step;
    Surface surface = Surface::Stone;  // Step, Jump, Land: what the player stands on; else the held body's
    uint64_t key = 0;                  // the other body involved (the ground, the held body); 0: none
    Float3 point;                      // world m
    float speed = 0;                   // m/s, as the kind says
    float time = 0;                    // s from the start of the frame's step
};

// Impacts a frame reports at most; further ones replace the weakest, and
// what is dropped is summed in ImpactOverflow.
constexpr size_t kMaxReportedImpacts = 256;
// Slides a frame reports at most, the fastest kept.
constexpr size_t kMaxReportedSlides = 64;

// The contact filter's thresholds. A new contact point is an impact when its
// bodies closed at kImpactMinSpeed or more and the solver pushed them apart
// with more than kImpactRestingFactor times the impulse that holds the
// lighter one up for a sub-step: a body at rest, re-touching as it settles
// or riding a platform makes neither.
constexpr float kImpactMinSpeed = 0.4f;  // m/s
constexpr float kImpactRestingFactor = 3.0f;
// The player lands when a new supporting contact closes at this speed or more.
constexpr float kLandMinSpeed = 1.0f;  // m/s
// A touching pair slides when a pressing point slips at this speed or more
// and the bodies press together with at least this share of the lighter
// one's weight.
constexpr float kSlideMinSpeed = 0.15f;  // m/s
constexpr float kSlideMinWeightShare = 0.2f;
// Footsteps: walking faster than kStepMinSpeed over the ground, one step
// every kWalkStepSeconds, or kSprintStepSeconds from kSprintStepSpeed on.
constexpr float kStepMinSpeed = 0.5f;     // m/s
constexpr float kSprintStepSpeed = 3.0f;  // m/s
constexpr float kWalkStepSeconds = 0.4f;
constexpr float kSprintStepSeconds = 0.3f;
// A let-go is a throw when the body leaves the player faster than this.
constexpr float kThrowMinSpeed = 4.0f;  // m/s

// Impacts that did not fit the frame's list.
struct ImpactOverflow {
    uint32_t count = 0;
    float energy = 0;  // sum of approachSpeed^2, m^2/s^2
    Float3 centre;     // approachSpeed^2-weighted middle of their points, world m
};

// A body's velocity at the end of the last sub-step, for the approach speed
// of a contact the next one finds.
struct BodyMotion {
    const btCollisionObject* body = nullptr;  // the body at this world array index; null: none
    btVector3 linear = btVector3(0, 0, 0);
    btVector3 angular = btVector3(0, 0, 0);
};

struct WorldEvents {
    // This frame's events, emptied by ClearFrameEvents.
    std::vector<ImpactEvent> impacts;  // in the order found, at most kMaxReportedImpacts
    ImpactOverflow overflow;
    std::vector<SlideEvent> slides;         // at most kMaxReportedSlides
    std::vector<PlayerEvent> playerEvents;  // in the order they happened

    // Between sub-steps and frames.
    int subStepsThisFrame = 0;           // sub-steps scanned since ClearFrameEvents
    float subStepSeconds = 0;            // length of the last sub-step scanned, s
    std::vector<BodyMotion> lastMotion;  // by the collision world's array index
    const Entity* held = nullptr;        // the grip's body at the end of the last frame; never dereferenced
    Float3 heldPoint;                    // where it was then
    float playerRise = 0;                // the player's upward velocity at the end of the last frame, m/s
    float stepClock = 0;                 // s walked since the last footstep
    bool walking = false;                // the player walked in the last frame
    bool started = false;                // a frame has been finished; the values above hold
};

// Makes room for a frame's events so that reporting them allocates nothing.
void ReserveWorldEvents(WorldEvents& events);

// Called after every simulation sub-step (by the contact tables' tick
// callback): reports the new contact points of that sub-step that pass the
// contact filter as impacts, or as the player's landing, and keeps every
// body's velocity for the next one. A sub-step of 0 s (the tables rebuilt
// outside a step) is not scanned.
void ScanSubStepContacts(WorldEvents& events, btDynamicsWorld& dynamicsWorld, float subStep);

// Called once a frame right after the physics step: reports the slides of
// the last sub-step's contacts and the events of one player (0..3, this
// machine's) of the frame, which lasted frameSeconds. The player's
// controller has run this frame.
void FinishFrameEvents(WorldEvents& events, const World& world, int player, const PlayerController& controller,
                       float frameSeconds);

// Empties the frame's lists; the next sub-step starts a new frame.
void ClearFrameEvents(WorldEvents& events);

// The contact filter on the new points of one manifold: closing at
// approachSpeed (m/s) and pushed apart with impulse (N s), where
// restingImpulse (N s) holds the lighter movable body up for a sub-step.
bool PassesImpactFilter(float approachSpeed, float impulse, float restingImpulse);

// The surface kind and mass of a body.
ContactSide SideOf(const btCollisionObject& body);
