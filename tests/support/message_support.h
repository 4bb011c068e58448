// Input messages as the platform layer queues them, for the tests (and the
// soak driver) that drive the game or its parts as a player would.
#pragma once

#include <cstdint>

#include "platform/messages.h"

// The raw-input record of a key going down (kind WM_KEYDOWN) or up
// (WM_KEYUP): what the key records read.
inline Message RawKeyMessage(uint16_t virtualKey, uint32_t kind)
{
    Message msg;
    msg.message = WM_INPUT;
    msg.raw.type = RIM_TYPEKEYBOARD;
    msg.raw.keyboard.vKey = virtualKey;
    msg.raw.keyboard.message = kind;
    return msg;
}

// The key-down message of a key going down: what the window procedure reads.
inline Message KeyDownMessage(uint64_t virtualKey)
{
    Message msg;
    msg.message = WM_KEYDOWN;
    msg.wParam = virtualKey;
    return msg;
}
