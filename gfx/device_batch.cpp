// Draw merging: the device holds draws back and sends consecutive draws
// with the same bindings to GL as one call (see PendingBatch). On Mesa's
// software rasterizer most of a small draw's cost is the driver's work for
// a change of constants; a multi-draw call whose draws each read their own
// copy of the constants from one array (the program's multi-draw variant)
// spares it. Where the driver cannot give a draw its index in the call
// (GL_ARB_shader_draw_parameters), or a program has no variant, only draws
// with the same constants are merged. The picture is the same either way.

#include <epoxy/gl.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "gfx/device.h"
#include "gfx/device_internal.h"

namespace {

// Draws one call holds at most.
constexpr uint32_t kMaxBatchEntries = 256;

// Uniform binding point of the per-draw constants; slot 0 uses point 0.
constexpr GLuint kMultiDrawBinding = 1;

uint32_t AlignUp(uint32_t bytes, uint32_t alignment)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

// The program's multi-draw variant, made on first need; false when there
// is none (no driver support, a pixel shader that reads the constants, a
// source the rewrite does not know, or the driver refusing the result).
bool MultiDrawReady(GfxDevice* device, LinkedProgram& linked)
{
    if (linked.multiDraw != MultiDrawVariant::Untried)
        return linked.multiDraw == MultiDrawVariant::Ready;
    linked.multiDraw = MultiDrawVariant::Unavailable;
    const GfxDeviceCache* cache = device->cache;
    if (!cache->multiDrawVariants || linked.program == 0 || linked.pixelReadsConstants ||
        linked.constantBlockSize <= 0)
        return false;
    const uint32_t stride = AlignUp(static_cast<uint32_t>(linked.constantBlockSize), 16);
    const uint32_t entries = std::min(kMaxBatchEntries, static_cast<uint32_t>(cache->maxUniformBlockBytes) / stride);
    std::string source, log;
    if (entries < 2 || !MakeMultiDrawVariant(linked.vertexShader->glsl, entries, source))
        return false;
    const GLuint program = glCreateProgram();
    for (uint32_t location = 0; location < 16; ++location)
        glBindAttribLocation(program, location, VertexInputName(location).c_str());
    glBindFragDataLocation(program, 0, PixelOutputName(0).c_str());
    GLuint vertex = 0;
    const auto attach = [&] {
        vertex = CompileGlslStage(GL_VERTEX_SHADER, source.c_str(), log);
        if (vertex == 0 || !CompileShaderObject(linked.pixelShader))
            return false;
        glAttachShader(program, vertex);
        glAttachShader(program, linked.pixelShader->name);
        return true;
    };
    const bool linkedOk = LinkGlslProgramCached(device, program, source, linked.pixelShader->glsl, attach, log);
    if (vertex != 0)
        glDeleteShader(vertex);
    // The array must be the copies one after another, stride bytes apart.
    const GLuint block = linkedOk ? glGetUniformBlockIndex(program, ConstantBatchName(0).c_str()) : GL_INVALID_INDEX;
    GLint size = 0;
    if (block != GL_INVALID_INDEX)
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    if (block == GL_INVALID_INDEX || size != static_cast<GLint>(entries * stride)) {
        glDeleteProgram(program);
        return false;
    }
    glUniformBlockBinding(program, block, kMultiDrawBinding);
    linked.multiDrawProgram = program;
    linked.multiDrawEntries = entries;
    linked.constantStride = stride;
    linked.multiDraw = MultiDrawVariant::Ready;
    return true;
}

// The version of the constants a draw reads now: draws with equal versions
// read the same bytes. Constant buffers without a copy in memory never
// change (they cannot be written).
uint64_t ConstantsVersion(const GfxContext* context)
{
    const GfxBuffer* constants = context->constantBuffer;
    return constants != nullptr && constants->ring != nullptr ? constants->ring->version : 0;
}

// Appends a copy of the constants the context's draw reads.
void CopyConstants(PendingBatch& pending, const GfxContext* context, uint32_t stride, uint32_t blockBytes)
{
    const std::vector<uint8_t>& held = context->constantBuffer->ring->held;
    const size_t at = pending.constants.size();
    pending.constants.resize(at + stride, 0);
    std::memcpy(&pending.constants[at], held.data(), std::min<size_t>(blockBytes, held.size()));
}

// Position of the draw's attribute pointers counted in vertices from the
// batch's; false when they do not fall on a whole vertex at or after them
// (a ring that went back to its start: GL counts vertex positions from the
// pointers, never before them).
bool VertexShift(const GfxContext* context, uintptr_t pointerBase, int64_t& shift)
{
    shift = 0;
    if (context->inputLayout->attributes.empty())
        return true;
    const uintptr_t base = RingOffset(context->vertexBuffer) + context->vertexOffset;
    const int64_t delta = static_cast<int64_t>(base) - static_cast<int64_t>(pointerBase);
    const int64_t stride = context->vertexStride;
    if (stride == 0)
        return delta == 0;
    if (delta < 0 || delta % stride != 0)
        return false;
    shift = delta / stride;
    return true;
}

bool FitsGLint(int64_t value)
{
    return value >= 0 && value <= INT32_MAX;
}

// Uploads the entries' constants and binds them for the variant; false
// when the upload failed.
bool BindConstantCopies(GfxDevice* device, const LinkedProgram& linked, const PendingBatch& pending)
{
    GfxDeviceCache* cache = device->cache;
    if (cache->constantStream == nullptr)
        cache->constantStream =
            CreateStream(device, static_cast<uint32_t>(cache->maxUniformBlockBytes), cache->uniformAlignment);
    GfxBuffer* stream = cache->constantStream;
    uint32_t offset = 0;
    void* data = stream != nullptr ? MapStream(device, stream, offset) : nullptr;
    if (data == nullptr)
        return false;
    std::memcpy(data, pending.constants.data(), pending.constants.size());
    UnmapStream(stream, static_cast<uint32_t>(pending.constants.size()));
    glBindBufferRange(GL_UNIFORM_BUFFER, kMultiDrawBinding, stream->name, offset,
                      static_cast<GLsizeiptr>(linked.multiDrawEntries) * linked.constantStride);
    return true;
}

void IssueBatch(GfxDevice* device, PendingBatch& pending)
{
    GfxDeviceCache* cache = device->cache;
    const GLsizei entries = static_cast<GLsizei>(pending.counts.size());
    if (entries == 1) {
        if (pending.indexed)
            glDrawElementsBaseVertex(pending.mode, pending.counts[0], GL_UNSIGNED_INT, pending.indexOffsets[0],
                                     pending.baseVertices[0]);
        else
            glDrawArrays(pending.mode, pending.firsts[0], pending.counts[0]);
        ++cache->issuedDraws;
        return;
    }
    if (pending.constantsDiffer) {
        LinkedProgram& linked = cache->programs[pending.programIndex];
        if (!BindConstantCopies(device, linked, pending))
            return;
        glUseProgram(linked.multiDrawProgram);
        cache->applied.program = linked.multiDrawProgram;
    }
    if (pending.indexed)
        glMultiDrawElementsBaseVertex(pending.mode, pending.counts.data(), GL_UNSIGNED_INT,
                                      pending.indexOffsets.data(), entries, pending.baseVertices.data());
    else
        glMultiDrawArrays(pending.mode, pending.firsts.data(), pending.counts.data(), entries);
    ++cache->issuedDraws;
}

}  // namespace

