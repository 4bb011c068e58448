// The text layer's own GL pipeline: a small GLSL program that draws glyph
// quads from an atlas, each vertex with its colour, a stream of vertices, a
// vertex array and a framebuffer for the context's render target. Quads are
// queued, and the quads of consecutive strings with the same atlas and
// target go out in one draw: when the device is next used (through the
// device's deferred work), or when a string needs another atlas or target,
// or the atlas is about to be emptied. It leaves the device layer's
// remembered state forgotten, so the next device draw sets all of it again.
// One per device, shared by the wrappers made on it; destroyed when the
// last of them is released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GfxContext;
struct GfxDevice;
struct GfxTexture2D;
struct GlyphAtlas;

// One corner of a glyph quad: (x, y) in render-target pixels from the
// top-left corner, y down; (u, v) in atlas pixels; the colour as DrawString
// takes it, 0xAABBGGRR (in memory: red, green, blue, alpha).
struct TextVertex {
    float x, y;
    float u, v;
    uint32_t color;
};

struct TextPipeline {
    uint32_t program = 0;
    int32_t targetSizeLocation = -1;  // uniform vec2: render target width, height
    uint32_t vertexArray = 0;
    uint32_t framebuffer = 0;
    uint32_t vertexBuffer = 0;
    uint32_t streamBytes = 0;   // capacity of vertexBuffer
    uint32_t streamOffset = 0;  // next free byte; the range before it may still be read by queued draws

    // Quads queued and not yet drawn, all for one atlas and target.
    std::vector<TextVertex> queued;
    GfxContext* queuedContext = nullptr;
    GlyphAtlas* queuedAtlas = nullptr;
    const GfxTexture2D* queuedTarget = nullptr;
    uint64_t* queuedDraws = nullptr;  // the wrapper's count of GL draws
    std::vector<TextVertex> issuing;  // the batch being drawn; kept for its capacity
};

// Makes the program (through device's program cache) and the GL objects;
// false (with the driver's diagnostics in diagnostics) when the program does
// not build.
bool CreateTextPipeline(TextPipeline& pipeline, GfxDevice* device, std::string& diagnostics);
void DestroyTextPipeline(TextPipeline& pipeline);

// Queues count vertices (triangles) to be drawn into context's render
// target, blended over it: colour = src x srcAlpha + dst x (1 - srcAlpha),
// alpha = srcAlpha + dst x (1 - srcAlpha), with srcAlpha = alpha x coverage.
// No depth test, no culling. The caller has checked that the device is live
// and a render target is bound, and keeps the glyphs the vertices use in the
// atlas until the queue is issued.
void QueueTextVertices(TextPipeline& pipeline, GfxContext* context, GlyphAtlas& atlas,
                       const TextVertex* vertices, uint32_t count, uint64_t& draws);

// Draws the queued quads now, uploading the atlas first; nothing when the
// queue is empty. Only the GL drawing is skipped when the device is no
// longer current.
void IssueQueuedText(TextPipeline& pipeline);

// Issues the queue when it uses atlas (before the atlas changes or goes).
void IssueQueuedTextOf(TextPipeline& pipeline, const GlyphAtlas& atlas);
