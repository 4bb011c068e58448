// Internals of the device layer shared by device.cpp (object creation, the
// swap chain, release), device_program.cpp (shaders and programs),
// device_draw.cpp (binding, buffer maps, draws, clears and the
// applied-state cache) and the text layer's GL program. Private to
// gfx/: nothing outside it includes this. The records here live inside the
// device and its dynamic buffers and are freed with them.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gfx/device.h"

// Whether a program's multi-draw variant exists; it is made on first need.
enum class MultiDrawVariant : uint8_t { Untried, Ready, Unavailable };

// A vertex and a pixel shader linked into one GL program, made on first use,
// and its multi-draw variant: the same program with a vertex shader that
// reads the constants of slot 0 per draw of a multi-draw call, from an
// array of copies (MakeMultiDrawVariant).
struct LinkedProgram {
    GfxShader* vertexShader = nullptr;
    GfxShader* pixelShader = nullptr;
    GLuint program = 0;               // 0 when linking failed: draws with the pair are skipped
    GLint constantBlockSize = -1;     // bytes the program reads from slot 0; -1 when it reads none
    bool pixelReadsConstants = false;  // the pixel shader reads slot 0 too: no variant
    MultiDrawVariant multiDraw = MultiDrawVariant::Untried;
    GLuint multiDrawProgram = 0;    // the variant, while multiDraw is Ready
    uint32_t multiDrawEntries = 0;  // draws the variant's array holds
    uint32_t constantStride = 0;    // bytes from one draw's constants to the next in the array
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
    bool multisample = true;  // GL_MULTISAMPLE
    GfxDepthStencilDesc depth;
    GfxBlendDesc blend;
    float blendFactor[4] = {};
    GfxViewport viewport;
    int32_t targetHeight = 0;  // pixels; the viewport depends on it
};

// Draws applied to GL but not yet issued: consecutive draws with the same
// bindings, all indexed or all not, go out as one GL call. Each entry is
// one draw of a multi-draw call (a non-indexed draw whose vertices follow
// the previous entry's in storage and whose constants are the same is
// added to that entry). Entries all read the bound constants, or, when
// their constants differ, each reads its own copy through the program's
// multi-draw variant. Vertex positions are counted from the attribute
// pointers the first draw set.
struct PendingBatch {
    bool active = false;
    bool indexed = false;
    GLenum mode = GL_TRIANGLES;
    size_t programIndex = 0;   // the program in GfxDeviceCache::programs
    uintptr_t pointerBase = 0;  // storage byte where the attribute pointers start
    std::vector<GLint> firsts;               // non-indexed: first vertex of each entry
    std::vector<GLsizei> counts;             // vertices or indices of each entry
    std::vector<const void*> indexOffsets;   // indexed: each entry's first index, bytes into the index buffer
    std::vector<GLint> baseVertices;         // indexed: each entry's base vertex
    uint64_t constantsVersion = 0;           // contents of the constant buffer the last entry read
    bool constantsDiffer = false;            // an entry reads other constants than the first
    bool copiesConstants = false;            // `constants` holds every entry's copy
    std::vector<uint8_t> constants;          // constantStride bytes per entry: what each reads
    GfxContext bound;  // the bindings the draws were made with (refCount and device unused)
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
    PendingBatch pending;
    bool mergeDraws = true;    // hold draws back to merge them; off issues each at once
    uint64_t issuedDraws = 0;  // GL draw calls made, merged draws counting once
    void (*deferredIssue)(void*) = nullptr;  // see DeferWork
    void* deferredData = nullptr;
    std::deque<DeviceFence> fences;  // made and not known to have passed, oldest first
    uint64_t nextFenceSerial = 1;    // serial of the next fence made
    uint64_t passedFenceSerial = 0;  // every fence up to this serial has passed
    bool fenceWanted = false;        // a ring segment asked for nextFenceSerial
    bool multiDrawVariants = false;  // the driver can give each draw of a call its own constants
    GLint maxUniformBlockBytes = 0;  // GL_MAX_UNIFORM_BLOCK_SIZE
    bool programBinaries = false;    // the driver hands out linked programs to keep
    GfxProgramStore* programStore = nullptr;  // where they are kept (UseProgramStore); not owned
    GfxBuffer* constantStream = nullptr;  // per-draw constants of multi-draw calls; made on first use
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
    uint64_t version = 0;                  // counts the contents moved to a new region
};

