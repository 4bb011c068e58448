// The device layer: our own records and functions for the GPU operations the
// program uses (device and swap chain, textures, views, pipeline states,
// buffers, shaders, input layouts, binding, drawing, clearing, presenting),
// carried out with OpenGL 3.3 core. Callers own one reference to each object
// they receive and drop it with Release; every object lives until then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlatformWindow;
struct PlatformGLContext;

struct GfxDevice;
struct GfxContext;

enum class GfxFormat : uint32_t {
    Unknown = 0,
    R8G8B8A8Unorm,      // colour targets
    D32Float,           // depth targets
    R32Uint,            // indices
    R32G32B32Float,     // vertex position
    R32G32B32A32Float,  // vertex colour
};

// ---------------------------------------------------------------- objects

struct GfxTexture2D {
    GfxDevice* device = nullptr;
    uint32_t name = 0;  // GL texture
    int32_t width = 0, height = 0;
    GfxFormat format = GfxFormat::Unknown;
    uint32_t sampleCount = 1;  // samples a pixel; above 1 a GL multisample texture
    int32_t refCount = 1;
};

struct GfxRenderTargetView {
    GfxDevice* device = nullptr;
    GfxTexture2D* texture = nullptr;  // one reference held by the view
    int32_t refCount = 1;
};

struct GfxDepthStencilView {
    GfxDevice* device = nullptr;
    GfxTexture2D* texture = nullptr;  // one reference held by the view
    int32_t refCount = 1;
};

enum class GfxBindKind : uint32_t { VertexBuffer, IndexBuffer, ConstantBuffer };
enum class GfxUsage : uint32_t { Default, Dynamic };

struct GfxBufferDesc {
    uint32_t byteWidth = 0;
    GfxUsage usage = GfxUsage::Dynamic;
    GfxBindKind bindKind = GfxBindKind::VertexBuffer;
    bool cpuWrite = true;  // dynamic buffers are written through MapDiscard
};

struct GfxBufferRing;  // the copies behind a dynamic buffer (device_internal.h)

struct GfxBuffer {
    GfxDevice* device = nullptr;
    uint32_t name = 0;  // GL buffer
    GfxBufferDesc desc;
    bool mapped = false;            // between MapDiscard and Unmap
    GfxBufferRing* ring = nullptr;  // dynamic buffers: owned, freed with the buffer
    int32_t refCount = 1;
};

struct GfxTextureDesc {
    int32_t width = 0, height = 0;  // pixels, 1..the driver's largest texture
    uint32_t mipLevels = 1;
    uint32_t arraySize = 1;
    GfxFormat format = GfxFormat::Unknown;
    // 1..GfxDevice::maxSampleCount. The driver may give a few more samples
    // than asked (a count it has no buffers for is rounded up); the texture
    // says how many it got. A render target and its depth view need the
    // same count.
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;  // 0 only
};

enum class GfxComparison : uint32_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};

struct GfxDepthStencilDesc {
    bool depthEnable = true;
    bool depthWriteAll = true;  // write mask "all"; false writes no depth
    GfxComparison depthFunc = GfxComparison::Less;
    bool stencilEnable = false;  // stencil is not offered: true is refused
};

struct GfxDepthStencilState {
    GfxDevice* device = nullptr;
    GfxDepthStencilDesc desc;
    int32_t refCount = 1;
};

enum class GfxFillMode : uint32_t { Solid, Wireframe };
enum class GfxCullMode : uint32_t { None, Front, Back };

// The default values are the rasterizer behaviour in force when no state is
// bound: solid, back faces culled, clockwise fronts, depth clip on.
struct GfxRasterizerDesc {
    GfxFillMode fillMode = GfxFillMode::Solid;
    GfxCullMode cullMode = GfxCullMode::Back;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

struct GfxRasterizerState {
    GfxDevice* device = nullptr;
    GfxRasterizerDesc desc;
    int32_t refCount = 1;
};

enum class GfxBlendFactor : uint32_t {
    Zero,
    One,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    SrcColor,
    InvSrcColor
};
enum class GfxBlendOp : uint32_t { Add, Subtract, ReverseSubtract, Min, Max };

// Render target 0 only; the defaults are blending off with write mask all.
struct GfxBlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    bool blendEnable = false;
    GfxBlendFactor srcBlend = GfxBlendFactor::One;
    GfxBlendFactor destBlend = GfxBlendFactor::Zero;
    GfxBlendOp blendOp = GfxBlendOp::Add;
    GfxBlendFactor srcBlendAlpha = GfxBlendFactor::One;
    GfxBlendFactor destBlendAlpha = GfxBlendFactor::Zero;
    GfxBlendOp blendOpAlpha = GfxBlendOp::Add;
    uint8_t writeMask = 0x0F;  // bit 0 red .. bit 3 alpha
};

