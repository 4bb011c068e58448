// The device layer's immediate context: binding, draws and clears. What was
// last applied to GL is remembered per device so that unchanged state costs
// no GL call, and a non-indexed draw is held back until the next call shows
// whether it can be drawn together with the one after it. The maps of
// dynamic buffers are in device_ring.cpp.

#include "gfx/device.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/result.h"
#include "gfx/device_internal.h"
#include "platform/system.h"

// Stores the one piece of held work that FlushPendingDraw runs before it issues the held batch. A
// later call replaces work not yet run, and a null issue clears the slot and drops data with it.
void DeferWork(GfxDevice* device, void (*issue)(void*), void* data)
{
    if (device == nullptr || device->cache == nullptr)
        return;
    device->cache->deferredIssue = issue;
    device->cache->deferredData = issue != nullptr ? data : nullptr;
}

// Runs the held work and issues the held batch, then marks the remembered GL state unknown. The
// next PrepareDraw then sets every piece again, and ApplyTargets binds the draw framebuffer again.
void ForgetApplied(GfxDevice* device)
{
    if (device == nullptr || device->cache == nullptr)
        return;
    // Must come before known is cleared: the held batch was prepared against the current GL
    // bindings, which callers such as the clears are about to change.
    FlushPendingDraw(device);
    device->cache->applied.known = false;
}

namespace {

// A difference in any field listed here makes PrepareDraw apply the whole rasterizer state again,
// even a field ApplyRasterizer does not read.
bool SameRasterizer(const GfxRasterizerDesc& a, const GfxRasterizerDesc& b)
{
    return a.fillMode == b.fillMode && a.cullMode == b.cullMode &&
           a.frontCounterClockwise == b.frontCounterClockwise && a.depthBias == b.depthBias &&
           a.depthBiasClamp == b.depthBiasClamp && a.slopeScaledDepthBias == b.slopeScaledDepthBias &&
           a.depthClipEnable == b.depthClipEnable && a.scissorEnable == b.scissorEnable &&
           a.multisampleEnable == b.multisampleEnable && a.antialiasedLineEnable == b.antialiasedLineEnable;
}

// Covers the three fields ApplyDepth reads, plus stencilEnable; any difference applies the whole
// depth state again.
bool SameDepth(const GfxDepthStencilDesc& a, const GfxDepthStencilDesc& b)
{
    return a.depthEnable == b.depthEnable && a.depthWriteAll == b.depthWriteAll &&
           a.depthFunc == b.depthFunc && a.stencilEnable == b.stencilEnable;
}

// The blend factor is not part of the desc, so PrepareDraw compares it separately before it skips
// ApplyBlend.
bool SameBlend(const GfxBlendDesc& a, const GfxBlendDesc& b)
{
    return a.alphaToCoverageEnable == b.alphaToCoverageEnable &&
           a.independentBlendEnable == b.independentBlendEnable && a.blendEnable == b.blendEnable &&
           a.srcBlend == b.srcBlend && a.destBlend == b.destBlend && a.blendOp == b.blendOp &&
           a.srcBlendAlpha == b.srcBlendAlpha && a.destBlendAlpha == b.destBlendAlpha &&
           a.blendOpAlpha == b.blendOpAlpha && a.writeMask == b.writeMask;
}

// Exact float equality, used both by PrepareDraw and by SameBindings. A change of the depth range
// alone still calls ApplyViewport, which sets glViewport as well.
bool SameViewport(const GfxViewport& a, const GfxViewport& b)
{
    return a.topLeftX == b.topLeftX && a.topLeftY == b.topLeftY && a.width == b.width &&
           a.height == b.height && a.minDepth == b.minDepth && a.maxDepth == b.maxDepth;
}

// Order-sensitive: the same attributes listed in another order count as different, and the
// attribute pointers are set again.
bool SameAttributes(const std::vector<GfxInputLayout::Attribute>& a,
                    const std::vector<GfxInputLayout::Attribute>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].location != b[i].location || a[i].format != b[i].format ||
            a[i].byteOffset != b[i].byteOffset)
            return false;
    return true;
}

// Every attribute is read as GL_FLOAT; R32G32B32Float gives three components and any other format
// is taken as four.
GLint FormatComponents(GfxFormat format)
{
    return format == GfxFormat::R32G32B32Float ? 3 : 4;
}

