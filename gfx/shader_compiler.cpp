// HLSL to SPIR-V with glslang, the vertex-input reflection, and SPIR-V to
// GLSL 330 with SPIRV-Cross, named as the device binds programs.

#include "gfx/shader_compiler.h"

#include <cassert>
#include <cctype>

#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/build_info.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>
#include <spirv_cross/spirv_glsl.hpp>

#include "core/result.h"

namespace {

// What a cached translation was made with: the tools' versions and the
// revision of our own use of them, raised whenever the options or the
// renaming below change what they make.
const std::string kFrontEndIdentity = "front end 1, glslang " + std::to_string(GLSLANG_VERSION_MAJOR) + "." +
                                      std::to_string(GLSLANG_VERSION_MINOR) + "." +
                                      std::to_string(GLSLANG_VERSION_PATCH) + GLSLANG_VERSION_FLAVOR;
// Holds the SPIR-V to GLSL translator's revision and the SPIRV-Cross C API version, so a change in
// any of these numbers gives a different string, just as kFrontEndIdentity does for the front end.
const std::string kTranslatorIdentity = "translator 1, SPIRV-Cross C API " +
                                        std::to_string(SPVC_C_API_VERSION_MAJOR) + "." +
                                        std::to_string(SPVC_C_API_VERSION_MINOR) + "." +
                                        std::to_string(SPVC_C_API_VERSION_PATCH);

bool EnsureGlslangProcess()
{
    // A function-local static, so glslang's process set-up runs once even when several threads
    // compile at once. Its result is kept, so a failed set-up is never retried and every later
    // compile fails the same way.
    static const bool initialised = glslang::InitializeProcess();
    return initialised;
}

// Matches on the target's prefix only, case-sensitive: "vs_5_0" gives Vertex and EShLangVertex,
// "ps_4_0" gives Pixel and EShLangFragment. A null, empty or other target returns false and leaves
// stage and language unset.
bool StageOfTarget(const char* target, GfxShaderStage& stage, EShLanguage& language)
{
    const std::string t = target != nullptr ? target : "";
    if (t.rfind("vs_", 0) == 0) {
        stage = GfxShaderStage::Vertex;
        language = EShLangVertex;
        return true;
    }
    if (t.rfind("ps_", 0) == 0) {
        stage = GfxShaderStage::Pixel;
        language = EShLangFragment;
        return true;
    }
    return false;
}

// "COLOR1" -> ("COLOR", 1); "position" -> ("POSITION", 0).
void SplitSemantic(const std::string& text, std::string& name, uint32_t& index)
{
    // Walks back over trailing digits: for "TEXCOORD12" digits ends at 8, so name is "TEXCOORD"
    // and index 12. Text that is all digits gives an empty name.
    size_t digits = text.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1])))
        --digits;
    name.clear();
    for (size_t i = 0; i < digits; ++i)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    index = 0;
    // Reads at most six digits, which keeps index under 1000000 and away from overflow:
    // "A12345678" gives index 123456.
    for (size_t i = digits; i < text.size() && i < digits + 6; ++i)
        index = index * 10 + static_cast<uint32_t>(text[i] - '0');
}

std::string SemanticOf(const spirv_cross::Compiler& compiler, spirv_cross::ID id)
{
    // The semantic is present only because CompileHlslToSpirv keeps HLSL semantics as decorations;
    // an input without one yields an empty string.
    if (compiler.has_decoration(id, spv::DecorationUserSemantic))
        return compiler.get_decoration_string(id, spv::DecorationUserSemantic);
    return std::string();
}

// Both stages name a varying through this, so the vertex output and pixel input that share a
// semantic get the same name: "color" gives "v_COLOR0" and "COLOR1" gives "v_COLOR1". Without a
// semantic the name falls back to the location, as in "v_loc2".
std::string VaryingName(const spirv_cross::Compiler& compiler, spirv_cross::ID id)
{
    std::string name;
    uint32_t index = 0;
    SplitSemantic(SemanticOf(compiler, id), name, index);
    if (name.empty())
        return "v_loc" + std::to_string(compiler.get_decoration(id, spv::DecorationLocation));
    std::string clean;
    for (char c : name)
        clean += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return "v_" + clean + std::to_string(index);
}