struct GfxBlendState {
    GfxDevice* device = nullptr;
    GfxBlendDesc desc;
    int32_t refCount = 1;
};

enum class GfxShaderStage : uint32_t { Vertex, Pixel, Geometry, Hull, Domain, Compute };

// One input of a vertex shader as its source declares it.
struct GfxShaderInput {
    std::string semantic;  // upper case, without the index: "POSITION"
    uint32_t semanticIndex = 0;
    uint32_t location = 0;  // attribute location in the generated program
};

// Compiled shader code (made above the device, gfx/shaders.h): SPIR-V of
// one entry point, the vertex inputs it reads (empty for other stages) and
// the GLSL 330 core the device hands the driver, naming its interface as
// below. glsl keeps the source's depth range 0..1, for a device with clip
// control; glslWithoutClipControl remaps it to -1..1 for one without (the
// same text for a pixel shader).
struct GfxShaderCode {
    GfxShaderStage stage = GfxShaderStage::Vertex;
    std::vector<uint32_t> spirv;
    std::vector<GfxShaderInput> inputs;
    std::string glsl;
    std::string glslWithoutClipControl;
};

// The names the device binds a program's interface by, which GLSL handed to
// it uses: vertex inputs "in_loc<location>", the pixel output of target n
// "out_target<n>", the constant buffer of slot n the block
// "ConstantSlot<n>" read through the instance "constantSlot<n>", and in
// the device's own multi-draw variants the array of per-draw copies
// "ConstantBatch<n>".
std::string VertexInputName(uint32_t location);
std::string PixelOutputName(uint32_t target);
std::string ConstantBlockName(uint32_t slot);
std::string ConstantInstanceName(uint32_t slot);
std::string ConstantBatchName(uint32_t slot);

struct GfxShader {
    GfxDevice* device = nullptr;
    GfxShaderStage stage = GfxShaderStage::Vertex;
    uint32_t name = 0;  // GL shader object
    std::string glsl;   // source handed to the driver
    int32_t refCount = 1;
};

// One vertex element: semantic, format, byte offset in the vertex (the
// sentinel GfxAppendAligned places it right after the previous element), and
// input slot 0 with per-vertex data (nothing else is offered).
constexpr uint32_t GfxAppendAligned = 0xFFFFFFFFu;
struct GfxInputElement {
    const char* semantic = "";
    uint32_t semanticIndex = 0;
    GfxFormat format = GfxFormat::Unknown;
    uint32_t inputSlot = 0;
    uint32_t byteOffset = GfxAppendAligned;
};

struct GfxInputLayout {
    GfxDevice* device = nullptr;
    struct Attribute {
        uint32_t location = 0;  // shader input location
        GfxFormat format = GfxFormat::Unknown;
        uint32_t byteOffset = 0;
    };
    std::vector<Attribute> attributes;  // only the elements the shader reads
    int32_t refCount = 1;
};

struct GfxSwapChainDesc {
    int32_t width = 0, height = 0;  // back buffer, pixels
    uint32_t refreshNumerator = 0, refreshDenominator = 0;
    GfxFormat format = GfxFormat::R8G8B8A8Unorm;
    // Samples a back-buffer pixel, 1 or more: a count above the driver's
    // largest is lowered to it, and the made chain's desc holds the count
    // the back buffer got. Quality 0 only.
    uint32_t sampleCount = 1, sampleQuality = 0;
    uint32_t bufferCount = 1;  // 1..3
    PlatformWindow* outputWindow = nullptr;
    bool windowed = true;  // false: exclusive full screen
    bool allowModeSwitch = true;
};

struct GfxSwapChain {
    GfxDevice* device = nullptr;
    GfxSwapChainDesc desc;
    GfxTexture2D* backBuffer = nullptr;  // buffer 0, one reference held here
    // A multisampled back buffer is resolved into this one-sample texture
    // (owned here) through resolveFramebuffer before present and read-back;
    // both are empty for a one-sample back buffer.
    GfxTexture2D* resolvedBuffer = nullptr;
    uint32_t resolveFramebuffer = 0;  // GL framebuffer
    bool fullscreen = false;
    int32_t refCount = 1;
};

