// The shaders' one owner above the device: HLSL files compiled to SPIR-V and
// translated to the GLSL the device takes, through the shader cache (the
// front end's SPIR-V "hlsl", the translations "glsl"), the device's program
// store kept in the same cache (the driver's programs "program" and notes of
// its compiled sources "compiled"), and a start-up job that makes the
// shaders ahead and hands them over in memory.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "gfx/device.h"

// Compiles the HLSL file at path for entryPoint and target ("vs_4_0",
// "ps_4_0") into code with its GLSL for both clip conventions. A file that
// cannot be read gives the result of its reason (0x80070000 | the Win32
// number of ReadRegularFile: a missing file, a missing folder, access
// denied, a folder, a FIFO or device...); a file over 1 MiB, a compile
// error, an empty file or a missing entry point E_FAIL_RESULT. The
// compiler's diagnostics, and the reason, are appended to diagnostics
// either way. A source compiled before comes from the cache or from the
// shaders handed over by UsePreparedShaders.
int32_t CompileShaderFromFile(const std::string& path, const char* entryPoint, const char* target,
                              GfxShaderCode& code, std::string& diagnostics);
// The same for source text in memory, without the cache; sourceName only
// labels diagnostics.
int32_t CompileShaderFromText(const std::string& source, const std::string& sourceName,
                              const char* entryPoint, const char* target, GfxShaderCode& code,
                              std::string& diagnostics);

// The program store over the shader cache, for UseProgramStore: it keeps
// nothing while no cache folder is set.
GfxProgramStore* ShaderCacheProgramStore();

// One shader a start-up job makes ahead, as CompileShaderFromFile will be
// asked for it, and what it made: the source it read and the code.
struct ShaderRequest {
    std::string path;
    std::string entryPoint;
    std::string target;
};
struct PreparedShader {
    ShaderRequest request;
    std::string source;
    GfxShaderCode code;
};
using PreparedShaders = std::vector<PreparedShader>;

// Compiles the requests on a thread of its own (through the cache, which is
// set before), before any device exists: the future holds the ones that
// compiled (a failure is found again, and reported, by the step). Where no
// thread can be started the work is done when the result is asked for.
// The future's owner joins it; nothing of it runs on past its owner.
std::future<PreparedShaders> PrepareShaders(std::vector<ShaderRequest> requests);

// Hands a job's shaders to CompileShaderFromFile, replacing any handed
// over before: a request among them whose file still holds the same source
// takes its code instead of compiling, once.
void UsePreparedShaders(PreparedShaders prepared);