// True when device is the device whose GL context is current; only then may
// it or its objects touch GL.
bool Live(const GfxDevice* device);

// Issues the draws held back for merging, if any. Call before anything that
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

// A draw as Draw and DrawIndexed are asked for it.
struct DrawRequest {
    bool indexed = false;
    uint32_t count = 0;      // vertices or indices
    uint32_t start = 0;      // first vertex or first index
    int32_t baseVertex = 0;  // indexed draws
};

// True when a and b bind the same objects and values for a draw.
bool SameBindings(const GfxContext& a, const GfxContext& b);

// Adds the draw to the held batch when it can go out in the same GL call:
// merging is on, the bindings are the batch's, the draw's ranges are
// valid, its vertices can be counted from the batch's attribute pointers
// and its constants are the batch's or can be copied. Notes what it reads.
bool AppendToBatch(GfxContext* context, const DrawRequest& request);
// Holds the draw back as a new batch. The caller has issued what was held,
// applied the draw's state (PrepareDraw) and checked its ranges.
void StartBatch(GfxContext* context, GLenum mode, size_t programIndex, const DrawRequest& request);
// The reads a draw makes, as far as its ranges are valid: false when it
// would read outside its buffers and must be skipped. vertexBytes is how
// much of the vertex buffer's region it reads (the whole region where the
// indices are not known).
bool CheckDrawRanges(const GfxContext* context, const DrawRequest& request, uint64_t& vertexBytes);
// Notes the buffer reads of a draw whose ranges were checked.
void NoteDrawReads(GfxContext* context, const DrawRequest& request, uint64_t vertexBytes);

// A region of a buffer the device keeps for itself (not counted in the
// device's references), mapped for writing: returns the pointer and the
// region's offset in storage; null when the map failed. UnmapStream says
// how many bytes draws will read from it.
void* MapStream(GfxDevice* device, GfxBuffer* stream, uint32_t& offset);
void UnmapStream(GfxBuffer* stream, uint32_t bytesRead);
// Such a buffer of the given size with regions starting at multiples of
// alignment; null when the driver refuses it. DestroyStream frees it (and
// its GL buffer when the device is live).
GfxBuffer* CreateStream(GfxDevice* device, uint32_t bytes, uint32_t alignment);
void DestroyStream(GfxBuffer* stream, bool live);

// One more reference to a live device, for an object made on it.
void AddRef(GfxDevice* device);

// Bytes of one element of format; 0 for GfxFormat::Unknown.
uint32_t FormatBytes(GfxFormat format);

// Compiles GLSL source for a GL shader stage; 0, with the driver's log
// appended to diagnostics, when the driver refuses it.
GLuint CompileGlslStage(GLenum stage, const char* source, std::string& diagnostics);
// Links the shaders attached to program; false, with the driver's log
// appended to diagnostics, when linking fails (the program is kept).
bool LinkGlslProgram(GLuint program, std::string& diagnostics);
// LinkGlslProgram for a program of the two stages' sources, through the
// driver's program binaries kept in the device's program store where the
// driver offers them: a binary the driver takes is used, anything else (none
// kept, refused, damaged) links from the sources and keeps the new binary.
// attach puts the compiled stages on the program; it runs only for a link
// from the sources, and false from it (a stage refused, already reported)
// fails the link.
bool LinkGlslProgramCached(GfxDevice* device, GLuint program, const std::string& vertexGlsl,
                           const std::string& pixelGlsl, const std::function<bool()>& attach,
                           std::string& diagnostics);
// Compiles the shader's GL object if that was left for a program that
// needs it (CreateShaderObject skips sources the driver compiled on an
// earlier run); false, with the driver's refusal on standard error, when
// the driver refuses it now.
bool CompileShaderObject(GfxShader* shader);

// A variant of a vertex shader's GLSL for multi-draw calls: each draw
// reads its own copy of the constants of slot 0, entry gl_DrawIDARB
// (GL_ARB_shader_draw_parameters) of an array of `entries` copies, laid out
// as std140 blocks one after another, in the block ConstantBatchName(0).
// False when the source has no such block or a shape this rewrite does not
// know.
bool MakeMultiDrawVariant(const std::string& glsl, uint32_t entries, std::string& variant);

// Binds framebuffer to target and attaches the two textures (0 detaches).
void AttachToFramebuffer(GLuint framebuffer, GLenum target, GLuint colorTexture, GLuint depthTexture);