enum class GfxTopology : uint32_t { Undefined, LineList, TriangleList };

// Top-left origin, y down, like every other pixel position of the program.
struct GfxViewport {
    float topLeftX = 0.0f, topLeftY = 0.0f;
    float width = 0.0f, height = 0.0f;
    float minDepth = 0.0f, maxDepth = 1.0f;
};

// The immediate context: everything bound, applied to GL at draw and clear
// time so that binding order never matters. Releasing an object clears its
// bindings here, so a pointer in this record is always alive.
struct GfxContext {
    GfxDevice* device = nullptr;
    GfxBuffer* vertexBuffer = nullptr;  // input slot 0
    uint32_t vertexStride = 0;          // bytes
    uint32_t vertexOffset = 0;          // bytes
    GfxBuffer* indexBuffer = nullptr;
    GfxFormat indexFormat = GfxFormat::R32Uint;
    uint32_t indexOffset = 0;             // bytes
    GfxBuffer* constantBuffer = nullptr;  // vertex stage slot 0
    GfxInputLayout* inputLayout = nullptr;
    GfxShader* vertexShader = nullptr;
    GfxShader* pixelShader = nullptr;
    GfxTopology topology = GfxTopology::Undefined;
    GfxDepthStencilState* depthStencilState = nullptr;  // null: depth test on, less
    uint32_t stencilRef = 0;
    GfxBlendState* blendState = nullptr;  // null: blending off
    float blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t sampleMask = 0xFFFFFFFFu;
    GfxRasterizerState* rasterizerState = nullptr;  // null: GfxRasterizerDesc{}
    GfxRenderTargetView* renderTarget = nullptr;
    GfxDepthStencilView* depthStencil = nullptr;
    GfxViewport viewport;
    int32_t refCount = 1;
};

struct GfxDeviceCache;  // GL objects the device keeps for itself (device_internal.h)

struct GfxDevice {
    PlatformWindow* window = nullptr;  // the window the GL context draws to
    PlatformGLContext* glContext = nullptr;
    GfxContext* immediateContext = nullptr;  // not counted in refCount
    int32_t maxTextureSize = 0;              // GL_MAX_TEXTURE_SIZE, pixels
    // The most samples a colour target and a depth texture can both have
    // (GL_MAX_SAMPLES and the multisample texture limits); 1 without any.
    int32_t maxSampleCount = 1;
    // glClipControl gives depth 0..1 and an upper-left origin: every render
    // target then holds its top row first, as uploaded textures do, and the
    // back buffer reaches a window in the window system's row order by a
    // plain copy (a copy the driver makes without compiling a shader).
    bool clipControl = false;
    GfxDeviceCache* cache = nullptr;
    int32_t refCount = 1;  // one per caller reference and child object
};

// What a device keeps for later runs, held by its owner above the device:
// the driver's binaries of linked programs (kind "program") and notes of
// the sources the driver has compiled (kind "compiled"). The keys are the
// device's own (the driver's identity and the sources); Find is false when
// nothing is kept. A binary found may still be refused by the driver, and
// the device then links from the sources and keeps the new one.
class GfxProgramStore {
public:
    virtual ~GfxProgramStore() = default;
    virtual bool Find(const char* kind, const std::string& key, std::string& bytes) = 0;
    virtual void Keep(const char* kind, const std::string& key, const std::string& bytes) = 0;
};

// ---------------------------------------------------------------- creation

// Takes the GL context kept by KeepGLContextForDevice, moved to
// desc.outputWindow, or makes one there (the device and the immediate
// context), and the swap chain with its back buffer. Fails with nothing
// created for a null window, a context the platform refuses or a back buffer
// the driver cannot hold.
int32_t CreateDeviceAndSwapChain(const GfxSwapChainDesc& desc, GfxDevice** device, GfxContext** context,
                                 GfxSwapChain** swapChain);
// The largest side of a texture, and so of a back buffer, that the driver of
// the last device created allows, pixels; 0 before any device was created.
int32_t LargestTextureSide();
// The store the device's programs are kept in from now on (not owned; null,
// the default, keeps nothing: every program is linked from its sources).
void UseProgramStore(GfxDevice* device, GfxProgramStore* store);

