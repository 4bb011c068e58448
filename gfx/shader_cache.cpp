// Shader cache entries on disk. An entry is one file:
//   the magic line, the key (length, bytes), the payload (length, bytes),
//   and an FNV-1a 64-bit checksum of everything before it.
// The file's name comes from a hash of the key, but the key itself is kept
// and compared, so two keys that share a name never mix up their payloads.

#include "gfx/shader_cache.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/byte_codec.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

const std::string kMagic = "VORLANDIS SHADER CACHE 1\n";
// Entries are a few kilobytes to a few hundred; anything larger is not ours.
constexpr size_t kMaxEntryBytes = 64u << 20;

std::string cacheFolder;
bool writeFailureNamed = false;

std::string Hex(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string EntryFolder()
{
    return cacheFolder + "/shaders";
}

void NameWriteFailure(const std::string& what, const std::string& reason)
{
    if (writeFailureNamed)
        return;
    writeFailureNamed = true;
    WriteStandardError("vorlandis: " + what + ": cannot be written (" + reason +
                       "); the shaders are made afresh on every start\n");
}

}  // namespace

void SetShaderCacheFolder(const std::string& folder)
{
    cacheFolder = folder;
    writeFailureNamed = false;
}

const std::string& ShaderCacheFolder()
{
    return cacheFolder;
}

std::string ShaderCacheEntryPath(const char* kind, const std::string& key)
{
    if (cacheFolder.empty())
        return std::string();
    return EntryFolder() + "/" + kind + "-" + Hex(Fnv1a(kFnv1aStart, key.data(), key.size())) + ".bin";
}

void AppendU32(std::string& bytes, uint32_t value)
{
    PutLittleEndian(bytes, value, 4);
}

void AppendBytes(std::string& bytes, const std::string& text)
{
    AppendU32(bytes, static_cast<uint32_t>(text.size()));
    bytes += text;
}

bool CacheReader::U32(uint32_t& value)
{
    if (bytes.size() - at < 4)
        return false;
    value = GetU32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    at += 4;
    return true;
}

bool CacheReader::Bytes(std::string& text)
{
    uint32_t length = 0;
    if (!U32(length) || bytes.size() - at < length)
        return false;
    text.assign(bytes, at, length);
    at += length;
    return true;
}

bool LoadShaderCacheEntry(const char* kind, const std::string& key, std::string& payload)
{
    payload.clear();
    const std::string path = ShaderCacheEntryPath(kind, key);
    if (path.empty())
        return false;
    std::string file;
    bool truncated = false;
    if (ReadRegularFile(path, kMaxEntryBytes, file, &truncated).error != 0 || truncated)
        return false;
    if (file.size() < kMagic.size() + 8 || file.compare(0, kMagic.size(), kMagic) != 0)
        return false;
    const size_t body = file.size() - 8;
    const std::string checksumBytes = file.substr(body);
    file.resize(body);
    CacheReader checksumReader{checksumBytes};
    uint32_t low = 0, high = 0;
    checksumReader.U32(low);
    checksumReader.U32(high);
    if ((static_cast<uint64_t>(high) << 32 | low) != Fnv1a(kFnv1aStart, file.data(), file.size()))
        return false;
    CacheReader reader{file, kMagic.size()};
    std::string storedKey, storedPayload;
    if (!reader.Bytes(storedKey) || storedKey != key || !reader.Bytes(storedPayload) || !reader.AtEnd())
        return false;
    payload = std::move(storedPayload);
    return true;
}

void StoreShaderCacheEntry(const char* kind, const std::string& key, const std::string& payload)
{
    const std::string path = ShaderCacheEntryPath(kind, key);
    if (path.empty() || writeFailureNamed)
        return;
    const FileResult made = CreateFolder(EntryFolder(), 0700);
    if (made.error != 0) {
        NameWriteFailure(EntryFolder(), made.reason);
        return;
    }
    std::string file = kMagic;
    AppendBytes(file, key);
    AppendBytes(file, payload);
    const uint64_t checksum = Fnv1a(kFnv1aStart, file.data(), file.size());
    AppendU32(file, static_cast<uint32_t>(checksum));
    AppendU32(file, static_cast<uint32_t>(checksum >> 32));

    // A file of this process's own, then renamed over the entry: two games
    // starting at once each replace the entry whole.
    const std::string temporary = path + "." + std::to_string(getpid()) + ".new";
    std::remove(temporary.c_str());  // left by an earlier process of the same id
    const FileResult written = WriteNewFile(temporary, file.data(), file.size());
    if (written.error != 0) {
        NameWriteFailure(EntryFolder(), written.reason);
        return;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        NameWriteFailure(path, reason);
    }
}