// An out-of-range value matches no case and falls through to GL_LESS.
GLenum ComparisonFunc(GfxComparison comparison)
{
    switch (comparison) {
    case GfxComparison::Never:
        return GL_NEVER;
    case GfxComparison::Less:
        return GL_LESS;
    case GfxComparison::Equal:
        return GL_EQUAL;
    case GfxComparison::LessEqual:
        return GL_LEQUAL;
    case GfxComparison::Greater:
        return GL_GREATER;
    case GfxComparison::NotEqual:
        return GL_NOTEQUAL;
    case GfxComparison::GreaterEqual:
        return GL_GEQUAL;
    case GfxComparison::Always:
        return GL_ALWAYS;
    }
    return GL_LESS;
}

// An out-of-range value falls through to GL_ONE.
GLenum BlendFactorOf(GfxBlendFactor factor)
{
    switch (factor) {
    case GfxBlendFactor::Zero:
        return GL_ZERO;
    case GfxBlendFactor::One:
        return GL_ONE;
    case GfxBlendFactor::SrcAlpha:
        return GL_SRC_ALPHA;
    case GfxBlendFactor::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case GfxBlendFactor::DestAlpha:
        return GL_DST_ALPHA;
    case GfxBlendFactor::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case GfxBlendFactor::SrcColor:
        return GL_SRC_COLOR;
    case GfxBlendFactor::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    }
    return GL_ONE;
}

// An out-of-range value falls through to GL_FUNC_ADD.
GLenum BlendOpOf(GfxBlendOp op)
{
    switch (op) {
    case GfxBlendOp::Add:
        return GL_FUNC_ADD;
    case GfxBlendOp::Subtract:
        return GL_FUNC_SUBTRACT;
    case GfxBlendOp::ReverseSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case GfxBlendOp::Min:
        return GL_MIN;
    case GfxBlendOp::Max:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// Binds the draw framebuffer with the context's views; false when there is
// nothing complete to draw into.
bool ApplyTargets(GfxContext* context, int32_t& targetHeight)
{
    GfxDeviceCache* cache = context->device->cache;
    const GLuint color = context->renderTarget != nullptr ? context->renderTarget->texture->name : 0;
    const GLuint depth = context->depthStencil != nullptr ? context->depthStencil->texture->name : 0;
    // With neither view there is nothing to attach, and the draw is skipped.
    if (color == 0 && depth == 0)
        return false;
    // Clears and present bind other framebuffers and forget the applied state.
    if (!cache->applied.known)
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, cache->drawFramebuffer);
    // Attachments and the completeness check change only when a texture name differs, so repeated
    // draws into the same views cost no status query.
    if (color != cache->attachedColor || depth != cache->attachedDepth) {
        AttachToFramebuffer(cache->drawFramebuffer, GL_DRAW_FRAMEBUFFER, color, depth);
        // A depth-only target draws into no colour buffer.
        glDrawBuffer(color != 0 ? GL_COLOR_ATTACHMENT0 : GL_NONE);
        cache->attachedColor = color;
        cache->attachedDepth = depth;
        cache->drawFramebufferComplete =
            glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // The check above guarantees a view here; the colour target's height wins when both are bound.
    // ApplyViewport uses this height to flip rows.
    targetHeight = context->renderTarget != nullptr ? context->renderTarget->texture->height
                                                    : context->depthStencil->texture->height;
    return cache->drawFramebufferComplete;
}

// The index in the device's programs of the pair's program, linked on first use.
size_t FindOrLinkProgram(GfxDevice* device, GfxShader* vertexShader, GfxShader* pixelShader)
{
    // A linear search by shader pointers. The list only grows, so a pair whose link failed stays
    // cached with program 0 and is never linked again.
    std::vector<LinkedProgram>& programs = device->cache->programs;
    for (size_t i = 0; i < programs.size(); ++i)
        if (programs[i].vertexShader == vertexShader && programs[i].pixelShader == pixelShader)
            return i;

    LinkedProgram linked;
    linked.vertexShader = vertexShader;
    linked.pixelShader = pixelShader;
    GLuint program = glCreateProgram();
    // Attribute and output locations take effect only at link time, so they are bound before
    // linking. Locations 0 to 15 match the attribute.location values that PrepareDraw passes to
    // glVertexAttribPointer.
    for (uint32_t location = 0; location < 16; ++location)
        glBindAttribLocation(program, location, VertexInputName(location).c_str());
    glBindFragDataLocation(program, 0, PixelOutputName(0).c_str());
    // Passed to LinkGlslProgramCached together with both GLSL sources; it returns false when
    // either stage fails to compile, so nothing is attached.
    const auto attach = [&] {
        if (!CompileShaderObject(vertexShader) || !CompileShaderObject(pixelShader))
            return false;
        glAttachShader(program, vertexShader->name);
        glAttachShader(program, pixelShader->name);
        return true;
    };
    std::string log;
    // On failure a non-empty log goes to standard error. The program is deleted and 0 is stored,
    // so PrepareDraw skips every draw with this pair.
    if (!LinkGlslProgramCached(device, program, vertexShader->glsl, pixelShader->glsl, attach, log)) {
        if (!log.empty())
            WriteStandardError("Linking a shader program failed:\n" + log + "\n");
        glDeleteProgram(program);
        program = 0;
    } else {
        // The constant block is tied to binding point 0, where PrepareDraw binds the context's
        // constant buffer. Its size is written only when the block exists, and code elsewhere
        // treats a negative size as no block.
        const GLuint block = glGetUniformBlockIndex(program, ConstantBlockName(0).c_str());
        if (block != GL_INVALID_INDEX) {
            glUniformBlockBinding(program, block, 0);
            glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &linked.constantBlockSize);
            GLint pixelReads = GL_FALSE;
            // A pixel shader that reads the constants rules out the multi-draw variant, because
            // that variant rewrites only the vertex shader.
            glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER,
                                      &pixelReads);
            linked.pixelReadsConstants = pixelReads != GL_FALSE;
        }
    }
    linked.program = program;
    programs.push_back(linked);
    // An index rather than a reference is returned: a later push_back can move the vector's
    // elements.
    return programs.size() - 1;
}