int32_t CreateTexture2D(GfxDevice* device, const GfxTextureDesc& desc, GfxTexture2D** texture);
int32_t CreateRenderTargetView(GfxDevice* device, GfxTexture2D* texture, GfxRenderTargetView** view);
int32_t CreateDepthStencilView(GfxDevice* device, GfxTexture2D* texture, GfxDepthStencilView** view);
int32_t CreateDepthStencilState(GfxDevice* device, const GfxDepthStencilDesc& desc,
                                GfxDepthStencilState** state);
int32_t CreateRasterizerState(GfxDevice* device, const GfxRasterizerDesc& desc, GfxRasterizerState** state);
int32_t CreateBlendState(GfxDevice* device, const GfxBlendDesc& desc, GfxBlendState** state);
int32_t CreateBuffer(GfxDevice* device, const GfxBufferDesc& desc, GfxBuffer** buffer);
// The same, filled at creation with desc.byteWidth bytes from initialData:
// only a Default buffer (which the CPU never writes) takes initial data;
// with null its contents are undefined.
int32_t CreateBuffer(GfxDevice* device, const GfxBufferDesc& desc, const void* initialData,
                     GfxBuffer** buffer);

// Compiles the code's GLSL for this device (by its clip control) in the
// driver; the driver's refusal goes to standard error. A source this driver
// compiled on an earlier run (a note in the device's program store) is
// compiled only when a program that needs it is linked from sources, so
// the refusal would show then. Code without GLSL is E_INVALIDARG_RESULT.
int32_t CreateVertexShader(GfxDevice* device, const GfxShaderCode& code, GfxShader** shader);
int32_t CreatePixelShader(GfxDevice* device, const GfxShaderCode& code, GfxShader** shader);

// Fails with E_INVALIDARG_RESULT when the vertex shader reads an input that
// no element provides, or an element is malformed.
int32_t CreateInputLayout(GfxDevice* device, const GfxInputElement* elements, uint32_t count,
                          const GfxShaderCode& vertexCode, GfxInputLayout** layout);

// ---------------------------------------------------------------- swap chain

// Buffer 0 of the swap chain with one more reference for the caller.
int32_t GetSwapChainBuffer(GfxSwapChain* swapChain, uint32_t index, GfxTexture2D** texture);

// Shows the back buffer: blits it scaled to the window's drawable size
// (resolving a multisampled one first) and swaps. A sync interval above 0
// waits for the vertical blank; doNotWait never blocks beyond the swap
// itself.
int32_t Present(GfxSwapChain* swapChain, uint32_t syncInterval, bool doNotWait);
int32_t SetFullscreenState(GfxSwapChain* swapChain, bool fullscreen);

// The back buffer as RGBA8, top row first, width * height * 4 bytes; a
// multisampled one is resolved (its samples averaged) as present shows it.
int32_t ReadBackBuffer(GfxSwapChain* swapChain, std::vector<uint8_t>& rgba, int32_t& width, int32_t& height);

// ---------------------------------------------------------------- binding

void SetRenderTargets(GfxContext* context, GfxRenderTargetView* target, GfxDepthStencilView* depth);
void SetViewport(GfxContext* context, const GfxViewport& viewport);
void SetDepthStencilState(GfxContext* context, GfxDepthStencilState* state, uint32_t stencilRef);
void SetRasterizerState(GfxContext* context, GfxRasterizerState* state);
// blendFactor may be null (all ones).
void SetBlendState(GfxContext* context, GfxBlendState* state, const float* blendFactor, uint32_t sampleMask);
// Only slot 0 exists; other slots are a programming error.
void SetVertexBuffer(GfxContext* context, uint32_t slot, GfxBuffer* buffer, uint32_t stride, uint32_t offset);
void SetIndexBuffer(GfxContext* context, GfxBuffer* buffer, GfxFormat format, uint32_t offset);
void SetConstantBuffer(GfxContext* context, uint32_t slot, GfxBuffer* buffer);
void SetInputLayout(GfxContext* context, GfxInputLayout* layout);
void SetTopology(GfxContext* context, GfxTopology topology);
// A null shader empties the stage. Only vertex and pixel shaders can be
// created, so the other stages only ever take null.
void SetShader(GfxContext* context, GfxShaderStage stage, GfxShader* shader);

// ---------------------------------------------------------------- data and drawing

