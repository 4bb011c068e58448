// State hashing: 64-bit FNV-1a over values fed one by one as little-endian
// bytes, so that a change of any bit of any value changes the hash and the
// same values give the same hash on every little- or big-endian machine.
// Detects change; not for security. Plain functions, no state.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint64_t kStateHashStart = 0xCBF29CE484222325ull;  // FNV-1a offset basis

inline uint64_t HashU32(uint64_t hash, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        hash ^= (value >> (8 * i)) & 0xFFu;
        hash *= 0x100000001B3ull;  // FNV prime
    }
    return hash;
}

// The float's bits, so -0.0 and 0.0 (and every NaN) hash apart.
inline uint64_t HashFloat(uint64_t hash, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return HashU32(hash, bits);
}
