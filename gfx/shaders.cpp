// The shaders' owner: files and sources compiled and translated through the
// shader cache, the device's program store in the same cache, and the
// start-up job's shaders handed over in memory.

#include "gfx/shaders.h"

#include <cstring>
#include <system_error>
#include <utility>

#include "core/result.h"
#include "gfx/shader_cache.h"
#include "gfx/shader_compiler.h"
#include "platform/files.h"

namespace {

// Shader files are text we do not control: anything larger is refused
// before it reaches the compiler.
constexpr size_t maxSourceBytes = 1 << 20;

// What the last start-up job made, until CompileShaderFromFile takes it.
// Touched by the main thread only: the job hands its result over through
// its future.
PreparedShaders preparedShaders;

std::string SerializeShaderCode(const GfxShaderCode& code)
{
    std::string bytes;
    AppendU32(bytes, static_cast<uint32_t>(code.stage));
    AppendBytes(bytes, std::string(reinterpret_cast<const char*>(code.spirv.data()), code.spirv.size() * 4));
    AppendU32(bytes, static_cast<uint32_t>(code.inputs.size()));
    for (const GfxShaderInput& input : code.inputs) {
        AppendBytes(bytes, input.semantic);
        AppendU32(bytes, input.semanticIndex);
        AppendU32(bytes, input.location);
    }
    return bytes;
}

bool DeserializeShaderCode(const std::string& bytes, GfxShaderStage expectedStage, GfxShaderCode& code)
{
    code = GfxShaderCode();
    CacheReader reader{bytes};
    uint32_t stage = 0, inputs = 0;
    std::string spirv;
    if (!reader.U32(stage) || stage != static_cast<uint32_t>(expectedStage) || !reader.Bytes(spirv) ||
        spirv.empty() || spirv.size() % 4 != 0 || !reader.U32(inputs) || inputs > 64)
        return false;
    code.stage = expectedStage;
    code.spirv.resize(spirv.size() / 4);
    std::memcpy(code.spirv.data(), spirv.data(), spirv.size());
    code.inputs.resize(inputs);
    for (GfxShaderInput& input : code.inputs) {
        if (!reader.Bytes(input.semantic) || !reader.U32(input.semanticIndex) || !reader.U32(input.location))
            return false;
    }
    return reader.AtEnd();
}

// glsl for one clip convention, from the cache or translated and kept.
int32_t TranslateCached(const GfxShaderCode& code, bool fixupClipSpace, std::string& glsl,
                        std::string& diagnostics)
{
    const std::string key = TranslatorIdentity() + "\n" + (fixupClipSpace ? "clip fixup\n" : "clip as is\n") +
                            SerializeShaderCode(code);
    if (LoadShaderCacheEntry("glsl", key, glsl))
        return S_OK_RESULT;
    const int32_t result = TranslateSpirvToGlsl(code, fixupClipSpace, glsl, diagnostics);
    if (Succeeded(result))
        StoreShaderCacheEntry("glsl", key, glsl);
    return result;
}

// The code's GLSL for both clip conventions; a pixel shader's is the same
// text for both (the remap touches only the vertex stage's position).
int32_t TranslateBoth(GfxShaderCode& code, std::string& diagnostics)
{
    const int32_t result = TranslateCached(code, false, code.glsl, diagnostics);
    if (Failed(result) || code.stage != GfxShaderStage::Vertex) {
        code.glslWithoutClipControl = code.glsl;
        return result;
    }
    return TranslateCached(code, true, code.glslWithoutClipControl, diagnostics);
}

// The file's source, or the result of the reason it cannot be had.
int32_t ReadShaderSource(const std::string& path, std::string& source, std::string& diagnostics)
{
    bool truncated = false;
    const FileResult read = ReadRegularFile(path, maxSourceBytes, source, &truncated);
    if (read.error != 0) {
        diagnostics += path + ": cannot open the file (" + read.reason + ")\n";
        return ResultFromErrorNumber(static_cast<int32_t>(read.error));
    }
    if (truncated) {
        diagnostics += path + ": larger than " + std::to_string(maxSourceBytes) + " bytes\n";
        return E_FAIL_RESULT;
    }
    return S_OK_RESULT;
}

// The source compiled: the front end's output from the cache when it was
// compiled before (the front end is not even started; only successful
// compiles are kept), then translated.
int32_t CompileSource(const std::string& source, const std::string& path, const char* entryPoint,
                      const char* target, GfxShaderCode& code, std::string& diagnostics)
{
    GfxShaderStage stage;
    const std::string key = ShaderStageOfTarget(target, stage) && entryPoint != nullptr
                                ? FrontEndIdentity() + "\n" + entryPoint + "\n" + target + "\n" + source
                                : std::string();
    std::string cached;
    if (key.empty() || !LoadShaderCacheEntry("hlsl", key, cached) || !DeserializeShaderCode(cached, stage, code)) {
        const int32_t result = CompileHlslToSpirv(source, path, entryPoint, target, code, diagnostics);
        if (Failed(result))
            return result;
        if (!key.empty())
            StoreShaderCacheEntry("hlsl", key, SerializeShaderCode(code));
    }
    return TranslateBoth(code, diagnostics);
}

// The prepared code of the request with this source, taken out of the list.
bool TakePrepared(const std::string& path, const char* entryPoint, const char* target, const std::string& source,
                  GfxShaderCode& code)
{
    for (auto it = preparedShaders.begin(); it != preparedShaders.end(); ++it) {
        const ShaderRequest& request = it->request;
        if (request.path == path && request.entryPoint == entryPoint && request.target == target &&
            it->source == source) {
            code = std::move(it->code);
            preparedShaders.erase(it);
            return true;
        }
    }
    return false;
}

PreparedShaders MakePrepared(const std::vector<ShaderRequest>& requests)
{
    PreparedShaders made;
    for (const ShaderRequest& request : requests) {
        PreparedShader shader{request, {}, {}};
        std::string diagnostics;
        if (Succeeded(ReadShaderSource(request.path, shader.source, diagnostics)) &&
            Succeeded(CompileSource(shader.source, request.path, request.entryPoint.c_str(), request.target.c_str(),
                                    shader.code, diagnostics)))
            made.push_back(std::move(shader));
    }
    return made;
}

class CacheProgramStore : public GfxProgramStore {
public:
    bool Find(const char* kind, const std::string& key, std::string& bytes) override
    {
        return LoadShaderCacheEntry(kind, key, bytes);
    }
    void Keep(const char* kind, const std::string& key, const std::string& bytes) override
    {
        StoreShaderCacheEntry(kind, key, bytes);
    }
};

}  // namespace