// Pointer to the whole buffer, old contents dropped; fails for a buffer
// without CPU write access or one already mapped. The contents reach the
// draws at Unmap.
int32_t MapDiscard(GfxContext* context, GfxBuffer* buffer, void** data);
void Unmap(GfxContext* context, GfxBuffer* buffer);

// A draw whose bound state is incomplete (no program, no layout, no vertex
// buffer, a mapped buffer, reads past the end of a buffer) is skipped.
void Draw(GfxContext* context, uint32_t vertexCount, uint32_t startVertex);
void DrawIndexed(GfxContext* context, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);

void ClearRenderTarget(GfxContext* context, GfxRenderTargetView* target, const float rgba[4]);
// Depth only; stencil is not offered.
void ClearDepth(GfxContext* context, GfxDepthStencilView* view, float depth);

// Waits until the GPU has finished every queued command (tests, soak runs).
void FinishGpuWork(GfxContext* context);

// Draw merging, on by default: a draw is held back, and the next draws with
// the same bindings (all indexed or all not) are added to it and go out in
// one GL call. Draws whose constants differ each keep their own copy of
// them where the driver can give every draw of a call its own constants
// (otherwise a change of constants issues what is held); non-indexed draws
// with the same constants whose vertices follow one another in the vertex
// buffer's storage (consecutive maps of a dynamic buffer hand out
// consecutive regions) become one. Anything else (a draw that differs, a
// clear, a present, a read-back, ForgetAppliedState, a release) issues the
// held draws first, so the picture is the same either way. Off issues
// every draw at once.
void SetDrawMerging(GfxDevice* device, bool enabled);
// GL draw calls the device has made since it was created; merged draws count once.
uint64_t IssuedDrawCalls(const GfxDevice* device);

// The layer remembers the GL state it last applied and skips calls that
// would not change it. Code that issues GL calls of its own on the device's
// context calls this before them (it issues a held draw) and afterwards (so
// the next draw sets every piece again).
void ForgetAppliedState(GfxContext* context);

// ---------------------------------------------------------------- release

// Each drops one reference and returns the references left; at zero the
// object is freed and unbound from the immediate context. The device and
// its GL context go when the last object made on it is gone.
int32_t Release(GfxDevice* device);
int32_t Release(GfxContext* context);
int32_t Release(GfxSwapChain* swapChain);
int32_t Release(GfxTexture2D* texture);
int32_t Release(GfxRenderTargetView* view);
int32_t Release(GfxDepthStencilView* view);
int32_t Release(GfxDepthStencilState* state);
int32_t Release(GfxRasterizerState* state);
int32_t Release(GfxBlendState* state);
int32_t Release(GfxBuffer* buffer);
int32_t Release(GfxShader* shader);
int32_t Release(GfxInputLayout* layout);

// ---------------------------------------------------------------- adapter

struct GfxAdapterFacts {
    std::string description;            // the driver's renderer string
    uint64_t dedicatedVideoMemory = 0;  // bytes; 0 where the driver cannot tell
};

// Facts of the adapter behind the GL context current on this thread; false
// when there is no context or the driver names no renderer.
bool QueryCurrentAdapter(GfxAdapterFacts& facts);

// The device whose GL context is current, or null. Device objects only touch
// GL while their device is the current one.
GfxDevice* CurrentDevice();

// Hands a GL context (made on any window of the game, nothing of its own
// bound) to the next CreateDeviceAndSwapChain, which moves it to its window
// instead of starting another: the adapter question's context becomes the
// device's. The layer owns it from here; Drop destroys one not yet taken.
void KeepGLContextForDevice(PlatformGLContext* context);
void DropKeptGLContext();

// Where the driver offers buffer storage (GL 4.4), a dynamic buffer's
// storage stays mapped for good and a map costs no GL call; otherwise each
// map maps its region. Allowed by default; tests turn it off to run the
// other path. Applies to devices created afterwards.
void AllowPersistentMaps(bool allowed);
// Where the driver can tell a draw its index in a multi-draw call
// (GL_ARB_shader_draw_parameters), draws with different constants are
// merged. Allowed by default; tests turn it off to run the path for
// drivers without it. Applies to devices created afterwards.
void AllowMultiDrawVariants(bool allowed);
// Where the driver has clip control (GL 4.5), depth runs 0..1 and rows top
// first, as the shaders are written; otherwise the device remaps depth in
// the vertex stage and flips rows itself. Allowed by default; tests turn it
// off to run the other path. Applies to devices created afterwards.
void AllowClipControl(bool allowed);
