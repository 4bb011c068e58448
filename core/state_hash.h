// State hashing: 64-bit FNV-1a over values fed one by one as little-endian
// bytes, so that a change of any bit of any value changes the hash and the
// same values give the same hash on every little- or big-endian machine.
// Detects change; not for security. Plain functions, no state.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/byte_codec.h"

constexpr uint64_t kStateHashStart = kFnv1aStart;

inline uint64_t HashU32(uint64_t hash, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Fnv1a(hash, bytes, sizeof bytes);
}

inline uint64_t HashU64(uint64_t hash, uint64_t value)
{
    hash = HashU32(hash, uint32_t(value));
    return HashU32(hash, uint32_t(value >> 32));
}

// The float's bits, so -0.0 and 0.0 (and every NaN) hash apart.
inline uint64_t HashFloat(uint64_t hash, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return HashU32(hash, bits);
}

inline uint64_t HashDouble(uint64_t hash, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return HashU64(hash, bits);
}
