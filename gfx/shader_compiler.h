// Shader translation for the device layer: HLSL source to SPIR-V (glslang's
// HLSL front end, in shader_compiler.cpp together with CompileShaderFromFile)
// and SPIR-V to GLSL 330 for the driver (SPIRV-Cross). Keeps no state beyond
// glslang's one-time process initialisation.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/device.h"

// Interface names the generated GLSL uses, so the device can link stages and
// bind blocks by name: vertex inputs "in_loc<location>", values passed from
// the vertex to the pixel stage "v_<SEMANTIC><index>", the pixel output of
// target n "out_target<n>", the constant buffer of slot n "ConstantSlot<n>"
// read through the block instance "constantSlot<n>", and in multi-draw
// variants the array of per-draw copies "ConstantBatch<n>".
std::string VertexInputName(uint32_t location);
std::string PixelOutputName(uint32_t target);
std::string ConstantBlockName(uint32_t slot);
std::string ConstantInstanceName(uint32_t slot);
std::string ConstantBatchName(uint32_t slot);

// GLSL 330 core source of code. fixupClipSpace remaps depth from 0..w to
// -w..w for drivers without clip control. E_FAIL_RESULT with diagnostics
// when the SPIR-V cannot be translated.
int32_t TranslateShaderToGlsl(const GfxShaderCode& code, bool fixupClipSpace, std::string& glsl,
                              std::string& diagnostics);

// A variant of a vertex shader's GLSL (from TranslateShaderToGlsl) for
// multi-draw calls: each draw reads its own copy of the constants of slot
// 0, entry gl_DrawIDARB (GL_ARB_shader_draw_parameters) of an array of
// `entries` copies, laid out as std140 blocks one after another, in the
// block ConstantBatchName(0). False when the source has no such block or
// a shape this rewrite does not know.
bool MakeMultiDrawVariant(const std::string& glsl, uint32_t entries, std::string& variant);