// Appends one entry per non-built-in vertex input with its semantic, index and location. An input
// without a semantic fails the whole call, but the entries pushed before it stay in code.inputs.
int32_t ReflectVertexInputs(GfxShaderCode& code, std::string& diagnostics)
{
    try {
        spirv_cross::Compiler compiler(code.spirv);
        const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
        for (const spirv_cross::Resource& input : resources.stage_inputs) {
            if (compiler.has_decoration(input.id, spv::DecorationBuiltIn))
                continue;
            GfxShaderInput reflected;
            SplitSemantic(SemanticOf(compiler, input.id), reflected.semantic, reflected.semanticIndex);
            reflected.location = compiler.get_decoration(input.id, spv::DecorationLocation);
            if (reflected.semantic.empty()) {
                diagnostics += "vertex input " + input.name + " has no semantic\n";
                return E_FAIL_RESULT;
            }
            code.inputs.push_back(reflected);
        }
    } catch (const std::exception& error) {
        diagnostics += std::string("SPIR-V reflection failed: ") + error.what() + "\n";
        return E_FAIL_RESULT;
    }
    return S_OK_RESULT;
}

}  // namespace

const std::string& FrontEndIdentity()
{
    return kFrontEndIdentity;
}

const std::string& TranslatorIdentity()
{
    return kTranslatorIdentity;
}

bool ShaderStageOfTarget(const char* target, GfxShaderStage& stage)
{
    // The glslang language is not needed here, so it is dropped.
    EShLanguage language;
    return StageOfTarget(target, stage, language);
}

int32_t CompileHlslToSpirv(const std::string& source, const std::string& sourceName, const char* entryPoint,
                           const char* target, GfxShaderCode& code, std::string& diagnostics)
{
    assert(entryPoint != nullptr && "CompileHlslToSpirv needs an entry point name");
    // Resets code first, so a failed call leaves neither SPIR-V nor inputs from an earlier use.
    code = GfxShaderCode();
    GfxShaderStage stage;
    EShLanguage language;
    if (!StageOfTarget(target, stage, language)) {
        // A null target is printed as "(null)" rather than read.
        diagnostics += sourceName + ": unsupported target " + (target ? target : "(null)") + "\n";
        return E_INVALIDARG_RESULT;
    }
    if (!EnsureGlslangProcess()) {
        diagnostics += "the shader compiler could not be initialised\n";
        return E_FAIL_RESULT;
    }

    glslang::TShader shader(language);
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    const char* name = sourceName.c_str();
    // The source is passed with an explicit length, and sourceName is what the info log names in
    // its messages.
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    shader.setEntryPoint(entryPoint);
    shader.setSourceEntryPoint(entryPoint);
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();  // keeps the semantics as decorations
    // These three settings let glslang number the bindings and locations the HLSL leaves out. The
    // reflection and the translation later read those numbers back from the decorations.
    shader.setHlslIoMapping(true);
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    const EShMessages messages =
        static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);

    const bool parsed = shader.parse(GetDefaultResources(), 100, false, messages);
    // The info log is appended even on success, so warnings reach the caller as well.
    diagnostics += shader.getInfoLog();
    if (!parsed)
        return E_FAIL_RESULT;
    // An empty or truncated file parses with a warning only; without its
    // entry point there is no shader.
    if (shader.getIntermediate() == nullptr || shader.getIntermediate()->getNumEntryPoints() < 1) {
        diagnostics += sourceName + ": entry point \"" + entryPoint + "\" not found\n";
        return E_FAIL_RESULT;
    }

    glslang::TProgram program;
    program.addShader(&shader);
    // Short-circuit: mapIO runs only when the link succeeded.
    const bool linked = program.link(messages) && program.mapIO();
    diagnostics += program.getInfoLog();
    if (!linked || program.getIntermediate(language) == nullptr)
        return E_FAIL_RESULT;

    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    // The SPIR-V is emitted without optimisation.
    options.disableOptimizer = true;
    glslang::GlslangToSpv(*program.getIntermediate(language), code.spirv, &logger, &options);
    diagnostics += logger.getAllMessages();
    // The converter reports errors in its logger, so empty output is the only failure sign
    // checked.
    if (code.spirv.empty())
        return E_FAIL_RESULT;

    code.stage = stage;
    // Only vertex shaders have their inputs reflected; stage is set beforehand, so it is already
    // set when the reflection fails.
    if (stage == GfxShaderStage::Vertex) {
        const int32_t reflected = ReflectVertexInputs(code, diagnostics);
        if (Failed(reflected))
            return reflected;
    }
    return S_OK_RESULT;
}

