/*
 * Turns platform input messages into button and axis state for the keyboard, mouse and gamepads,
 * and reads that state into an Intent. HandleInputMessage sends raw keyboard and mouse events to
 * the matching button records, polls every gamepad on a HID event and counts a few key-down
 * messages. Mouse motion only accumulates into totals until EndInputFrame turns them into deltas,
 * advances every button and zeroes the per-frame counters. BuildIntent reads the counters, so it
 * sees them only when called before EndInputFrame. InitInput marks the gamepads present, then
 * binds the keys named in the settings.
 */
#include "input/input.h"

#include "core/fatal_error.h"
#include "core/log.h"
#include "input/key_names.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

// A key can be bound to several records, and each matching record is pressed or released.
void KeyboardEvent(Keyboard& keyboard, const RawKeyboard& raw)
{
    // A record with code 0 is unbound, and an event with code 0 carries a key
    // the platform has no code for: the two must not meet.
    if (raw.vKey == 0) {
        return;
    }
    if (raw.message == WM_KEYDOWN) {
        for (InputButton* button : keyboard.buttons) {
            if (button->code == raw.vKey) {
                PressButton(*button);
            }
        }
    } else if (raw.message == WM_KEYUP) {
        for (InputButton* button : keyboard.buttons) {
            if (button->code == raw.vKey) {
                ReleaseButton(*button);
            }
        }
    } else if (raw.message == WM_SYSKEYUP) {
        // A key released while Alt is held (or F10, or Alt itself) comes up
        // as a system key; ignoring it would leave a record that went down
        // as an ordinary key down until the key is pressed again. A record
        // that is up stays up: its system key-down pressed nothing, so its
        // release must not read as a one-frame press either.
        for (InputButton* button : keyboard.buttons) {
            if (button->code == raw.vKey && button->state > Up) {
                ReleaseButton(*button);
            }
        }
    }
}

void MouseEvent(Mouse& mouse, const RawMouse& raw)
{
    // Motion only accumulates here; EndInputFrame turns totals into per-frame deltas.
    mouse.x.total += static_cast<float>(raw.lastX);
    mouse.y.total += static_cast<float>(raw.lastY);
    if (raw.buttonFlags & RI_MOUSE_WHEEL) {
        // The wheel amount is read as signed 16 bits, so a buttonData of 0xFF88 adds -120 (toward
        // the user).
        mouse.wheel.total += static_cast<float>(static_cast<int16_t>(raw.buttonData));
    }
    // A press and a release of one button in the same event count as a press.
    for (InputButton* button : mouse.buttons) {
        // The down flag is tested first, so a press and a release in one event leave the button
        // pressed.
        if (raw.buttonFlags & button->downCode) {
            PressButton(*button);
        } else if (raw.buttonFlags & button->code) {
            ReleaseButton(*button);
        }
    }
}

void UpdateDelta(InputAxis& axis)
{
    // The delta is the change since the last EndInputFrame; the total keeps growing.
    axis.delta = axis.total - axis.previous;
    axis.previous = axis.total;
}

}  // namespace

int32_t InitInput(Input& input, const Settings& settings)
{
    // The result is stored in lastResult, and keys are bound only after registration succeeds.
    lastResult = RegisterRawInput(input);
    if (lastResult < 0) {
        return lastResult;
    }
    BindConfiguredKeys(input.keyboard, settings);
    return 0;
}

int32_t RegisterRawInput(Input& input)
{
    WriteLog(true, L"Initializing RID objects... ");
    // Each pad is first marked disconnected, so that a present pad goes through MarkConnected and
    // gets its buttons reset to Up. userIndex is the slot PollGamepad later reads.
    for (uint8_t i = 0; i < input.gamepads.size(); ++i) {
        Gamepad& pad = input.gamepads[i];
        MarkDisconnected(pad);
        pad.userIndex = i;
        PadState probe{};
        if (gamepadReader(i, &probe) == 0) {
            MarkConnected(pad);
        }
    }
    WriteLog(false, L"done!\n");
    return 0;
}

int32_t HandleInputMessage(Input& input, const Message& msg)
{
    if (msg.message == WM_KEYDOWN) {
        // Echoes the key code in hex: a wParam of 0x41 prints " 0x41".
        std::swprintf(messageBuffer, sizeof(messageBuffer) / sizeof(messageBuffer[0]), L" 0x%02X",
                      static_cast<unsigned>(msg.wParam & 0xFFFFFFFFu));
        WriteConsoleText(messageBuffer);
        // These counts add up over the frame and are zeroed in EndInputFrame.
        if (msg.wParam == VK_R)
            input.resetKeyDowns += 1;
        else if (msg.wParam == VK_PERIOD)
            input.followSteps += 1;
        else if (msg.wParam == VK_COMMA)
            input.followSteps -= 1;
    } else if (msg.message == WM_INPUT) {
        switch (msg.raw.type) {
        case RIM_TYPEKEYBOARD:
            KeyboardEvent(input.keyboard, msg.raw.keyboard);
            break;
        case RIM_TYPEMOUSE:
            MouseEvent(input.mouse, msg.raw.mouse);
            break;
        case RIM_TYPEHID:
            // Any HID event polls every pad, not just the one that sent it.
            for (Gamepad& pad : input.gamepads) {
                PollGamepad(pad);
            }
            break;
        default:
            break;
        }
    }
    return 0;
}