void ApplyRasterizer(const GfxRasterizerDesc& desc)
{
    glPolygonMode(GL_FRONT_AND_BACK, desc.fillMode == GfxFillMode::Wireframe ? GL_LINE : GL_FILL);
    if (desc.cullMode == GfxCullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(desc.cullMode == GfxCullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(desc.frontCounterClockwise ? GL_CCW : GL_CW);
    // With depth clip off, fragments beyond the near and far planes are clamped instead of
    // clipped.
    if (desc.depthClipEnable)
        glDisable(GL_DEPTH_CLAMP);
    else
        glEnable(GL_DEPTH_CLAMP);
    // The slope scale becomes GL's factor and the constant bias its units: depthBias 2 with slope
    // 0 gives glPolygonOffset(0, 2). Only filled polygons are offset, not GL_LINE wireframe.
    if (desc.depthBias != 0 || desc.slopeScaledDepthBias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(desc.slopeScaledDepthBias, static_cast<float>(desc.depthBias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    glDisable(GL_SCISSOR_TEST);
}

void ApplyDepth(const GfxDepthStencilDesc& depth)
{
    // The depth mask follows depthWriteAll only while the test is on; when it is off the mask is
    // left as it was.
    if (depth.depthEnable) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(ComparisonFunc(depth.depthFunc));
        glDepthMask(depth.depthWriteAll ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);  // no test means no depth writes either
    }
    // Stencil testing is always off, whatever the desc holds.
    glDisable(GL_STENCIL_TEST);
}

void ApplyBlend(const GfxBlendDesc& blend, const float blendFactor[4])
{
    if (blend.blendEnable) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(BlendFactorOf(blend.srcBlend), BlendFactorOf(blend.destBlend),
                            BlendFactorOf(blend.srcBlendAlpha), BlendFactorOf(blend.destBlendAlpha));
        glBlendEquationSeparate(BlendOpOf(blend.blendOp), BlendOpOf(blend.blendOpAlpha));
        // The blend colour is set only while blending is on. PrepareDraw still calls this function
        // when only the factor changed.
        glBlendColor(blendFactor[0], blendFactor[1], blendFactor[2], blendFactor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // writeMask bits 1, 2, 4 and 8 are red, green, blue and alpha: 5 writes only red and blue.
    glColorMask((blend.writeMask & 1) != 0, (blend.writeMask & 2) != 0, (blend.writeMask & 4) != 0,
                (blend.writeMask & 8) != 0);
}

void ApplyViewport(const GfxViewport& viewport, int32_t targetHeight, bool topRowFirst)
{
    // The viewport's origin is the top-left corner. Targets that hold their
    // top row first count rows as it does; others count from the bottom.
    const float firstRow =
        topRowFirst ? viewport.topLeftY : static_cast<float>(targetHeight) - viewport.topLeftY - viewport.height;
    glViewport(static_cast<GLint>(viewport.topLeftX), static_cast<GLint>(firstRow),
               static_cast<GLsizei>(std::max(viewport.width, 0.0f)),
               static_cast<GLsizei>(std::max(viewport.height, 0.0f)));
    glDepthRange(viewport.minDepth, viewport.maxDepth);
}

// The bytes one vertex needs: the furthest end of any attribute. An attribute at offset 12 for
// which FormatBytes gives 16 makes 28. An empty layout gives 0.
uint32_t LayoutVertexBytes(const GfxInputLayout* layout)
{
    uint32_t end = 0;
    for (const GfxInputLayout::Attribute& attribute : layout->attributes)
        end = std::max(end, attribute.byteOffset + FormatBytes(attribute.format));
    return end;
}

// A draw is skipped while any buffer it reads is still mapped.
bool Mapped(const GfxBuffer* buffer)
{
    return buffer != nullptr && buffer->mapped;
}

// Everything shared by Draw and DrawIndexed; the ranges are checked by the
// caller. False when the draw must be skipped; else the primitive mode and
// the program's index in the device's programs.
bool PrepareDraw(GfxContext* context, GLenum& mode, size_t& programIndex)
{
    if (!Live(context->device) || context->vertexShader == nullptr || context->pixelShader == nullptr ||
        context->inputLayout == nullptr)
        return false;
    // Only line lists and triangle lists are drawn; any other topology skips the draw.
    if (context->topology == GfxTopology::LineList)
        mode = GL_LINES;
    else if (context->topology == GfxTopology::TriangleList)
        mode = GL_TRIANGLES;
    else
        return false;
    if (Mapped(context->vertexBuffer) || Mapped(context->indexBuffer) || Mapped(context->constantBuffer))
        return false;

    programIndex = FindOrLinkProgram(context->device, context->vertexShader, context->pixelShader);
    // The pointer is taken after FindOrLinkProgram, since linking may have appended to and moved
    // the program list.
    const LinkedProgram* linked = &context->device->cache->programs[programIndex];
    if (linked->program == 0)
        return false;
    // A program with a constant block needs a bound constant buffer at least as large as the
    // block. A program without one, which has a negative size, draws with any buffer or none.
    if (linked->constantBlockSize >= 0 &&
        (context->constantBuffer == nullptr ||
         context->constantBuffer->desc.byteWidth < static_cast<uint32_t>(linked->constantBlockSize)))
        return false;

    int32_t targetHeight = 0;
    // Targets come first: a draw with no complete framebuffer returns before any other state is
    // touched.
    if (!ApplyTargets(context, targetHeight))
        return false;
    GfxDeviceCache* cache = context->device->cache;
    AppliedState& applied = cache->applied;
    // Read once, so every piece below is set in full when the state was forgotten, and compared
    // otherwise.
    const bool known = applied.known;
    if (!known || applied.program != linked->program) {
        glUseProgram(linked->program);
        applied.program = linked->program;
    }
    // The cache's vertex array object is bound again only after the state was forgotten; otherwise
    // it is taken as still bound.
    if (!known)
        glBindVertexArray(cache->vertexArray);

    // Attribute pointers capture the buffer bound to GL_ARRAY_BUFFER, so they
    // are set again only when the buffer, its copy, the stride, the offset or
    // the layout changed.
    const GfxBuffer* vertexBuffer = context->vertexBuffer;
    const GLuint vertexName = vertexBuffer != nullptr ? vertexBuffer->name : 0;
    // RingOffset plus the context's offset is the byte position in the buffer, passed to GL as the
    // pointer argument. It moves whenever a dynamic buffer is mapped again.
    const uintptr_t vertexBase =
        vertexBuffer != nullptr ? RingOffset(vertexBuffer) + context->vertexOffset : 0;
    const std::vector<GfxInputLayout::Attribute>& attributes = context->inputLayout->attributes;
    if (!known || applied.pointerBuffer != vertexName || applied.pointerStride != context->vertexStride ||
        applied.pointerBase != vertexBase || !SameAttributes(applied.pointerAttributes, attributes)) {
        // GL_ARRAY_BUFFER matters only for setting pointers, so it is rebound only inside this
        // block.
        if (!known || applied.arrayBuffer != vertexName) {
            glBindBuffer(GL_ARRAY_BUFFER, vertexName);
            applied.arrayBuffer = vertexName;
        }
        uint32_t wanted = 0;
        for (const GfxInputLayout::Attribute& attribute : attributes) {
            wanted |= 1u << attribute.location;
            glVertexAttribPointer(attribute.location, FormatComponents(attribute.format), GL_FLOAT, GL_FALSE,
                                  static_cast<GLsizei>(context->vertexStride),
                                  reinterpret_cast<const void*>(vertexBase + attribute.byteOffset));
        }
        // Only differences are sent to GL. With enabled 0b011 and wanted 0b101, location 2 is
        // enabled and location 1 disabled. When the state is unknown, every location is set
        // explicitly.
        for (uint32_t location = 0; location < 16; ++location) {
            const uint32_t bit = 1u << location;
            const bool enabled = (applied.enabledAttributes & bit) != 0;
            if ((wanted & bit) != 0 && (!known || !enabled))
                glEnableVertexAttribArray(location);
            if ((wanted & bit) == 0 && (!known || enabled))
                glDisableVertexAttribArray(location);
        }
        applied.enabledAttributes = wanted;
        applied.pointerBuffer = vertexName;
        applied.pointerStride = context->vertexStride;
        applied.pointerBase = vertexBase;
        applied.pointerAttributes = attributes;
    }

    const GLuint indexName = context->indexBuffer != nullptr ? context->indexBuffer->name : 0;
    // The element buffer binding is part of the vertex array object's state, which is bound once
    // above.
    if (!known || applied.elementBuffer != indexName) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexName);
        applied.elementBuffer = indexName;
    }

    const GfxBuffer* constants = context->constantBuffer;
    const GLuint uniformName = constants != nullptr ? constants->name : 0;
    // The range's offset follows the ring, so each new map of a dynamic constant buffer rebinds
    // the range.
    const GLintptr uniformOffset = constants != nullptr ? static_cast<GLintptr>(RingOffset(constants)) : 0;
    const GLsizeiptr uniformSize = constants != nullptr ? constants->desc.byteWidth : 0;
    if (!known || applied.uniformBuffer != uniformName || applied.uniformOffset != uniformOffset ||
        applied.uniformSize != uniformSize) {
        // The whole byteWidth is bound at point 0; without a buffer, point 0 is unbound.
        if (uniformName != 0)
            glBindBufferRange(GL_UNIFORM_BUFFER, 0, uniformName, uniformOffset, uniformSize);
        else
            glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
        applied.uniformBuffer = uniformName;
        applied.uniformOffset = uniformOffset;
        applied.uniformSize = uniformSize;
    }

    // A null state object applies the desc's default-constructed values.
    const GfxRasterizerDesc rasterizer =
        context->rasterizerState != nullptr ? context->rasterizerState->desc : GfxRasterizerDesc();
    if (!known || !SameRasterizer(applied.rasterizer, rasterizer)) {
        ApplyRasterizer(rasterizer);
        applied.rasterizer = rasterizer;
    }
    // On a multisampled target filled triangles are always multisampled;
    // lines (and wireframe triangles) only when the rasterizer asks, else they
    // stay aliased, one pixel wide at full colour as on a one-sample target.
    // No effect on one-sample targets.
    const bool lines =
        context->topology == GfxTopology::LineList || rasterizer.fillMode == GfxFillMode::Wireframe;
    const bool multisample = !lines || rasterizer.multisampleEnable;
    if (!known || applied.multisample != multisample) {
        if (multisample)
            glEnable(GL_MULTISAMPLE);
        else
            glDisable(GL_MULTISAMPLE);
        applied.multisample = multisample;
    }
    const GfxDepthStencilDesc depth =
        context->depthStencilState != nullptr ? context->depthStencilState->desc : GfxDepthStencilDesc();
    if (!known || !SameDepth(applied.depth, depth)) {
        ApplyDepth(depth);
        applied.depth = depth;
    }
    const GfxBlendDesc blend = context->blendState != nullptr ? context->blendState->desc : GfxBlendDesc();
    // The blend factor lives in the context, not in the blend desc, so it is compared and stored
    // separately.
    if (!known || !SameBlend(applied.blend, blend) ||
        !std::equal(context->blendFactor, context->blendFactor + 4, applied.blendFactor)) {
        ApplyBlend(blend, context->blendFactor);
        applied.blend = blend;
        std::copy(context->blendFactor, context->blendFactor + 4, applied.blendFactor);
    }
    // The row flip depends on the target's height, so a new target height reapplies an unchanged
    // viewport.
    if (!known || applied.targetHeight != targetHeight ||
        !SameViewport(applied.viewport, context->viewport)) {
        ApplyViewport(context->viewport, targetHeight, context->device->clipControl);
        applied.viewport = context->viewport;
        applied.targetHeight = targetHeight;
    }
    // Set only after every piece was applied; a draw that returns earlier leaves a forgotten state
    // still forgotten.
    applied.known = true;
    return true;
}

// True when vertices first..first+count-1 lie inside the bound vertex buffer.
bool VertexRangeFits(const GfxContext* context, uint64_t first, uint64_t count)
{
    // A layout without attributes reads no vertex memory, so any range fits even with no vertex
    // buffer.
    if (context->inputLayout->attributes.empty())
        return true;
    if (context->vertexBuffer == nullptr || count == 0)
        return false;
    // Example: offset 0, first 2, count 3, stride 20 and layout bytes 12 give 0 + 4 * 20 + 12 =
    // 92, which must not exceed byteWidth. Zero count returns false above.
    const uint64_t end = context->vertexOffset + (first + count - 1) * uint64_t(context->vertexStride) +
                         LayoutVertexBytes(context->inputLayout);
    return end <= context->vertexBuffer->desc.byteWidth;
}

}  // namespace

// AppendToBatch lets a draw join the held batch only when this holds against the context saved at
// StartBatch. Objects are compared by pointer, and the blend factor and viewport by value.
bool SameBindings(const GfxContext& a, const GfxContext& b)
{
    return a.vertexBuffer == b.vertexBuffer && a.vertexStride == b.vertexStride &&
           a.vertexOffset == b.vertexOffset && a.indexBuffer == b.indexBuffer &&
           a.constantBuffer == b.constantBuffer &&
           a.inputLayout == b.inputLayout && a.vertexShader == b.vertexShader &&
           a.pixelShader == b.pixelShader && a.topology == b.topology &&
           a.depthStencilState == b.depthStencilState && a.stencilRef == b.stencilRef &&
           a.blendState == b.blendState && std::equal(a.blendFactor, a.blendFactor + 4, b.blendFactor) &&
           a.sampleMask == b.sampleMask && a.rasterizerState == b.rasterizerState &&
           a.renderTarget == b.renderTarget && a.depthStencil == b.depthStencil &&
           SameViewport(a.viewport, b.viewport);
}

// Forgets the applied state, issuing the held batch, so ApplyTargets rebinds the draw framebuffer.
// The result is whether that framebuffer is complete.
bool BindDrawTargets(GfxContext* context)
{
    ForgetApplied(context->device);
    int32_t targetHeight = 0;
    return ApplyTargets(context, targetHeight);
}

// ---------------------------------------------------------------- binding

void SetRenderTargets(GfxContext* context, GfxRenderTargetView* target, GfxDepthStencilView* depth)
{
    // The setters only record the binding; nothing reaches GL until a draw's PrepareDraw, or until
    // AppendToBatch compares the context.
    assert(context != nullptr && "SetRenderTargets needs a context");
    context->renderTarget = target;
    context->depthStencil = depth;
}

void SetViewport(GfxContext* context, const GfxViewport& viewport)
{
    assert(context != nullptr && "SetViewport needs a context");
    context->viewport = viewport;
}

void SetDepthStencilState(GfxContext* context, GfxDepthStencilState* state, uint32_t stencilRef)
{
    assert(context != nullptr && "SetDepthStencilState needs a context");
    context->depthStencilState = state;
    context->stencilRef = stencilRef;
}

void SetRasterizerState(GfxContext* context, GfxRasterizerState* state)
{
    assert(context != nullptr && "SetRasterizerState needs a context");
    context->rasterizerState = state;
}

void SetBlendState(GfxContext* context, GfxBlendState* state, const float* blendFactor, uint32_t sampleMask)
{
    assert(context != nullptr && "SetBlendState needs a context");
    context->blendState = state;
    for (int i = 0; i < 4; ++i)
        context->blendFactor[i] = blendFactor != nullptr ? blendFactor[i] : 1.0f;
    context->sampleMask = sampleMask;
}

void SetVertexBuffer(GfxContext* context, uint32_t slot, GfxBuffer* buffer, uint32_t stride, uint32_t offset)
{
    assert(context != nullptr && "SetVertexBuffer needs a context");
    assert(slot == 0 && "only input slot 0 exists");
    assert((buffer == nullptr || buffer->desc.bindKind == GfxBindKind::VertexBuffer) &&
           "not a vertex buffer");
    (void)slot;
    context->vertexBuffer = buffer;
    context->vertexStride = stride;
    context->vertexOffset = offset;
}

void SetIndexBuffer(GfxContext* context, GfxBuffer* buffer, GfxFormat format, uint32_t offset)
{
    assert(context != nullptr && "SetIndexBuffer needs a context");
    // The draw paths assume 4-byte indices: they multiply start by 4 and pass GL_UNSIGNED_INT.
    assert(format == GfxFormat::R32Uint && "indices are 32-bit unsigned");
    assert((buffer == nullptr || buffer->desc.bindKind == GfxBindKind::IndexBuffer) && "not an index buffer");
    context->indexBuffer = buffer;
    context->indexFormat = format;
    context->indexOffset = offset;
}

void SetConstantBuffer(GfxContext* context, uint32_t slot, GfxBuffer* buffer)
{
    assert(context != nullptr && "SetConstantBuffer needs a context");
    assert(slot == 0 && "only constant-buffer slot 0 exists");
    assert((buffer == nullptr || buffer->desc.bindKind == GfxBindKind::ConstantBuffer) &&
           "not a constant buffer");
    (void)slot;
    context->constantBuffer = buffer;
}

void SetInputLayout(GfxContext* context, GfxInputLayout* layout)
{
    assert(context != nullptr && "SetInputLayout needs a context");
    context->inputLayout = layout;
}

void SetTopology(GfxContext* context, GfxTopology topology)
{
    assert(context != nullptr && "SetTopology needs a context");
    context->topology = topology;
}

void SetShader(GfxContext* context, GfxShaderStage stage, GfxShader* shader)
{
    assert(context != nullptr && "SetShader needs a context");
    assert((shader == nullptr || shader->stage == stage) && "a shader binds only to its own stage");
    // A shader for any other stage is not stored.
    if (stage == GfxShaderStage::Vertex)
        context->vertexShader = shader;
    else if (stage == GfxShaderStage::Pixel)
        context->pixelShader = shader;
}

// ---------------------------------------------------------------- data and drawing

bool CheckDrawRanges(const GfxContext* context, const DrawRequest& request, uint64_t& vertexBytes)
{
    // Non-indexed example: vertexOffset 0, start 10, count 5, stride 16 gives vertexBytes 240.
    // This is the stride-based extent, not the layout end that VertexRangeFits checks.
    if (!request.indexed) {
        if (!VertexRangeFits(context, request.start, request.count))
            return false;
        vertexBytes = context->vertexOffset + (uint64_t(request.start) + request.count) * context->vertexStride;
        return true;
    }
    // Example: indexOffset 8, start 3, count 6 puts the first index at byte 20 and the end at byte
    // 44, which must fit in byteWidth.
    const uint64_t firstIndexByte = context->indexOffset + uint64_t(request.start) * 4u;
    if (firstIndexByte + uint64_t(request.count) * 4u > context->indexBuffer->desc.byteWidth)
        return false;
    // A negative base vertex needs at least a vertex buffer to offset into.
    const bool readsVertices = !context->inputLayout->attributes.empty();
    if (readsVertices && context->vertexBuffer == nullptr)
        return false;
    // Where the indices are known, the draw reads the vertices between the
    // smallest and the largest and is skipped when they do not all lie in
    // the buffer; otherwise the whole region counts as read, and the driver
    // keeps the fetches inside the storage.
    vertexBytes = UINT32_MAX;
    uint32_t smallest = 0, largest = 0;
    // StagedIndexRange reports whether the indices' extremes are known. Example: smallest 2,
    // largest 9, baseVertex -2 gives first vertex 0, which passes, and last vertex 7, which must
    // fit.
    if (readsVertices &&
        StagedIndexRange(context->indexBuffer, firstIndexByte, request.count, smallest, largest)) {
        const int64_t lastVertex = int64_t(largest) + request.baseVertex;
        if (int64_t(smallest) + request.baseVertex < 0 || !VertexRangeFits(context, uint64_t(lastVertex), 1))
            return false;
        vertexBytes = context->vertexOffset + uint64_t(lastVertex) * context->vertexStride +
                      LayoutVertexBytes(context->inputLayout);
    }
    return true;
}

// Reports to NoteRead how far each buffer is read; the constant buffer counts as read in full, and
// a null vertex buffer is passed as it is.
void NoteDrawReads(GfxContext* context, const DrawRequest& request, uint64_t vertexBytes)
{
    NoteRead(context->vertexBuffer, vertexBytes);
    if (request.indexed)
        NoteRead(context->indexBuffer, context->indexOffset + (uint64_t(request.start) + request.count) * 4u);
    NoteRead(context->constantBuffer, UINT32_MAX);
}

namespace {

// Draw and DrawIndexed: added to the held batch, or the held batch issued
// and this draw prepared, then held as a new batch (or issued at once when
// merging is off).
void SubmitDraw(GfxContext* context, const DrawRequest& request)
{
    // AppendToBatch runs its own binding and range checks; a draw it takes needs no GL work now.
    if (AppendToBatch(context, request))
        return;
    GfxDevice* device = context->device;
    // Flushed before PrepareDraw, whose binding changes the held batch must not see.
    FlushPendingDraw(device);
    GLenum mode = GL_TRIANGLES;
    size_t programIndex = 0;
    uint64_t vertexBytes = 0;
    if (!PrepareDraw(context, mode, programIndex) || !CheckDrawRanges(context, request, vertexBytes))
        return;
    NoteDrawReads(context, request, vertexBytes);
    // With merging on, the draw is only held; its GL call happens when the batch is flushed.
    if (device->cache->mergeDraws) {
        StartBatch(context, mode, programIndex, request);
        return;
    }
    if (request.indexed) {
        // The byte position of the first index in the element buffer, passed to GL as a pointer.
        const uintptr_t offset =
            RingOffset(context->indexBuffer) + context->indexOffset + uintptr_t(request.start) * 4u;
        glDrawElementsBaseVertex(mode, static_cast<GLsizei>(request.count), GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(offset), request.baseVertex);
    } else {
        glDrawArrays(mode, static_cast<GLint>(request.start), static_cast<GLsizei>(request.count));
    }
    // Counts GL calls; a merged batch also adds one per call when it is issued.
    ++device->cache->issuedDraws;
}

}  // namespace

void Draw(GfxContext* context, uint32_t vertexCount, uint32_t startVertex)
{
    assert(context != nullptr && "Draw needs a context");
    // A zero count or a dead device returns before any flush, so a held batch stays held.
    if (vertexCount == 0 || !Live(context->device))
        return;
    SubmitDraw(context, DrawRequest{false, vertexCount, startVertex, 0});
}

void DrawIndexed(GfxContext* context, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    assert(context != nullptr && "DrawIndexed needs a context");
    // An indexed draw without an index buffer is dropped before any flush.
    if (indexCount == 0 || context->indexBuffer == nullptr || !Live(context->device))
        return;
    SubmitDraw(context, DrawRequest{true, indexCount, startIndex, baseVertex});
}

namespace {

// Binds a framebuffer carrying texture in the given attachment for a clear.
// A texture the draw framebuffer already carries is cleared through it:
// Mesa's software rasterizer renders everything queued whenever the
// framebuffer changes, and the draws after the clear use the draw
// framebuffer again.
void BindClearTarget(GfxDeviceCache* cache, GLuint texture, bool depth)
{
    // Reuses the draw framebuffer only when it is complete and carries this texture in the same
    // attachment.
    if (cache->drawFramebufferComplete && texture == (depth ? cache->attachedDepth : cache->attachedColor)) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, cache->drawFramebuffer);
        return;
    }
    // Otherwise the clear framebuffer carries the texture alone; the other attachment is emptied.
    AttachToFramebuffer(cache->clearFramebuffer, GL_DRAW_FRAMEBUFFER, depth ? 0 : texture, depth ? texture : 0);
    glDrawBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
}

}  // namespace