// Emits desktop GLSL 330 without flipping Y. With fixupClipSpace, SPIRV-Cross rewrites the vertex
// shader's output depth from the 0..w range to -w..w.
int32_t TranslateSpirvToGlsl(const GfxShaderCode& code, bool fixupClipSpace, std::string& glsl,
                             std::string& diagnostics)
{
    glsl.clear();
    try {
        spirv_cross::CompilerGLSL compiler(code.spirv);
        spirv_cross::CompilerGLSL::Options options = compiler.get_common_options();
        options.version = 330;
        options.es = false;
        options.enable_420pack_extension = false;  // blocks are bound by name after linking
        options.separate_shader_objects = false;
        options.vertex.fixup_clipspace = fixupClipSpace;
        options.vertex.flip_vert_y = false;
        compiler.set_common_options(options);

        const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
        for (const spirv_cross::Resource& block : resources.uniform_buffers) {
            const uint32_t slot = compiler.get_decoration(block.id, spv::DecorationBinding);
            // Each uniform block and its instance are renamed after their binding slot, so the
            // device can find them by name once the program is linked.
            compiler.set_name(block.base_type_id, ConstantBlockName(slot));
            compiler.set_name(block.id, ConstantInstanceName(slot));
        }

        const bool vertex = code.stage == GfxShaderStage::Vertex;
        // Stages meet by name in GLSL 330: values passed between them are
        // named after their semantic, as the stages of the source match.
        for (const spirv_cross::Resource& input : resources.stage_inputs) {
            if (compiler.has_decoration(input.id, spv::DecorationBuiltIn))
                continue;
            if (vertex) {
                // Vertex inputs are named after their location, so the layout code can bind
                // attributes by those names.
                compiler.set_name(
                    input.id, VertexInputName(compiler.get_decoration(input.id, spv::DecorationLocation)));
            } else {
                compiler.set_name(input.id, VaryingName(compiler, input.id));
                // Dropping the location keeps GLSL 330 without separate shader objects from
                // needing a layout qualifier on a varying, so the stages match by name alone.
                compiler.unset_decoration(input.id, spv::DecorationLocation);
            }
        }
        for (const spirv_cross::Resource& output : resources.stage_outputs) {
            if (compiler.has_decoration(output.id, spv::DecorationBuiltIn))
                continue;
            if (vertex) {
                compiler.set_name(output.id, VaryingName(compiler, output.id));
                compiler.unset_decoration(output.id, spv::DecorationLocation);
            } else {
                // Pixel outputs keep their location and are named after it.
                compiler.set_name(
                    output.id, PixelOutputName(compiler.get_decoration(output.id, spv::DecorationLocation)));
            }
        }
        glsl = compiler.compile();
    } catch (const std::exception& error) {
        diagnostics += std::string("GLSL translation failed: ") + error.what() + "\n";
        // Clears any partial text, so a failed translation never returns half a shader.
        glsl.clear();
        return E_FAIL_RESULT;
    }
    return S_OK_RESULT;
}