void EndInputFrame(Input& input)
{
    for (InputButton* button : input.mouse.buttons) {
        AdvanceButton(*button);
    }
    UpdateDelta(input.mouse.x);
    UpdateDelta(input.mouse.y);
    UpdateDelta(input.mouse.wheel);
    for (InputButton* button : input.keyboard.buttons) {
        AdvanceButton(*button);
    }
    for (Gamepad& pad : input.gamepads) {
        AdvanceGamepad(pad);
    }
    // Zeroed after BuildIntent has had the chance to read them for this frame.
    input.resetKeyDowns = 0;
    input.followSteps = 0;
}

namespace {

float Finite(float value)
{
    // NaN or infinity becomes 0, so a bad delta cannot reach the intent.
    return std::isfinite(value) ? value : 0.0f;
}

float KeyAxis(const InputButton& positive, const InputButton& negative)
{
    // Both keys held cancel out to 0.
    return (IsDown(positive) ? 1.0f : 0.0f) - (IsDown(negative) ? 1.0f : 0.0f);
}

}  // namespace

Intent BuildIntent(const Input& input, bool consoleOpen, float heading)
{
    const Keyboard& keyboard = input.keyboard;
    const Mouse& mouse = input.mouse;
    // Only the first gamepad feeds the intent.
    const Gamepad& pad = input.gamepads[0];
    // With the console open, movement keys, jump, grab, throw, reset and follow are ignored.
    // Sprint, pause, quit, console, screenshot, aim, zoom drag and stick movement still pass.
    const bool keys = !consoleOpen;

    Intent intent;
    intent.heading = heading;
    // Stick and key values are added without clamping, so full stick plus the key gives close to
    // 2.
    intent.moveForward = Finite(pad.leftStickY.delta);
    intent.moveRight = Finite(pad.leftStickX.delta);
    if (keys) {
        intent.moveForward += KeyAxis(keyboard.forward, keyboard.backward);
        intent.moveRight += KeyAxis(keyboard.right, keyboard.left);
    }

    const struct {
        bool on;
        IntentButton button;
    } buttons[] = {
        {IsDown(keyboard.sprint) || IsDown(pad.buttonB), IntentSprint},
        {keys && (IsDown(keyboard.jump) || IsDown(pad.buttonA)), IntentJump},
        {keys && (keyboard.action.state == Pressed || pad.buttonX.state == Pressed), IntentGrab},
        {keys && (mouse.leftButton.state == Pressed || pad.rightBumper.state == Pressed), IntentThrow},
        {keys && input.resetKeyDowns > 0, IntentReset},
        {keyboard.pause.state == Pressed, IntentPause},
        {keyboard.escape.state == Pressed, IntentQuit},
        {keyboard.devConsole.state == Pressed, IntentConsole},
        {keyboard.snapshot.state == Pressed, IntentScreenshot},
        {mouse.middleButton.state == Held || pad.rightStick.state == Held, IntentAim},
        {!(mouse.rightButton.state == Up && pad.leftTrigger.state < Pressed), IntentZoomDrag},
    };
    for (const auto& b : buttons) {
        if (b.on)
            intent.buttons |= b.button;
    }

    intent.lookX = Finite(mouse.x.delta);
    intent.lookY = Finite(mouse.y.delta);
    intent.padLookX = Finite(pad.rightStickX.delta);
    intent.padLookY = Finite(pad.rightStickY.delta);
    intent.zoomWheel = Finite(mouse.wheel.delta);
    if (keys)
        intent.follow = static_cast<int8_t>(std::clamp(input.followSteps, -127, 127));
    return intent;
}

void BindConfiguredKeys(Keyboard& keyboard, const Settings& settings)
{
    const struct {
        InputButton& record;
        int32_t value;
    } bindings[] = {
        {keyboard.forward, settings.kForward},   {keyboard.backward, settings.kBackward},
        {keyboard.left, settings.kLeft},         {keyboard.right, settings.kRight},
        {keyboard.sprint, settings.kSprint},     {keyboard.jump, settings.kJump},
        {keyboard.action, settings.kAction},     {keyboard.devConsole, settings.kDevConsole},
        {keyboard.snapshot, settings.kSnapshot}, {keyboard.pause, settings.kPause},
    };
    for (const auto& binding : bindings) {
        // The setting's value is used bit for bit as the key code, and the record is named after
        // that code.
        const uint32_t code = static_cast<uint32_t>(binding.value);
        BindButton(binding.record, code, VirtualKeyName(code));
    }
}
