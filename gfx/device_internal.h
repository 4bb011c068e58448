// Internals of the device layer shared by device.cpp (object creation, the
// swap chain, release), device_draw.cpp (binding, buffer maps, draws, clears
// and the applied-state cache) and the text layer's GL program. Private to
// gfx/: nothing outside it includes this. The records here live inside the
// device and its dynamic buffers and are freed with them.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "gfx/device.h"

// A vertex and a pixel shader linked into one GL program, made on first use.
struct LinkedProgram {
    GfxShader* vertexShader = nullptr;
    GfxShader* pixelShader = nullptr;
    GLuint program = 0;            // 0 when linking failed: draws with the pair are skipped
    GLint constantBlockSize = -1;  // bytes the program reads from slot 0; -1 when it reads none
};

// The GL state the last draw left behind, as far as draws set it. Valid
// only while `known`; anything that changes GL state outside PrepareDraw
// clears `known` (ForgetApplied) and the next draw sets every piece again.
struct AppliedState {
    bool known = false;
    GLuint program = 0;
    GLuint arrayBuffer = 0;      // GL_ARRAY_BUFFER binding
    GLuint pointerBuffer = 0;    // buffer the attribute pointers read
    uint32_t pointerStride = 0;  // bytes
    uintptr_t pointerBase = 0;   // bytes: ring copy + bound offset
    std::vector<GfxInputLayout::Attribute> pointerAttributes;
    uint32_t enabledAttributes = 0;  // bit per attribute location
    GLuint elementBuffer = 0;        // index binding of the vertex array
    GLuint uniformBuffer = 0;        // uniform binding 0: buffer, offset, size
    GLintptr uniformOffset = 0;
    GLsizeiptr uniformSize = 0;
    GfxRasterizerDesc rasterizer;
    GfxDepthStencilDesc depth;
    GfxBlendDesc blend;
    float blendFactor[4] = {};
    GfxViewport viewport;
    int32_t targetHeight = 0;  // pixels; the viewport depends on it
};

// A non-indexed draw applied to GL but not yet issued: the next draw with the
// same bound state and constants whose vertices follow its own in the
// vertex buffer's storage is added to it.
struct PendingDraw {
    bool active = false;
    GLenum mode = GL_TRIANGLES;
    GLint first = 0;               // first vertex, counted from the attribute pointers' base
    GLsizei count = 0;             // vertices of all the draws merged so far
    uintptr_t nextVertexByte = 0;  // storage byte where a draw merged next must begin
    GLintptr uniformOffset = 0;    // constant region the draws read
    GfxContext bound;              // the bindings it was drawn with (refCount and device unused)
};

// A fence of the device: passed once the GPU has finished the work issued
// before it was made. Serials count up from 1 in the order fences are made.
struct DeviceFence {
    uint64_t serial = 0;
    GLsync sync = nullptr;
};

struct GfxDeviceCache {
    GLuint drawFramebuffer = 0;   // carries the bound render target and depth view
    GLuint clearFramebuffer = 0;  // carries the one view a clear addresses
    GLuint readFramebuffer = 0;   // carries the back buffer for present and read-back
    GLuint vertexArray = 0;
    GLuint attachedColor = 0, attachedDepth = 0;  // textures on drawFramebuffer
    bool drawFramebufferComplete = false;         // for the attachments above
    uint32_t uniformAlignment = 256;              // constant regions start at multiples of this
    bool persistentMaps = false;                  // dynamic storage can stay mapped (buffer storage)
    int swapInterval = -2;                        // last interval given to the platform
    AppliedState applied;
    std::vector<LinkedProgram> programs;
    PendingDraw pending;
    bool mergeDraws = true;    // hold draws back to merge them; off issues each at once
    uint64_t issuedDraws = 0;  // GL draw calls made, merged draws counting once
    void (*deferredIssue)(void*) = nullptr;  // see DeferWork
    void* deferredData = nullptr;
    std::deque<DeviceFence> fences;  // made and not known to have passed, oldest first
    uint64_t nextFenceSerial = 1;    // serial of the next fence made
    uint64_t passedFenceSerial = 0;  // every fence up to this serial has passed
    bool fenceWanted = false;        // a ring segment asked for nextFenceSerial
};

