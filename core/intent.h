// The intent record: what one player asked of the game in one frame, in
// device-free terms. input/ builds it from the key records, the mouse, the
// first gamepad and the bindings; the simulation (player, grip, reset), the
// game-state machine and the local camera consume it. A plain value of a
// few dozen bytes, with a fixed byte encoding: what a networked game sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The intent's buttons: "held" ones are down this frame, "press" ones went
// down this frame.
enum IntentButton : uint16_t {
    IntentSprint = 1u << 0,      // held: sprint speed
    IntentJump = 1u << 1,        // held: jump when on the ground
    IntentGrab = 1u << 2,        // press: take hold of a body, or let go of the held one
    IntentThrow = 1u << 3,       // press: throw the held body
    IntentReset = 1u << 4,       // press (R): everything back where it started
    IntentPause = 1u << 5,       // press of the pause key
    IntentQuit = 1u << 6,        // press of Escape
    IntentConsole = 1u << 7,     // press of the console key
    IntentScreenshot = 1u << 8,  // press of the snapshot key
    IntentAim = 1u << 9,         // held: the camera aims at the player
    IntentZoomDrag = 1u << 10,   // held: vertical look motion zooms instead of pitching
};
constexpr uint16_t kIntentButtonMask = (1u << 11) - 1;
// The buttons that act on a shared world; the others are this machine's own.
constexpr uint16_t kSharedIntentButtons =
    IntentSprint | IntentJump | IntentGrab | IntentThrow | IntentReset | IntentPause;

struct Intent {
    // What the shared world does with it.
    float moveForward = 0.0f;  // along the heading: keys give -1, 0 or 1, the stick adds its own
    float moveRight = 0.0f;    // to the heading's right, likewise
    float heading = 0.0f;      // radians: the camera heading the move and the hold point follow
    uint16_t buttons = 0;      // IntentButton bits
    // What only the local view does with it.
    float lookX = 0.0f;      // mouse motion, counts, x to the right
    float lookY = 0.0f;      // mouse motion, counts, y downwards
    float padLookX = 0.0f;   // right stick, -1..1, x to the right
    float padLookY = 0.0f;   // right stick, -1..1, y up
    float zoomWheel = 0.0f;  // wheel units, 120 a notch, positive away from the user
    int8_t follow = 0;       // entities to step the followed one by: comma -1, period +1 each
};

inline bool Has(const Intent& intent, IntentButton button)
{
    return (intent.buttons & button) != 0;
}

// Bytes of an encoded intent.
constexpr size_t kEncodedIntentBytes = 4 * 3 + 2 + 4 * 5 + 1;

// The intent as kEncodedIntentBytes little-endian bytes appended to out; the
// floats by their bits.
void EncodeIntent(const Intent& intent, std::vector<uint8_t>& out);
// Reads an encoded intent from exactly size bytes. False (intent unchanged)
// for another size, unknown button bits or a value that is not finite.
bool DecodeIntent(const uint8_t* data, size_t size, Intent& intent);

// The part of an intent a shared world acts on (the move, the heading and the
// shared buttons), in kEncodedSharedIntentBytes: what travels to the other
// players each frame.
constexpr size_t kEncodedSharedIntentBytes = 4 * 3 + 2;
void EncodeSharedIntent(const Intent& intent, std::vector<uint8_t>& out);
// The shared part read back into a cleared intent; false (intent unchanged)
// for a value that is not finite or a button that is not shared.
bool DecodeSharedIntent(const uint8_t* data, Intent& intent);
// Only the shared part of intent.
Intent SharedPart(const Intent& intent);
