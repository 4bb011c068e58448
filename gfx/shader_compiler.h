// The shader tools: HLSL source to SPIR-V (glslang's HLSL front end) and
// SPIR-V to GLSL 330 core for the device (SPIRV-Cross). Pure work on
// memory; nothing is kept but glslang's one-time process initialisation.
// The shaders' owner (gfx/shaders.h) adds the files, the cache and the
// start-up job around them.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/device.h"

// What the tools' output is made with (their versions and the revision of
// our own use of them), for the keys of cached results.
const std::string& FrontEndIdentity();
const std::string& TranslatorIdentity();

// The stage a target ("vs_4_0", "ps_4_0") compiles for; false for others.
bool ShaderStageOfTarget(const char* target, GfxShaderStage& stage);

// code.stage, code.spirv and, for a vertex shader, code.inputs from the
// source's entryPoint compiled for target. E_INVALIDARG_RESULT for an
// unknown target, E_FAIL_RESULT for a compile error or a missing entry
// point; the compiler's diagnostics are appended either way (sourceName
// labels them).
int32_t CompileHlslToSpirv(const std::string& source, const std::string& sourceName, const char* entryPoint,
                           const char* target, GfxShaderCode& code, std::string& diagnostics);

// GLSL 330 core source of code's SPIR-V, its interface named as the device
// binds it (device.h). fixupClipSpace remaps depth from 0..w to -w..w for a
// device without clip control. E_FAIL_RESULT with diagnostics when the
// SPIR-V cannot be translated.
int32_t TranslateSpirvToGlsl(const GfxShaderCode& code, bool fixupClipSpace, std::string& glsl,
                             std::string& diagnostics);