int32_t CompileShaderFromFile(const std::string& path, const char* entryPoint, const char* target,
                              GfxShaderCode& code, std::string& diagnostics)
{
    code = GfxShaderCode();
    std::string source;
    const int32_t read = ReadShaderSource(path, source, diagnostics);
    if (Failed(read))
        return read;
    if (entryPoint != nullptr && target != nullptr && TakePrepared(path, entryPoint, target, source, code))
        return S_OK_RESULT;
    return CompileSource(source, path, entryPoint, target, code, diagnostics);
}

int32_t CompileShaderFromText(const std::string& source, const std::string& sourceName,
                              const char* entryPoint, const char* target, GfxShaderCode& code,
                              std::string& diagnostics)
{
    const int32_t result = CompileHlslToSpirv(source, sourceName, entryPoint, target, code, diagnostics);
    return Failed(result) ? result : TranslateBoth(code, diagnostics);
}

GfxProgramStore* ShaderCacheProgramStore()
{
    static CacheProgramStore store;
    return &store;
}

std::future<PreparedShaders> PrepareShaders(std::vector<ShaderRequest> requests)
{
    try {
        return std::async(std::launch::async, MakePrepared, requests);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, MakePrepared, std::move(requests));
    }
}

void UsePreparedShaders(PreparedShaders prepared)
{
    preparedShaders = std::move(prepared);
}
