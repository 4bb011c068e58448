// The device's shaders and programs: the GLSL it takes compiled in the
// driver, programs linked from it (through the program store, where the
// driver hands out binaries), and the multi-draw variant of a vertex
// shader's source.

#include <epoxy/gl.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <sstream>

#include "core/result.h"
#include "gfx/device.h"
#include "gfx/device_internal.h"
#include "platform/system.h"

// The names the device's GLSL uses for vertex inputs, pixel outputs and constant blocks. Location
// 3, for example, gives in_loc3.
std::string VertexInputName(uint32_t location)
{
    return "in_loc" + std::to_string(location);
}
std::string PixelOutputName(uint32_t target)
{
    return "out_target" + std::to_string(target);
}
// MakeMultiDrawVariant finds slot 0's block by exactly this name and the instance name below, so
// the sources must spell them the same way.
std::string ConstantBlockName(uint32_t slot)
{
    return "ConstantSlot" + std::to_string(slot);
}
std::string ConstantInstanceName(uint32_t slot)
{
    return "constantSlot" + std::to_string(slot);
}
// Names the block of a multi-draw variant that holds the array of per-draw copies.
std::string ConstantBatchName(uint32_t slot)
{
    return "ConstantBatch" + std::to_string(slot);
}

GLuint CompileGlslStage(GLenum stage, const char* source, std::string& diagnostics)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so &log[0] is valid even when the driver reports no log length.
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, &log[0]);
    // Going through c_str() stops at the driver's terminating NUL, so only the log text is
    // appended.
    diagnostics += log.c_str();
    // The refused shader object is deleted here, so the caller only ever sees 0 and has nothing to
    // free.
    glDeleteShader(shader);
    return 0;
}

// On failure the program object is left for the caller, who may link it again.
bool LinkGlslProgram(GLuint program, std::string& diagnostics)
{
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, &log[0]);
    diagnostics += log.c_str();
    return false;
}

namespace {

// A null answer from glGetString becomes an empty string, so the concatenation in DriverIdentity
// still works.
std::string GLString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// What the driver makes of a source is only known for the same driver: its
// identity is part of every key of what it made.
std::string DriverIdentity()
{
    return GLString(GL_VENDOR) + "\n" + GLString(GL_RENDERER) + "\n" + GLString(GL_VERSION) + "\n";
}

GLenum GlStage(GfxShaderStage stage)
{
    return stage == GfxShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
}

// The key of the note that this driver compiled the stage's source.
std::string CompiledNoteKey(GLenum stage, const std::string& glsl)
{
    // The stage's enum number keeps a vertex and a pixel stage of identical text apart. The source
    // comes last, so its own newlines cannot run into the other parts.
    return "compiled 1\n" + DriverIdentity() + std::to_string(stage) + "\n" + glsl;
}

}  // namespace

bool CompileShaderObject(GfxShader* shader)
{
    // A nonzero name means the stage is already compiled. A failed compile leaves it 0, so the
    // next program that needs the shader tries again.
    if (shader->name != 0)
        return true;
    std::string log;
    shader->name = CompileGlslStage(GlStage(shader->stage), shader->glsl.c_str(), log);
    if (shader->name == 0) {
        WriteStandardError("The driver refused a generated shader:\n" + log + "\n");
        return false;
    }
    return true;
}

bool LinkGlslProgramCached(GfxDevice* device, GLuint program, const std::string& vertexGlsl,
                           const std::string& pixelGlsl, const std::function<bool()>& attach,
                           std::string& diagnostics)
{
    GfxProgramStore* store = device->cache->programStore;
    // Without binaries or a store, the program is linked straight from the attached stages and
    // nothing is kept.
    if (!device->cache->programBinaries || store == nullptr)
        return attach() && LinkGlslProgram(program, diagnostics);
    // The driver checks the binary again on loading.
    const std::string key = "program 1\n" + DriverIdentity() + vertexGlsl + '\0' + pixelGlsl;
    std::string payload;
    // A kept payload holds 4 bytes of binary format in host byte order, then the binary. More than
    // 4 bytes means at least one byte of binary is present.
    if (store->Find("program", key, payload) && payload.size() > 4) {
        uint32_t format = 0;
        std::memcpy(&format, payload.data(), 4);
        glProgramBinary(program, format, payload.data() + 4, static_cast<GLsizei>(payload.size() - 4));
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        // If the binary is refused, the same program object falls through to a link from the
        // sources, and the new binary replaces the kept one.
        if (glGetError() == GL_NO_ERROR && status == GL_TRUE)
            return true;
    }
    if (!attach())
        return false;
    // The hint must be set before linking for the driver to keep the binary retrievable.
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    if (!LinkGlslProgram(program, diagnostics))
        return false;
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    // The link has succeeded, so a driver offering no binary still counts as success; there is
    // simply nothing to keep.
    if (length <= 0)
        return true;
    payload.assign(static_cast<size_t>(length) + 4, '\0');
    GLenum format = 0;
    GLsizei written = 0;
    glGetProgramBinary(program, length, &written, &format, &payload[4]);
    if (glGetError() != GL_NO_ERROR || written <= 0)
        return true;
    const uint32_t storedFormat = format;
    std::memcpy(&payload[0], &storedFormat, 4);
    // The driver may write fewer bytes than it reported, so the payload is trimmed to 4 plus what
    // was written.
    payload.resize(static_cast<size_t>(written) + 4);
    store->Keep("program", key, payload);
    return true;
}

