// The text layer's GL program, vertex stream, queue and draw.

#include "gfx/text_pipeline.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "gfx/device.h"
#include "gfx/device_internal.h"
#include "gfx/glyph_atlas.h"

namespace {

// Maps a y-down pixel position to clip space, flipping y: on an 800x600 target the point (400,
// 150) becomes x = 400/800*2-1 = 0 and y = 1 - 150/600*2 = 0.5. The atlas texel passes through
// unchanged.
const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texel;
layout(location = 2) in vec4 color;
uniform vec2 targetSize;
out vec2 atlasTexel;
out vec4 textColor;
void main()
{
    atlasTexel = texel;
    textColor = color;
    gl_Position = vec4(position.x / targetSize.x * 2.0 - 1.0, 1.0 - position.y / targetSize.y * 2.0, 0.0, 1.0);
}
)";

// texelFetch takes whole atlas pixels with no filtering or normalisation, so (u, v) stay in atlas
// pixels. Coverage comes from the red channel and scales only the alpha; blending does the rest.
const char* const kFragmentSource = R"(#version 330 core
uniform sampler2D atlas;
in vec2 atlasTexel;
in vec4 textColor;
layout(location = 0) out vec4 fragColor;
void main()
{
    float coverage = texelFetch(atlas, ivec2(atlasTexel), 0).r;
    fragColor = vec4(textColor.rgb, textColor.a * coverage);
}
)";

// The stream starts at this many bytes and doubles for longer texts.
constexpr uint32_t kInitialStreamBytes = 64 * 1024;

// The program, through the device's program cache.
GLuint LinkProgram(GfxDevice* device, std::string& diagnostics)
{
    // Both stage handles start at 0, so only stages that were compiled are deleted below. The
    // lambda reports false when either stage fails to compile. The program is deleted and 0
    // returned when linking fails, and CreateTextPipeline reads 0 as failure.
    GLuint vertex = 0, fragment = 0;
    GLuint program = glCreateProgram();
    const auto attach = [&] {
        vertex = CompileGlslStage(GL_VERTEX_SHADER, kVertexSource, diagnostics);
        fragment = CompileGlslStage(GL_FRAGMENT_SHADER, kFragmentSource, diagnostics);
        if (vertex == 0 || fragment == 0)
            return false;
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        return true;
    };
    if (!LinkGlslProgramCached(device, program, kVertexSource, kFragmentSource, attach, diagnostics)) {
        glDeleteProgram(program);
        program = 0;
    }
    if (vertex != 0)
        glDeleteShader(vertex);
    if (fragment != 0)
        glDeleteShader(fragment);
    return program;
}

// Sets the attribute pointers of the bound vertex array on the bound buffer.
void PointAttributes()
{
    // Locations 0 to 2 match the layout qualifiers in kVertexSource. The colour is read as four
    // normalised unsigned bytes, so each byte becomes a channel in [0, 1].
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(TextVertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(TextVertex),
                          reinterpret_cast<const void*>(offsetof(TextVertex, u)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TextVertex),
                          reinterpret_cast<const void*>(offsetof(TextVertex, color)));
}

// Copies bytes into the stream and returns their offset. Ranges already
// handed out are never written again until the stream wraps, and a wrap
// gives the buffer fresh storage, so no map waits for queued draws.
uint32_t Stream(TextPipeline& pipeline, const void* data, uint32_t bytes)
{
    // A batch larger than the whole buffer doubles the capacity until it fits: 150000 bytes at 64
    // KiB grows to 128 KiB, then to 256 KiB. The buffer is then reallocated and writing starts
    // again at 0.
    glBindBuffer(GL_ARRAY_BUFFER, pipeline.vertexBuffer);
    GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    if (bytes > pipeline.streamBytes) {
        while (pipeline.streamBytes < bytes)
            pipeline.streamBytes *= 2;
        glBufferData(GL_ARRAY_BUFFER, pipeline.streamBytes, nullptr, GL_STREAM_DRAW);
        pipeline.streamOffset = 0;
    } else if (pipeline.streamOffset + bytes > pipeline.streamBytes) {
        // Wrapping to 0 invalidates the whole buffer, and the mapping is not unsynchronized here,
        // so the driver can hand back fresh storage instead of writing over ranges queued draws
        // may still read.
        access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
        pipeline.streamOffset = 0;
    }
    const uint32_t offset = pipeline.streamOffset;
    void* target = glMapBufferRange(GL_ARRAY_BUFFER, offset, bytes, access);
    if (target != nullptr) {
        std::memcpy(target, data, bytes);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    pipeline.streamOffset = offset + bytes;
    return offset;
}

}  // namespace