void ClearRenderTarget(GfxContext* context, GfxRenderTargetView* target, const float rgba[4])
{
    assert(context != nullptr && target != nullptr && rgba != nullptr &&
           "ClearRenderTarget needs a context, a view and a colour");
    if (!Live(context->device))
        return;
    // The clear changes framebuffer, scissor and mask state, so the held batch is issued and the
    // remembered state forgotten first.
    ForgetApplied(context->device);
    BindClearTarget(context->device->cache, target->texture->name, false);
    glDisable(GL_SCISSOR_TEST);
    // glClearBuffer obeys the scissor test and the colour mask, so both are set for the clear; the
    // next draw restores them because the state is now unknown.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, rgba);
}

void ClearDepth(GfxContext* context, GfxDepthStencilView* view, float depth)
{
    assert(context != nullptr && view != nullptr && "ClearDepth needs a context and a view");
    if (!Live(context->device))
        return;
    ForgetApplied(context->device);
    BindClearTarget(context->device->cache, view->texture->name, true);
    glDisable(GL_SCISSOR_TEST);
    // The depth mask governs depth clears as well, so it is opened here.
    glDepthMask(GL_TRUE);
    const GLfloat value = depth;
    glClearBufferfv(GL_DEPTH, 0, &value);
}

void FinishGpuWork(GfxContext* context)
{
    assert(context != nullptr && "FinishGpuWork needs a context");
    if (!Live(context->device))
        return;
    // The held batch is issued first, so glFinish waits for it too; NoteGpuIdle runs only after
    // the wait.
    FlushPendingDraw(context->device);
    glFinish();
    NoteGpuIdle(context->device);
}

void ForgetAppliedState(GfxContext* context)
{
    assert(context != nullptr && "ForgetAppliedState needs a context");
    ForgetApplied(context->device);
}

void SetDrawMerging(GfxDevice* device, bool enabled)
{
    assert(device != nullptr && device->cache != nullptr && "SetDrawMerging needs a device");
    // Turning merging off issues any held batch so that no draw stays held; turning it on holds
    // nothing yet.
    if (!enabled)
        FlushPendingDraw(device);
    device->cache->mergeDraws = enabled;
}

uint64_t IssuedDrawCalls(const GfxDevice* device)
{
    assert(device != nullptr && device->cache != nullptr && "IssuedDrawCalls needs a device");
    // Counts GL draw calls, one per issued batch or unmerged draw; comparing it with the number of
    // Draw calls shows how much merging saved.
    return device->cache->issuedDraws;
}