void FlushPendingDraw(GfxDevice* device)
{
    if (device == nullptr || device->cache == nullptr)
        return;
    GfxDeviceCache* cache = device->cache;
    if (cache->deferredIssue != nullptr) {
        // Cleared first: the work may come back here through ForgetApplied.
        void (*issue)(void*) = cache->deferredIssue;
        cache->deferredIssue = nullptr;
        issue(cache->deferredData);
    }
    PendingBatch& pending = cache->pending;
    if (!pending.active)
        return;
    // Inactive first: a map of the constant stream may come back here.
    pending.active = false;
    if (Live(device))
        IssueBatch(device, pending);
}

void StartBatch(GfxContext* context, GLenum mode, size_t programIndex, const DrawRequest& request)
{
    GfxDeviceCache* cache = context->device->cache;
    const LinkedProgram& linked = cache->programs[programIndex];
    PendingBatch& pending = cache->pending;
    pending.active = true;
    pending.indexed = request.indexed;
    pending.mode = mode;
    pending.programIndex = programIndex;
    pending.pointerBase = context->inputLayout->attributes.empty()
                              ? 0
                              : RingOffset(context->vertexBuffer) + context->vertexOffset;
    pending.firsts.clear();
    pending.counts.assign(1, static_cast<GLsizei>(request.count));
    pending.indexOffsets.clear();
    pending.baseVertices.clear();
    if (request.indexed) {
        pending.indexOffsets.push_back(reinterpret_cast<const void*>(
            RingOffset(context->indexBuffer) + context->indexOffset + uintptr_t(request.start) * 4u));
        pending.baseVertices.push_back(request.baseVertex);
    } else {
        pending.firsts.push_back(static_cast<GLint>(request.start));
    }
    pending.constantsVersion = ConstantsVersion(context);
    pending.constantsDiffer = false;
    pending.constants.clear();
    // Copies are kept while a variant may still give each draw its own.
    const GfxBuffer* constants = context->constantBuffer;
    pending.copiesConstants = linked.multiDraw != MultiDrawVariant::Unavailable && cache->multiDrawVariants &&
                              linked.constantBlockSize > 0 && constants != nullptr && constants->ring != nullptr &&
                              !constants->ring->held.empty();
    if (pending.copiesConstants)
        CopyConstants(pending, context, AlignUp(static_cast<uint32_t>(linked.constantBlockSize), 16),
                      static_cast<uint32_t>(linked.constantBlockSize));
    pending.bound = *context;
}