bool CreateTextPipeline(TextPipeline& pipeline, GfxDevice* device, std::string& diagnostics)
{
    // Starting from a default pipeline leaves every handle at 0 when the build fails, which is
    // what DestroyTextPipeline checks.
    pipeline = TextPipeline();
    pipeline.program = LinkProgram(device, diagnostics);
    if (pipeline.program == 0)
        return false;
    // Both uniform locations belong to the program, so the sampler is pointed at texture unit 0
    // once here.
    pipeline.targetSizeLocation = glGetUniformLocation(pipeline.program, "targetSize");
    glUseProgram(pipeline.program);
    glUniform1i(glGetUniformLocation(pipeline.program, "atlas"), 0);
    glUseProgram(0);

    // The vertex array keeps the attribute pointers on vertexBuffer. Stream reallocates the same
    // buffer name, so the pointers set here remain valid.
    glGenVertexArrays(1, &pipeline.vertexArray);
    glGenFramebuffers(1, &pipeline.framebuffer);
    glGenBuffers(1, &pipeline.vertexBuffer);
    pipeline.streamBytes = kInitialStreamBytes;
    glBindVertexArray(pipeline.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, pipeline.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, pipeline.streamBytes, nullptr, GL_STREAM_DRAW);
    PointAttributes();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void DestroyTextPipeline(TextPipeline& pipeline)
{
    // With a queue pending, the device still holds IssueDeferredText with this pipeline. Passing
    // null work keeps the device from calling back once the pipeline is gone. The queued vertices
    // are dropped without being drawn.
    if (pipeline.queuedContext != nullptr)
        DeferWork(pipeline.queuedContext->device, nullptr, nullptr);
    if (pipeline.program != 0)
        glDeleteProgram(pipeline.program);
    if (pipeline.vertexArray != 0)
        glDeleteVertexArrays(1, &pipeline.vertexArray);
    if (pipeline.framebuffer != 0)
        glDeleteFramebuffers(1, &pipeline.framebuffer);
    if (pipeline.vertexBuffer != 0)
        glDeleteBuffers(1, &pipeline.vertexBuffer);
    // Resetting every handle to 0 makes a second destroy do nothing.
    pipeline = TextPipeline();
}

namespace {

// Adapts IssueQueuedText to the void* callback that DeferWork takes.
void IssueDeferredText(void* pipeline)
{
    IssueQueuedText(*static_cast<TextPipeline*>(pipeline));
}

}  // namespace

void QueueTextVertices(TextPipeline& pipeline, GfxContext* context, GlyphAtlas& atlas,
                       const TextVertex* vertices, uint32_t count, uint64_t& draws)
{
    // A batch holds a single context, atlas and target. A string that differs in any of them sends
    // the pending batch out first.
    const GfxTexture2D* target = context->renderTarget->texture;
    if (!pipeline.queued.empty() &&
        (pipeline.queuedContext != context || pipeline.queuedAtlas != &atlas || pipeline.queuedTarget != target))
        IssueQueuedText(pipeline);
    // These steps run only for the first string of a batch: the device's held-back draw goes out
    // first, and the deferred issue is registered once.
    if (pipeline.queued.empty()) {
        // What the device holds back was drawn before this text: it goes
        // out now, and the device issues the queue before its next step.
        FlushPendingDraw(context->device);
        DeferWork(context->device, IssueDeferredText, &pipeline);
        pipeline.queuedContext = context;
        pipeline.queuedAtlas = &atlas;
        pipeline.queuedTarget = target;
        pipeline.queuedDraws = &draws;
    }
    // Later strings with the same keys append to this batch, so consecutive strings share one GL
    // draw.
    pipeline.queued.insert(pipeline.queued.end(), vertices, vertices + count);
}

void IssueQueuedTextOf(TextPipeline& pipeline, const GlyphAtlas& atlas)
{
    // Another atlas's queue is left pending.
    if (pipeline.queuedAtlas == &atlas)
        IssueQueuedText(pipeline);
}

void IssueQueuedText(TextPipeline& pipeline)
{
    if (pipeline.queued.empty())
        return;
    // The queue is emptied before any GL call: ForgetApplied below may come
    // back here through the device's deferred work.
    GfxContext* context = pipeline.queuedContext;
    GlyphAtlas& atlas = *pipeline.queuedAtlas;
    const GfxTexture2D* target = pipeline.queuedTarget;
    uint64_t& draws = *pipeline.queuedDraws;
    // Swapping keeps the capacity of both vectors from batch to batch instead of reallocating.
    std::swap(pipeline.issuing, pipeline.queued);
    pipeline.queued.clear();
    pipeline.queuedContext = nullptr;
    pipeline.queuedAtlas = nullptr;
    pipeline.queuedTarget = nullptr;
    pipeline.queuedDraws = nullptr;
    // The queue is now being issued, so the deferred issue registered in QueueTextVertices is
    // withdrawn.
    DeferWork(context->device, nullptr, nullptr);
    // The queue fields are already cleared, so a device that is not live loses only these
    // vertices.
    if (!Live(context->device)) {
        pipeline.issuing.clear();
        return;
    }

    // Whatever the device remembers of GL state is dropped before it is
    // changed. While the context still targets the queue's texture, the
    // text goes through the device's own framebuffer.
    const bool sameTarget = context->renderTarget != nullptr && context->renderTarget->texture == target;
    // The fallback attaches the target texture at mip level 0 to the pipeline's own framebuffer.
    if (!sameTarget || !BindDrawTargets(context)) {
        ForgetAppliedState(context);
        AttachToFramebuffer(pipeline.framebuffer, GL_DRAW_FRAMEBUFFER, target->name, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    // The atlas is uploaded before drawing, so every glyph the queued vertices use is in the
    // texture.
    UploadAtlas(atlas);
    // The viewport covers the whole target and matches the targetSize uniform, so pixel positions
    // map exactly.
    glViewport(0, 0, target->width, target->height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    // Colour uses straight alpha, while alpha accumulates as src + dst x (1 - srcA): a source
    // alpha of 0.5 over a destination alpha of 1 gives 0.5 + 0.5 = 1.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    glUseProgram(pipeline.program);
    glUniform2f(pipeline.targetSizeLocation, static_cast<float>(target->width),
                static_cast<float>(target->height));
    glBindVertexArray(pipeline.vertexArray);
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    const auto count = static_cast<uint32_t>(pipeline.issuing.size());
    // Every stream write is a whole number of vertices and wraps restart at 0, so the byte offset
    // divides exactly into the first vertex index.
    const uint32_t offset =
        Stream(pipeline, pipeline.issuing.data(), count * static_cast<uint32_t>(sizeof(TextVertex)));
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(offset / sizeof(TextVertex)), static_cast<GLsizei>(count));
    pipeline.issuing.clear();
    // Counts once per GL draw in the counter of the wrapper that started the batch.
    ++draws;

    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Unbinding and forgetting the remembered state make the next device draw set all of its state
    // again.
    ForgetAppliedState(context);
}
