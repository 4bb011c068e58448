/*
 * Implements the transitions every device shares. Device code calls PressButton, then
 * ReleaseButton or PadReleaseButton, as messages or polls arrive. It calls AdvanceButton once per
 * record at the end of the frame. BindButton only names a record and never touches its state.
 */
#include "input/key_state.h"

#include <utility>

void PressButton(InputButton& button)
{
    if (button.state == Unavailable || button.state == Held) {
        return;
    }
    button.state = Pressed;
    button.releasePending = false;
}

void ReleaseButton(InputButton& button)
{
    if (button.state == Unavailable) {
        return;
    }
    if (button.state == Pressed) {
        button.releasePending = true;
        return;
    }
    // A release from Up also gives Released. A key-up whose key-down was never seen still shows
    // one Released frame before AdvanceButton brings it back to Up.
    button.state = Released;
}

void PadReleaseButton(InputButton& button)
{
    if (button.state == Unavailable || button.state == Up) {
        return;
    }
    if (button.state == Pressed) {
        button.releasePending = true;
        return;
    }
    button.state = Released;
}

void AdvanceButton(InputButton& button)
{
    if (button.releasePending) {
        button.state = Released;
        button.releasePending = false;
    } else if (button.state == Pressed) {
        button.state = Held;
    } else if (button.state == Released) {
        button.state = Up;
    }
}

void BindButton(InputButton& button, uint32_t code, std::string name)
{
    // A code above 16 bits keeps only its low bits: 0x10052 is stored as 0x0052.
    button.code = static_cast<uint16_t>(code & 0xFFFFu);
    button.name = std::move(name);
}

bool IsDown(const InputButton& button)
{
    return button.state > Up;
}
