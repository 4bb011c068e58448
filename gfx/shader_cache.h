// The shader cache: files in one folder that spare a later start the work of
// making the shaders again (the front end's SPIR-V for an HLSL source, the
// GLSL translated from it, the driver's linked programs, and notes of the
// sources the driver has compiled before). Owns the folder's
// name for the process and nothing else; every entry can be rebuilt at any
// time, so anything wrong with one only costs the time to make it again.
#pragma once

#include <cstdint>
#include <string>

// Where entries are kept, in the folder's "shaders" subfolder, made on the
// first write; empty (the default) keeps no cache. Set before the shaders
// are loaded. A folder that cannot be made or written is named once on
// standard error, and the run goes on without storing entries.
void SetShaderCacheFolder(const std::string& folder);
const std::string& ShaderCacheFolder();

// The entry of kind ("hlsl", "glsl", "program": part of the file's name)
// made from key, the whole of what the payload was made from (sources,
// options, tool versions). False, payload empty, when there is none or it
// cannot be trusted: another key, a wrong length, a checksum that does not
// match (a file cut short or damaged), which the caller then rebuilds and
// stores again.
bool LoadShaderCacheEntry(const char* kind, const std::string& key, std::string& payload);

// Stores payload for key, replacing the entry in one step (a new file
// renamed over the old), so a reader never sees half an entry.
void StoreShaderCacheEntry(const char* kind, const std::string& key, const std::string& payload);

// The entry's file, for tests and messages; empty without a cache.
std::string ShaderCacheEntryPath(const char* kind, const std::string& key);

// Little-endian fields of an entry's payload. Readers return false when
// the bytes run out, leaving the rest unread.
void AppendU32(std::string& bytes, uint32_t value);
void AppendBytes(std::string& bytes, const std::string& text);  // length, then the bytes
struct CacheReader {
    const std::string& bytes;
    size_t at = 0;
    bool U32(uint32_t& value);
    bool Bytes(std::string& text);
    bool AtEnd() const { return at == bytes.size(); }
};
