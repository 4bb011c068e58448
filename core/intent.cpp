/*
 * Converts an Intent to and from a fixed little-endian byte layout. The move, heading and buttons
 * come first; the full form then adds the five look values and the follow byte. The shared form
 * writes only the first part, with buttons masked to the shared set, and SharedPart builds the
 * matching value without going through bytes. Decoding reads into a local Intent and copies it out
 * only after every check passes, so a rejected buffer leaves the caller's intent as it was.
 */
#include "core/intent.h"

#include <cmath>
#include <cstring>

#include "core/byte_codec.h"

namespace {

void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutLittleEndian(out, bits, 4);
}

float TakeFloat(const uint8_t*& at)
{
    // The pointer is moved on here, four bytes per float, so each Take call leaves at on the next
    // field.
    const uint32_t bits = GetU32(at);
    at += 4;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Both encodings begin with the move, the heading and the buttons (all of
// them, or only buttons & mask).
void PutMoveAndButtons(std::vector<uint8_t>& out, const Intent& intent, uint16_t mask)
{
    PutFloat(out, intent.moveForward);
    PutFloat(out, intent.moveRight);
    PutFloat(out, intent.heading);
    // EncodeIntent passes 0xFFFF and so writes every bit it has, while the decoders reject any bit
    // outside their own mask.
    PutLittleEndian(out, intent.buttons & mask, 2);
}

// Reads what PutMoveAndButtons wrote; false when a value is not finite or a
// button is outside mask.
bool TakeMoveAndButtons(const uint8_t*& at, Intent& read, uint16_t mask)
{
    read.moveForward = TakeFloat(at);
    read.moveRight = TakeFloat(at);
    read.heading = TakeFloat(at);
    read.buttons = uint16_t(GetLittleEndian(at, 2));
    at += 2;
    return std::isfinite(read.moveForward) && std::isfinite(read.moveRight) && std::isfinite(read.heading) &&
           (read.buttons & ~mask) == 0;
}

}  // namespace

void EncodeIntent(const Intent& intent, std::vector<uint8_t>& out)
{
    PutMoveAndButtons(out, intent, 0xFFFF);
    PutFloat(out, intent.lookX);
    PutFloat(out, intent.lookY);
    PutFloat(out, intent.padLookX);
    PutFloat(out, intent.padLookY);
    PutFloat(out, intent.zoomWheel);
    PutLittleEndian(out, uint8_t(intent.follow), 1);
}

bool DecodeIntent(const uint8_t* data, size_t size, Intent& intent)
{
    // The full form is 4*3 + 2 + 4*5 + 1 = 35 bytes; any other size is refused before a byte is
    // read.
    if (size != kEncodedIntentBytes)
        return false;
    const uint8_t* at = data;
    Intent read;
    if (!TakeMoveAndButtons(at, read, kIntentButtonMask))
        return false;
    read.lookX = TakeFloat(at);
    read.lookY = TakeFloat(at);
    read.padLookX = TakeFloat(at);
    read.padLookY = TakeFloat(at);
    read.zoomWheel = TakeFloat(at);
    // The last byte is taken as signed, so 255 reads back as -1, one step back.
    read.follow = int8_t(*at);
    for (float value : {read.lookX, read.lookY, read.padLookX, read.padLookY, read.zoomWheel}) {
        if (!std::isfinite(value))
            return false;
    }
    intent = read;
    return true;
}

void EncodeSharedIntent(const Intent& intent, std::vector<uint8_t>& out)
{
    PutMoveAndButtons(out, intent, kSharedIntentButtons);
}

// No size is passed, so data must hold at least kEncodedSharedIntentBytes, which is 14 bytes.
bool DecodeSharedIntent(const uint8_t* data, Intent& intent)
{
    const uint8_t* at = data;
    Intent read;
    if (!TakeMoveAndButtons(at, read, kSharedIntentButtons))
        return false;
    intent = read;
    return true;
}

// For finite values this equals what DecodeSharedIntent makes of EncodeSharedIntent's bytes; every
// other field stays at zero.
Intent SharedPart(const Intent& intent)
{
    Intent shared;
    shared.moveForward = intent.moveForward;
    shared.moveRight = intent.moveRight;
    shared.heading = intent.heading;
    shared.buttons = intent.buttons & kSharedIntentButtons;
    return shared;
}
