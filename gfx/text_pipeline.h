// The text layer's own GL pipeline: a small GLSL program that draws glyph
// quads from an atlas in one colour, a stream of vertices, a vertex array and
// a framebuffer for the context's render target. It leaves the device
// layer's remembered state forgotten, so the next device draw sets all of it
// again. One per device, shared by the wrappers made on it; destroyed when
// the last of them is released.
#pragma once

#include <cstdint>
#include <string>

struct GfxContext;
struct GlyphAtlas;

// One corner of a glyph quad: (x, y) in render-target pixels from the
// top-left corner, y down; (u, v) in atlas pixels.
struct TextVertex {
    float x, y;
    float u, v;
};

struct TextPipeline {
    uint32_t program = 0;
    int32_t targetSizeLocation = -1;  // uniform vec2: render target width, height
    int32_t colorLocation = -1;       // uniform vec4: straight r, g, b, a
    uint32_t vertexArray = 0;
    uint32_t framebuffer = 0;
    uint32_t vertexBuffer = 0;
    uint32_t streamBytes = 0;   // capacity of vertexBuffer
    uint32_t streamOffset = 0;  // next free byte; the range before it may still be read by queued draws
};

// Compiles the program and makes the GL objects; false (with the driver's
// diagnostics in diagnostics) when the program does not build.
bool CreateTextPipeline(TextPipeline& pipeline, std::string& diagnostics);
void DestroyTextPipeline(TextPipeline& pipeline);

// Draws count vertices (triangles) into context's render target, blended
// over it: colour = src x srcAlpha + dst x (1 - srcAlpha), alpha = srcAlpha
// + dst x (1 - srcAlpha), with srcAlpha = alpha x coverage. No depth test,
// no culling. Uploads the atlas first. The caller has checked that the
// device is live and a render target is bound.
void DrawTextVertices(TextPipeline& pipeline, GfxContext* context, GlyphAtlas& atlas,
                      const TextVertex* vertices, uint32_t count, const float rgba[4]);