namespace {

int32_t CreateShaderObject(GfxDevice* device, const GfxShaderCode& code, GfxShaderStage stage,
                           GfxShader** shader)
{
    assert(shader != nullptr && "CreateShader needs somewhere to put the shader");
    *shader = nullptr;
    if (!Live(device))
        return E_FAIL_RESULT;
    // The source is chosen by whether the device uses clip control. A code object for another
    // stage, or an empty source, is rejected.
    const std::string& glsl = device->clipControl ? code.glsl : code.glslWithoutClipControl;
    if (code.stage != stage || glsl.empty())
        return E_INVALIDARG_RESULT;
    auto* made = new GfxShader;
    made->device = device;
    made->stage = stage;
    made->glsl = glsl;
    // A source this driver has compiled before is compiled only when a
    // program needs it and the program's binary is not in the store: on a
    // start with a full store the driver's compiler is never started.
    GfxProgramStore* store = device->cache->programBinaries ? device->cache->programStore : nullptr;
    const std::string noteKey = store != nullptr ? CompiledNoteKey(GlStage(stage), made->glsl) : "";
    std::string note;
    // When the note is found, compiling is skipped and name stays 0. CompileShaderObject compiles
    // it later, only if a program's binary is missing. The note is kept only after a successful
    // compile.
    if (noteKey.empty() || !store->Find("compiled", noteKey, note)) {
        if (!CompileShaderObject(made)) {
            delete made;
            return E_FAIL_RESULT;
        }
        if (!noteKey.empty())
            store->Keep("compiled", noteKey, "1");
    }
    // Only a shader that is handed out holds a reference to its device.
    AddRef(device);
    *shader = made;
    return S_OK_RESULT;
}

}  // namespace

void UseProgramStore(GfxDevice* device, GfxProgramStore* store)
{
    // A device that is not live ignores the call. The store is only pointed to, never owned.
    if (Live(device))
        device->cache->programStore = store;
}

int32_t CreateVertexShader(GfxDevice* device, const GfxShaderCode& code, GfxShader** shader)
{
    return CreateShaderObject(device, code, GfxShaderStage::Vertex, shader);
}

int32_t CreatePixelShader(GfxDevice* device, const GfxShaderCode& code, GfxShader** shader)
{
    return CreateShaderObject(device, code, GfxShaderStage::Pixel, shader);
}

bool MakeMultiDrawVariant(const std::string& glsl, uint32_t entries, std::string& variant)
{
    variant.clear();
    const std::string version = "#version 330\n";
    const std::string block = ConstantBlockName(0);
    const std::string instance = ConstantInstanceName(0);
    const std::string opening = "layout(std140) uniform " + block + "\n{\n";
    const std::string closing = "\n} " + instance + ";\n";
    const size_t begin = glsl.find(opening);
    const size_t end = begin != std::string::npos ? glsl.find(closing, begin) : std::string::npos;
    // The source must begin exactly with the version line and contain the block's opening and
    // closing text verbatim. Zero entries cannot make an array.
    if (entries == 0 || glsl.rfind(version, 0) != 0 || end == std::string::npos)
        return false;
    // The rest of the source names the block only through its instance.
    const std::string before = glsl.substr(0, begin);
    const std::string after = glsl.substr(end + closing.size());
    // Any other mention of the block name would still point at the removed block after the
    // rewrite.
    if (before.find(block) != std::string::npos || after.find(block) != std::string::npos)
        return false;

    // The members become those of a struct; a matrix layout moves to the
    // block, where it covers the matrices of the struct array as well.
    std::istringstream lines(glsl.substr(begin + opening.size(), end - begin - opening.size()));
    std::string members, line;
    bool rowMajor = false, otherMatrix = false;
    const std::string rowMajorPrefix = "layout(row_major) ";
    // Each non-blank member loses its leading spaces. Only a leading row_major layout is
    // understood; any other layout qualifier gives up.
    while (std::getline(lines, line)) {
        const size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos)
            continue;
        std::string member = line.substr(text);
        if (member.rfind(rowMajorPrefix, 0) == 0) {
            rowMajor = true;
            member.erase(0, rowMajorPrefix.size());
        } else if (member.find("layout(") != std::string::npos) {
            return false;
        } else if (member.rfind("mat", 0) == 0 || member.rfind("dmat", 0) == 0) {
            otherMatrix = true;
        }
        members += "    " + member + "\n";
    }
    // A row_major member would set row_major on the whole block, which would also flip the plain
    // matrices. A mix of the two cannot be rewritten.
    if (members.empty() || (rowMajor && otherMatrix))
        return false;

    const std::string entry = block + "Entry";
    const std::string array = instance + "Entries";
    // With entries 4, the block becomes "ConstantSlot0Entry constantSlot0Entries[4];", and the
    // define turns each use such as constantSlot0.x into constantSlot0Entries[gl_DrawIDARB].x.
    variant = version + "#extension GL_ARB_shader_draw_parameters : require\n" + before.substr(version.size()) +
              "struct " + entry + "\n{\n" + members + "};\n\n" + "layout(std140" +
              (rowMajor ? ", row_major" : "") + ") uniform " + ConstantBatchName(0) + "\n{\n    " + entry + " " +
              array + "[" + std::to_string(entries) + "];\n};\n#define " + instance + " " + array +
              "[gl_DrawIDARB]\n" + after;
    return true;
}
