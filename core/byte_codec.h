// Little-endian numbers in byte buffers and the 64-bit FNV-1a hash: plain
// inline functions with no state and no dependencies, so that every folder
// writes and reads its files, blocks and hashes the same way (the journal,
// a recording's settings block, the shader cache, the world-state hash).
// Like the matrix toolkit they are pure arithmetic and usable from every
// folder, the OS layer included.
#pragma once

#include <cstddef>
#include <cstdint>

// Appends the low count bytes of value, least significant first. Bytes is a
// byte container with push_back (std::vector<uint8_t>, std::string).
template <class Bytes>
void PutLittleEndian(Bytes& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<typename Bytes::value_type>(static_cast<uint8_t>(value >> (8 * i))));
}

// Overwrites count bytes at at with value, least significant first (a
// length or checksum filled in after what it covers).
template <class Bytes>
void SetLittleEndian(Bytes& out, size_t at, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out[at + size_t(i)] = static_cast<typename Bytes::value_type>(static_cast<uint8_t>(value >> (8 * i)));
}

// The count bytes at data as a little-endian number.
inline uint64_t GetLittleEndian(const uint8_t* data, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= uint64_t(data[i]) << (8 * i);
    return value;
}

inline uint32_t GetU32(const uint8_t* data)
{
    return uint32_t(GetLittleEndian(data, 4));
}

constexpr uint64_t kFnv1aStart = 0xCBF29CE484222325ull;  // FNV-1a 64-bit offset basis
constexpr uint64_t kFnv1aPrime = 0x100000001B3ull;

// Continues an FNV-1a hash with size bytes.
inline uint64_t Fnv1a(uint64_t hash, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFnv1aPrime;
    }
    return hash;
}