bool AppendToBatch(GfxContext* context, const DrawRequest& request)
{
    GfxDevice* device = context->device;
    GfxDeviceCache* cache = device->cache;
    PendingBatch& pending = cache->pending;
    if (!cache->mergeDraws || !pending.active || pending.indexed != request.indexed ||
        context->inputLayout == nullptr || context->vertexBuffer != pending.bound.vertexBuffer ||
        !SameBindings(pending.bound, *context))
        return false;
    uint64_t vertexBytes = 0;
    if (!CheckDrawRanges(context, request, vertexBytes))
        return false;
    int64_t shift = 0;
    if (!VertexShift(context, pending.pointerBase, shift))
        return false;

    LinkedProgram& linked = cache->programs[pending.programIndex];
    const uint64_t version = ConstantsVersion(context);
    const bool sameConstants = linked.constantBlockSize < 0 || version == pending.constantsVersion;
    const size_t entries = pending.counts.size();
    if (!request.indexed) {
        const int64_t first = shift + request.start;
        if (!FitsGLint(first))
            return false;
        // Vertices that follow the last entry's, with its constants: the
        // same entry grows.
        const int64_t lastEnd = int64_t(pending.firsts.back()) + pending.counts.back();
        if (sameConstants && first == lastEnd && FitsGLint(lastEnd + request.count)) {
            pending.counts.back() += static_cast<GLsizei>(request.count);
            NoteDrawReads(context, request, vertexBytes);
            return true;
        }
    }
    const bool differ = pending.constantsDiffer || !sameConstants;
    if (differ && (!pending.copiesConstants || !MultiDrawReady(device, linked)))
        return false;
    if (entries >= (differ ? linked.multiDrawEntries : kMaxBatchEntries))
        return false;
    if (request.indexed) {
        const int64_t base = shift + request.baseVertex;
        if (base < INT32_MIN || base > INT32_MAX)
            return false;
        pending.indexOffsets.push_back(reinterpret_cast<const void*>(
            RingOffset(context->indexBuffer) + context->indexOffset + uintptr_t(request.start) * 4u));
        pending.baseVertices.push_back(static_cast<GLint>(base));
    } else {
        pending.firsts.push_back(static_cast<GLint>(shift + request.start));
    }
    pending.counts.push_back(static_cast<GLsizei>(request.count));
    pending.constantsDiffer = differ;
    pending.constantsVersion = version;
    if (pending.copiesConstants)
        CopyConstants(pending, context, AlignUp(static_cast<uint32_t>(linked.constantBlockSize), 16),
                      static_cast<uint32_t>(linked.constantBlockSize));
    NoteDrawReads(context, request, vertexBytes);
    return true;
}