// The GL storage of a dynamic buffer is a ring of regions. Each MapDiscard
// hands out a region of the buffer's whole size unsynchronized, starting
// where the bytes that draws read from the previous region end, so the
// driver neither waits for nor flushes the draws still reading earlier
// regions (Mesa's software rasterizer would otherwise render its queued
// scene at every map), and the vertices of consecutive small draws lie one
// after another, ready to be drawn together. Draws read the region handed
// out last. The ring is cut into segments: leaving a segment asks for a
// fence after the work issued so far (made at the next present, or when
// the segment is entered again before that), entering a segment waits for
// the fence it asked for a lap earlier, so no region is rewritten while a
// draw may still read it. The storage is made once and never re-created.
//
// Constant and index buffers are written through a copy in memory: Unmap
// compares it with what the region holds and moves to a new region only
// when the bytes differ, so draws with byte-identical constants read the
// same region, and an indexed draw can tell which vertices it reads.
struct GfxBufferRing {
    uint32_t storageBytes = 0;
    uint32_t segmentBytes = 0;             // storageBytes is a whole number of segments
    uint32_t alignment = 4;                // region starts are multiples of this
    uint32_t start = 0;                    // byte offset of the region holding the buffer's contents
    uint32_t readBytes = 0;                // bytes of that region draws have read, from its start
    std::vector<uint64_t> segmentFences;   // per segment: fence serial to pass before reuse; 0 none
    uint8_t* persistent = nullptr;         // the whole storage, mapped for good; null where maps are per region
    std::vector<uint8_t> staging;          // constant and index buffers: what the caller writes
    std::vector<uint8_t> held;             // constant and index buffers: what the region holds
    bool holds = false;                    // held is valid
};

// True when device is the device whose GL context is current; only then may
// it or its objects touch GL.
bool Live(const GfxDevice* device);

// Issues the draw held back for merging, if any. Call before anything that
// changes GL state, reads or presents the target, deletes a GL object or
// sets a fence. A null device is ignored.
void FlushPendingDraw(GfxDevice* device);

// Holds back work of another part of gfx/ drawing into the device's targets
// (the text layer's queued glyph quads): issue(data) runs once, before the
// device next touches GL state, draws, clears, reads back or presents (from
// FlushPendingDraw). The work must have been queued after everything the
// device holds, so it goes out in its place in the order of the calls. A
// null issue cancels what was deferred. One piece per device.
void DeferWork(GfxDevice* device, void (*issue)(void*), void* data);

// Issues the held draw, then makes the next draw set every piece of GL state
// again. Call before any GL state change made outside PrepareDraw. A null
// device is ignored.
void ForgetApplied(GfxDevice* device);

// Issues what is held, forgets the applied state and binds the framebuffer
// the device draws through, with the context's render target and depth view
// attached. GL calls of another part that draw into the same target through
// it spare the driver a change of framebuffer (a flush of everything queued
// in Mesa's software rasterizer). False when it is not complete.
bool BindDrawTargets(GfxContext* context);

// Byte offset in its storage of the region a draw of buffer reads; 0 for
// buffers without regions.
uintptr_t RingOffset(const GfxBuffer* buffer);
// Records that a draw read the first bytes of the buffer's current region
// (clamped to the buffer's size). Buffers without regions are ignored.
void NoteRead(GfxBuffer* buffer, uint64_t bytes);
// The smallest and largest of count (at least 1) 32-bit indices from
// firstByte of what an index buffer written through a copy in memory holds;
// false when the buffer keeps no such copy or the range passes its end.
bool StagedIndexRange(const GfxBuffer* buffer, uint64_t firstByte, uint32_t count, uint32_t& smallest,
                      uint32_t& largest);
// Present calls this right after the swap, when the driver has just ended
// its batch of work: a fence a ring asked for costs nothing extra there.
void FenceAfterPresent(GfxDevice* device);
// After glFinish: every fence has passed, also those not made yet.
void NoteGpuIdle(GfxDevice* device);
// Frees the device's fences (device destruction).
void DeleteDeviceFences(GfxDevice* device);

// Bytes of one element of format; 0 for GfxFormat::Unknown.
uint32_t FormatBytes(GfxFormat format);

// Compiles GLSL source for a GL shader stage; 0, with the driver's log
// appended to diagnostics, when the driver refuses it.
GLuint CompileGlslStage(GLenum stage, const char* source, std::string& diagnostics);
// Links the shaders attached to program; false, with the driver's log
// appended to diagnostics, when linking fails (the program is kept).
bool LinkGlslProgram(GLuint program, std::string& diagnostics);

// Binds framebuffer to target and attaches the two textures (0 detaches).
void AttachToFramebuffer(GLuint framebuffer, GLenum target, GLuint colorTexture, GLuint depthTexture);
