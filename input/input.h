// The input objects as one record and the entry points the application
// calls: start-up registration and bindings, one call per raw-input or
// key-down message, the frame's intent, and the end-of-frame step. Lives for
// the whole process; nothing is unregistered or reset at shut-down.
#pragma once

#include "core/intent.h"
#include "core/settings.h"
#include "input/gamepad.h"
#include "input/keyboard.h"
#include "platform/messages.h"

#include <array>
#include <cstdint>

struct Input {
    Mouse mouse;
    Keyboard keyboard;
    std::array<Gamepad, 4> gamepads;  // indexed by pad user index
    // Key-downs of this frame that act once per key-down, auto-repeats
    // included; back to 0 at the end of the frame.
    int32_t resetKeyDowns = 0;  // R
    int32_t followSteps = 0;    // period +1, comma -1
};

// Virtual-key codes of the keys that act on every key-down.
constexpr uint16_t VK_R = 0x52;
constexpr uint16_t VK_COMMA = 0xBC;
constexpr uint16_t VK_PERIOD = 0xBE;

// Start-up step: RegisterRawInput (its result also stored in lastResult);
// on success binds the configured keys and returns 0, on failure returns the
// result with nothing bound.
int32_t InitInput(Input& input, const Settings& settings);
// Logs "Initializing RID objects... ", probes the four pads (connected when
// they answer), logs "done!\n". The platform layer already delivers raw
// keyboard, mouse and pad messages, so there is nothing to refuse: returns 0.
int32_t RegisterRawInput(Input& input);
// WM_KEYDOWN: echoes " 0x%02X" of the key code to the debug console and
// counts R, comma and period.
// WM_INPUT: keyboard downs and ups press and release the records with that
// code; a system key-down presses nothing and a system key-up releases only
// records that are down. Mouse events move the axes and buttons,
// pad reports poll all four pads. Other messages change nothing. Returns 0.
// Handing key-downs to the open developer console is the caller's job.
int32_t HandleInputMessage(Input& input, const Message& msg);
// Last step of the frame: mouse buttons advance, mouse deltas are computed,
// keyboard records advance, connected pads advance, the key-down counts
// start again.
void EndInputFrame(Input& input);

// This frame's intent from the devices, built after the message pass. The
// keyboard and mouse buttons walk, jump, take hold, throw and reset only
// while the developer console is closed, as do comma and period; the first
// pad's left stick walks and its B sprints always. heading (radians) is the
// camera's: moves and the hold point follow it. The look values are the
// mouse's and the right stick's this frame, any that is not finite as 0.
Intent BuildIntent(const Input& input, bool consoleOpen, float heading);
// Binds the ten configurable records in the order forward, backward, left,
// right, sprint, jump, action, devConsole, snapshot, pause.
void BindConfiguredKeys(Keyboard& keyboard, const Settings& settings);
