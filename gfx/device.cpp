// The device layer over OpenGL 3.3 core, creation and lifetime: object
// creation with validation, reference counting and release, the swap chain
// (present, full screen, read-back). Shaders and programs are in
// device_program.cpp, binding, buffer maps, draws and clears in
// device_draw.cpp, the adapter facts in adapter.cpp.

#include "gfx/device.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cassert>

#include "core/result.h"
#include "gfx/device_internal.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

// The only device that Live accepts; GL calls on an object's behalf are made only while its device
// is this one.
GfxDevice* currentDevice = nullptr;
// These three switches are read only inside CreateDeviceAndSwapChain, so changing one affects
// devices created afterwards.
bool persistentMapsAllowed = true;
bool multiDrawVariantsAllowed = true;
bool clipControlAllowed = true;
// GL_MAX_TEXTURE_SIZE of the last device created, kept after it is gone.
int32_t lastMaxTextureSize = 0;
// A context handed over for the next device (KeepGLContextForDevice).
PlatformGLContext* spareContext = nullptr;

// The spare context moved to the window, or a new one: starting a driver
// context costs milliseconds that the adapter question has already paid.
PlatformGLContext* ContextForWindow(PlatformWindow* window)
{
    // The spare is cleared before use so it is handed out at most once; if it cannot be moved to
    // the window it is destroyed and a fresh context is made.
    PlatformGLContext* spare = spareContext;
    spareContext = nullptr;
    if (spare != nullptr) {
        if (MoveGLContext(spare, window))
            return spare;
        DestroyGLContext(spare);
    }
    return CreateGLContext(window);
}

}  // namespace

bool Live(const GfxDevice* device)
{
    return device != nullptr && device == currentDevice;
}

uint32_t FormatBytes(GfxFormat format)
{
    // Bytes per element of each format; any other format gives 0, which CreateInputLayout never
    // sees because it rejects all formats except the two float vectors first.
    switch (format) {
    case GfxFormat::R8G8B8A8Unorm:
        return 4;
    case GfxFormat::D32Float:
        return 4;
    case GfxFormat::R32Uint:
        return 4;
    case GfxFormat::R32G32B32Float:
        return 12;
    case GfxFormat::R32G32B32A32Float:
        return 16;
    default:
        return 0;
    }
}

void AddRef(GfxDevice* device)
{
    assert(device != nullptr && device->refCount > 0 && "a live device is needed");
    ++device->refCount;
}

void AttachToFramebuffer(GLuint framebuffer, GLenum target, GLuint colorTexture, GLuint depthTexture)
{
    // glFramebufferTexture takes one-sample and multisample textures alike.
    glBindFramebuffer(target, framebuffer);
    // A texture name of 0 detaches that attachment, which Release(GfxTexture2D*) uses to empty the
    // draw framebuffer.
    glFramebufferTexture(target, GL_COLOR_ATTACHMENT0, colorTexture, 0);
    glFramebufferTexture(target, GL_DEPTH_ATTACHMENT, depthTexture, 0);
}

namespace {

// Every dynamic buffer gets at least two copies and at most this many bytes
// of copies (unless two copies need more), and never more than kMaxSlices.
constexpr uint64_t kRingBytes = 1u * 1024u * 1024u;
// With kRingSegments, caps a ring's slice count and the number of segments it is divided into; the
// slice count is rounded down to a whole number of segments.
constexpr uint32_t kMaxSlices = 1024;
constexpr uint32_t kRingSegments = 4;

void ClearGLErrors()
{
    // At most 32 reads, so a context that keeps reporting errors cannot hold the loop; clearing
    // first lets the glGetError after a creation report only that creation's errors.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {}
}

int32_t ResultOfGLError(GLenum error)
{
    // GL_OUT_OF_MEMORY maps to the out-of-memory result and every other GL error to invalid
    // argument.
    if (error == GL_NO_ERROR)
        return S_OK_RESULT;
    return error == GL_OUT_OF_MEMORY ? E_OUTOFMEMORY_RESULT : E_INVALIDARG_RESULT;
}

// Drops every binding of object from the device's immediate context.
void Unbind(GfxDevice* device, const void* object)
{
    // Matches by address against every slot of the immediate context; a null device or a device
    // without an immediate context leaves nothing to do.
    if (device == nullptr || device->immediateContext == nullptr)
        return;
    GfxContext* c = device->immediateContext;
    if (c->vertexBuffer == object)
        c->vertexBuffer = nullptr;
    if (c->indexBuffer == object)
        c->indexBuffer = nullptr;
    if (c->constantBuffer == object)
        c->constantBuffer = nullptr;
    if (c->inputLayout == object)
        c->inputLayout = nullptr;
    if (c->vertexShader == object)
        c->vertexShader = nullptr;
    if (c->pixelShader == object)
        c->pixelShader = nullptr;
    if (c->depthStencilState == object)
        c->depthStencilState = nullptr;
    if (c->blendState == object)
        c->blendState = nullptr;
    if (c->rasterizerState == object)
        c->rasterizerState = nullptr;
    if (c->renderTarget == object)
        c->renderTarget = nullptr;
    if (c->depthStencil == object)
        c->depthStencil = nullptr;
}

void DeleteLinkedProgram(const LinkedProgram& linked)
{
    // A zero name marks a program never linked, such as a multi-draw variant the device does not
    // use.
    if (linked.program != 0)
        glDeleteProgram(linked.program);
    if (linked.multiDrawProgram != 0)
        glDeleteProgram(linked.multiDrawProgram);
}

void DestroyDevice(GfxDevice* device)
{
    // Fences and the constant stream go first, while the cache that holds them still exists; the
    // stream is told whether the device is still current.
    GfxDeviceCache* cache = device->cache;
    if (cache != nullptr) {
        DeleteDeviceFences(device);
        DestroyStream(cache->constantStream, Live(device));
    }
    // GL names are deleted only while this device is current; otherwise just the bookkeeping is
    // freed.
    if (Live(device) && cache != nullptr) {
        for (const LinkedProgram& linked : cache->programs)
            DeleteLinkedProgram(linked);
        glDeleteFramebuffers(1, &cache->drawFramebuffer);
        glDeleteFramebuffers(1, &cache->clearFramebuffer);
        glDeleteFramebuffers(1, &cache->readFramebuffer);
        glDeleteVertexArrays(1, &cache->vertexArray);
    }
    delete cache;
    // currentDevice is cleared before the context is destroyed, so nothing later treats the device
    // as live.
    if (currentDevice == device)
        currentDevice = nullptr;
    if (device->glContext != nullptr)
        DestroyGLContext(device->glContext);
    delete device;
}

// Drops one reference of object; at zero unbinds it, runs destroy and
// releases the object's hold on its device.
template <typename T, typename Destroy>
int32_t DropReference(T* object, Destroy destroy)
{
    assert(object != nullptr && object->refCount > 0 && "Release needs a live object");
    // Returns the remaining count; only the last release goes on to tear the object down.
    if (--object->refCount > 0)
        return object->refCount;
    GfxDevice* device = object->device;
    // A held draw may use the object, or the GL state its release changes.
    if (Live(device))
        FlushPendingDraw(device);
    // Unbinding comes before destroy so no slot of the immediate context keeps pointing at freed
    // memory.
    Unbind(device, object);
    destroy(object);
    delete object;
    // The device reference is dropped last because destroy needs Live(device) to still hold to
    // delete GL names; dropping it first could destroy the device before them.
    if (device != nullptr)
        Release(device);
    return 0;
}

int32_t CheckTextureDesc(const GfxDevice* device, const GfxTextureDesc& desc)
{
    // Sides must lie in 1..maxTextureSize; e.g. with a limit of 16384, a width of 16385 is
    // rejected.
    if (desc.width < 1 || desc.height < 1 || desc.width > device->maxTextureSize ||
        desc.height > device->maxTextureSize)
        return E_INVALIDARG_RESULT;
    // Only single-level, single-layer textures with a sample count the device supports and quality
    // 0 are accepted.
    if (desc.mipLevels != 1 || desc.arraySize != 1 || desc.sampleCount < 1 ||
        desc.sampleCount > static_cast<uint32_t>(device->maxSampleCount) || desc.sampleQuality != 0)
        return E_INVALIDARG_RESULT;
    if (desc.format != GfxFormat::R8G8B8A8Unorm && desc.format != GfxFormat::D32Float)
        return E_INVALIDARG_RESULT;
    return S_OK_RESULT;
}

// windowOrder: a one-sample colour texture stores its texels in the order
// window buffers use (blue, green, red, alpha), so that presenting it is a
// plain copy; what it reads and writes as RGBA is the same.
int32_t CreateTextureObject(GfxDevice* device, const GfxTextureDesc& desc, GfxTexture2D** texture,
                            bool windowOrder = false)
{
    const int32_t valid = CheckTextureDesc(device, desc);
    if (Failed(valid))
        return valid;
    const bool depth = desc.format == GfxFormat::D32Float;
    const GLenum internalFormat = depth ? GL_DEPTH_COMPONENT32F : GL_RGBA8;
    GLuint name = 0;
    GLint samples = 1;
    ClearGLErrors();
    // The bindings made below change GL state behind the recorded applied state, so that record is
    // dropped first.
    ForgetApplied(device);
    glGenTextures(1, &name);
    if (desc.sampleCount > 1) {
        // Fixed sample positions in every texture, as a framebuffer with a
        // multisampled colour and depth attachment needs.
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, name);
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, static_cast<GLsizei>(desc.sampleCount),
                                internalFormat, desc.width, desc.height, GL_TRUE);
        // The driver may allocate a different sample count than asked; the allocated count is the
        // one stored on the texture.
        glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &samples);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, name);
        // An unsized format lets the driver store the texels in the order
        // of the (never given) data's format.
        const bool bgra = windowOrder && !depth;
        // For the window-order case the internal format is the unsized GL_RGBA with BGRA data, so
        // the driver picks a BGRA layout.
        glTexImage2D(GL_TEXTURE_2D, 0, bgra ? GL_RGBA : internalFormat, desc.width, desc.height, 0,
                     depth ? GL_DEPTH_COMPONENT : (bgra ? GL_BGRA : GL_RGBA), depth ? GL_FLOAT : GL_UNSIGNED_BYTE,
                     nullptr);
        // Nearest filtering and a single level make the texture complete without mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    const int32_t result = ResultOfGLError(glGetError());
    if (Failed(result)) {
        // On a GL error the name is deleted and no object is made, so the caller sees only the
        // result.
        glDeleteTextures(1, &name);
        return result;
    }
    auto* made = new GfxTexture2D;
    made->device = device;
    made->name = name;
    made->width = desc.width;
    made->height = desc.height;
    made->format = desc.format;
    // Kept at least 1 so a single-sample texture, whose samples value stays at its initial 1,
    // records one sample.
    made->sampleCount = static_cast<uint32_t>(std::max<GLint>(samples, 1));
    AddRef(device);
    *texture = made;
    return S_OK_RESULT;
}

}  // namespace

// ---------------------------------------------------------------- creation

int32_t CreateDeviceAndSwapChain(const GfxSwapChainDesc& desc, GfxDevice** device, GfxContext** context,
                                 GfxSwapChain** swapChain)
{
    // All three outputs are nulled first so every failure below leaves them empty.
    assert(device != nullptr && context != nullptr && swapChain != nullptr &&
           "CreateDeviceAndSwapChain needs all three outputs");
    *device = nullptr;
    *context = nullptr;
    *swapChain = nullptr;
    // The back buffer's size is checked against the driver's limits once the
    // device can tell them (CreateTextureObject).
    if (desc.outputWindow == nullptr || desc.format != GfxFormat::R8G8B8A8Unorm || desc.sampleCount < 1 ||
        desc.sampleQuality != 0 || desc.bufferCount < 1 || desc.bufferCount > 16)
        return E_INVALIDARG_RESULT;

    PlatformGLContext* glContext = ContextForWindow(desc.outputWindow);
    if (glContext == nullptr)
        return E_FAIL_RESULT;

    auto* made = new GfxDevice;
    made->window = desc.outputWindow;
    made->glContext = glContext;
    made->cache = new GfxDeviceCache;
    // Set before anything else so Live(made) holds both for the texture creation below and for
    // Release(made) if it fails.
    currentDevice = made;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &made->maxTextureSize);
    lastMaxTextureSize = made->maxTextureSize;
    GLint sampleLimits[3] = {1, 1, 1};
    glGetIntegerv(GL_MAX_SAMPLES, &sampleLimits[0]);
    glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &sampleLimits[1]);
    glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &sampleLimits[2]);
    // The smallest of the three limits, at least 1; e.g. limits of 8, 8 and 4 give 4, so colour
    // and depth textures can share a sample count.
    made->maxSampleCount = std::max(1, *std::min_element(sampleLimits, sampleLimits + 3));
    // With clip control the origin is the upper left and depth runs 0..1, which changes how
    // Present and ReadBackBuffer treat row order.
    made->clipControl =
        clipControlAllowed && (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
    if (made->clipControl)
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glGenFramebuffers(1, &made->cache->drawFramebuffer);
    glGenFramebuffers(1, &made->cache->clearFramebuffer);
    glGenFramebuffers(1, &made->cache->readFramebuffer);
    glGenVertexArrays(1, &made->cache->vertexArray);
    GLint uniformAlignment = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniformAlignment);
    // Doubling keeps the granule a power-of-two multiple of its starting value while raising it to
    // at least the driver's offset alignment.
    while (made->cache->uniformAlignment < static_cast<uint32_t>(uniformAlignment))
        made->cache->uniformAlignment *= 2;
    made->cache->persistentMaps = persistentMapsAllowed && (epoxy_gl_version() >= 44 ||
                                                            epoxy_has_gl_extension("GL_ARB_buffer_storage"));
    made->cache->multiDrawVariants =
        multiDrawVariantsAllowed &&
        (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_shader_draw_parameters"));
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &made->cache->maxUniformBlockBytes);
    GLint binaryFormats = 0;
    if (epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_get_program_binary"))
        glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
    made->cache->programBinaries = binaryFormats > 0;

    GfxTextureDesc bufferDesc;
    bufferDesc.width = desc.width;
    bufferDesc.height = desc.height;
    bufferDesc.format = desc.format;
    // A request beyond the device limit is lowered rather than refused; e.g. 8 samples on a device
    // limited to 4 give 4.
    bufferDesc.sampleCount = std::min(desc.sampleCount, static_cast<uint32_t>(made->maxSampleCount));
    GfxTexture2D* backBuffer = nullptr;
    int32_t created = CreateTextureObject(made, bufferDesc, &backBuffer, true);
    GfxTexture2D* resolvedBuffer = nullptr;
    // A resolved single-sample copy is made only when the back buffer really has more than one
    // sample.
    if (!Failed(created) && backBuffer->sampleCount > 1) {
        bufferDesc.sampleCount = 1;
        created = CreateTextureObject(made, bufferDesc, &resolvedBuffer, true);
    }
    // On failure the back buffer's reference and then the device's own are dropped, so the device
    // is destroyed unless something else still holds it.
    if (Failed(created)) {
        if (backBuffer != nullptr)
            Release(backBuffer);
        Release(made);
        return created;
    }

    auto* immediate = new GfxContext;
    immediate->device = made;
    // The immediate context and the swap chain each hold a reference to the device.
    AddRef(made);
    made->immediateContext = immediate;

    auto* chain = new GfxSwapChain;
    chain->device = made;
    chain->desc = desc;
    // Records the sample count actually allocated, which may differ from the one asked for.
    chain->desc.sampleCount = backBuffer->sampleCount;
    chain->backBuffer = backBuffer;
    chain->resolvedBuffer = resolvedBuffer;
    if (resolvedBuffer != nullptr)
        glGenFramebuffers(1, &chain->resolveFramebuffer);
    AddRef(made);
    // Full screen is entered only after every object exists, so a failure above never changes the
    // window.
    if (!desc.windowed) {
        SetWindowFullscreen(desc.outputWindow, true);
        chain->fullscreen = true;
    }

    *device = made;
    *context = immediate;
    *swapChain = chain;
    return S_OK_RESULT;
}

int32_t LargestTextureSide()
{
    // Survives the device's destruction; 0 until a device has been created.
    return lastMaxTextureSize;
}

int32_t CreateTexture2D(GfxDevice* device, const GfxTextureDesc& desc, GfxTexture2D** texture)
{
    assert(texture != nullptr && "CreateTexture2D needs somewhere to put the texture");
    *texture = nullptr;
    // A device that is not current gives E_FAIL, while a bad description gives invalid argument
    // from CreateTextureObject.
    if (!Live(device))
        return E_FAIL_RESULT;
    return CreateTextureObject(device, desc, texture);
}

int32_t CreateRenderTargetView(GfxDevice* device, GfxTexture2D* texture, GfxRenderTargetView** view)
{
    assert(view != nullptr && "CreateRenderTargetView needs somewhere to put the view");
    *view = nullptr;
    // A view takes its own reference on the texture and on the device; Release of the view drops
    // both.
    if (!Live(device) || texture == nullptr || texture->device != device ||
        texture->format != GfxFormat::R8G8B8A8Unorm)
        return E_INVALIDARG_RESULT;
    auto* made = new GfxRenderTargetView;
    made->device = device;
    made->texture = texture;
    ++texture->refCount;
    AddRef(device);
    *view = made;
    return S_OK_RESULT;
}

int32_t CreateDepthStencilView(GfxDevice* device, GfxTexture2D* texture, GfxDepthStencilView** view)
{
    assert(view != nullptr && "CreateDepthStencilView needs somewhere to put the view");
    *view = nullptr;
    if (!Live(device) || texture == nullptr || texture->device != device ||
        texture->format != GfxFormat::D32Float)
        return E_INVALIDARG_RESULT;
    auto* made = new GfxDepthStencilView;
    made->device = device;
    made->texture = texture;
    ++texture->refCount;
    AddRef(device);
    *view = made;
    return S_OK_RESULT;
}

int32_t CreateDepthStencilState(GfxDevice* device, const GfxDepthStencilDesc& desc,
                                GfxDepthStencilState** state)
{
    assert(state != nullptr && "CreateDepthStencilState needs somewhere to put the state");
    *state = nullptr;
    if (!Live(device))
        return E_FAIL_RESULT;
    // Stencil is not supported, and the comparison must lie within the enum's Never..Always range.
    if (desc.stencilEnable || desc.depthFunc < GfxComparison::Never || desc.depthFunc > GfxComparison::Always)
        return E_INVALIDARG_RESULT;
    auto* made = new GfxDepthStencilState;
    made->device = device;
    made->desc = desc;
    AddRef(device);
    *state = made;
    return S_OK_RESULT;
}

int32_t CreateRasterizerState(GfxDevice* device, const GfxRasterizerDesc& desc, GfxRasterizerState** state)
{
    assert(state != nullptr && "CreateRasterizerState needs somewhere to put the state");
    *state = nullptr;
    if (!Live(device))
        return E_FAIL_RESULT;
    if (desc.fillMode > GfxFillMode::Wireframe || desc.cullMode > GfxCullMode::Back)
        return E_INVALIDARG_RESULT;
    auto* made = new GfxRasterizerState;
    made->device = device;
    made->desc = desc;
    AddRef(device);
    *state = made;
    return S_OK_RESULT;
}

int32_t CreateBlendState(GfxDevice* device, const GfxBlendDesc& desc, GfxBlendState** state)
{
    assert(state != nullptr && "CreateBlendState needs somewhere to put the state");
    *state = nullptr;
    if (!Live(device))
        return E_FAIL_RESULT;
    // Alpha to coverage is not offered.
    if (desc.alphaToCoverageEnable || desc.writeMask > 0x0F)
        return E_INVALIDARG_RESULT;
    auto* made = new GfxBlendState;
    made->device = device;
    made->desc = desc;
    AddRef(device);
    *state = made;
    return S_OK_RESULT;
}

int32_t CreateBuffer(GfxDevice* device, const GfxBufferDesc& desc, GfxBuffer** buffer)
{
    // Same as the overload below with no initial data.
    return CreateBuffer(device, desc, nullptr, buffer);
}

int32_t CreateBuffer(GfxDevice* device, const GfxBufferDesc& desc, const void* initialData,
                     GfxBuffer** buffer)
{
    assert(buffer != nullptr && "CreateBuffer needs somewhere to put the buffer");
    *buffer = nullptr;
    if (!Live(device))
        return E_FAIL_RESULT;
    // Dynamic buffers must be CPU-writable and default ones must not; initial data is accepted
    // only for default buffers, since a ring has no single copy to fill.
    if (desc.byteWidth == 0 || (desc.usage == GfxUsage::Dynamic && !desc.cpuWrite) ||
        (desc.usage == GfxUsage::Default && desc.cpuWrite) ||
        (initialData != nullptr && desc.usage != GfxUsage::Default))
        return E_INVALIDARG_RESULT;
    // A constant buffer holds whole 16-byte registers, at most 4096 of them.
    if (desc.bindKind == GfxBindKind::ConstantBuffer && (desc.byteWidth % 16 != 0 || desc.byteWidth > 65536))
        return E_INVALIDARG_RESULT;
    GfxBufferRing* ring = nullptr;
    uint64_t storageBytes = desc.byteWidth;
    if (desc.usage == GfxUsage::Dynamic) {
        // Sized in whole slices of the buffer rounded up to the uniform
        // alignment, as many as fit in kRingBytes (at least two).
        const uint64_t granule = device->cache->uniformAlignment;
        // E.g. byteWidth 100 with a 256-byte granule gives 256-byte slices; 1 MiB / 256 = 4096,
        // capped at 1024 slices in 4 segments of 256 slices, so storage is 256 KiB and each
        // segment 64 KiB.
        const uint64_t sliceBytes = (uint64_t(desc.byteWidth) + granule - 1) / granule * granule;
        uint64_t slices = std::min<uint64_t>(std::max<uint64_t>(kRingBytes / sliceBytes, 2), kMaxSlices);
        const uint64_t segments = std::min<uint64_t>(kRingSegments, slices);
        // Rounds down to a whole number of segments; e.g. a 600 KiB slice gives max(1, 2) = 2
        // slices, so 2 segments of one slice each.
        slices = slices / segments * segments;
        // Keeps the total within what the casts to 32 bits and GLsizeiptr below can hold.
        if (sliceBytes * slices > uint64_t(INT32_MAX))
            return E_OUTOFMEMORY_RESULT;
        ring = new GfxBufferRing;
        storageBytes = sliceBytes * slices;
        ring->storageBytes = static_cast<uint32_t>(storageBytes);
        ring->segmentBytes = static_cast<uint32_t>(sliceBytes * (slices / segments));
        ring->segmentFences.assign(segments, 0);
        if (desc.bindKind == GfxBindKind::ConstantBuffer)
            ring->alignment = static_cast<uint32_t>(granule);
        // Constant and index buffers also get CPU-side staging and held copies of one buffer's
        // worth each.
        if (desc.bindKind == GfxBindKind::ConstantBuffer || desc.bindKind == GfxBindKind::IndexBuffer) {
            ring->staging.assign(desc.byteWidth, 0);
            ring->held.assign(desc.byteWidth, 0);
        }
    }
    // A new buffer may take the name of one released earlier that the
    // applied state still records.
    ForgetApplied(device);
    GLuint name = 0;
    ClearGLErrors();
    glGenBuffers(1, &name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    // With persistent maps the storage is immutable and mapped once for writing for the buffer's
    // whole life; otherwise it is ordinary buffer data.
    if (ring != nullptr && device->cache->persistentMaps) {
        constexpr GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glBufferStorage(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(storageBytes), nullptr, access);
        ring->persistent = static_cast<uint8_t*>(
            glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(storageBytes), access));
    } else {
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(storageBytes), initialData,
                     desc.usage == GfxUsage::Dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    int32_t result = ResultOfGLError(glGetError());
    // A failed map raises no GL error that was checked here, so a null pointer is itself counted
    // as out of memory.
    if (Succeeded(result) && ring != nullptr && device->cache->persistentMaps && ring->persistent == nullptr)
        result = E_OUTOFMEMORY_RESULT;
    // On failure nothing created here survives: the GL name and the ring are both freed.
    if (Failed(result)) {
        glDeleteBuffers(1, &name);
        delete ring;
        return result;
    }
    auto* made = new GfxBuffer;
    made->device = device;
    made->name = name;
    made->desc = desc;
    made->ring = ring;
    AddRef(device);
    *buffer = made;
    return S_OK_RESULT;
}

int32_t CreateInputLayout(GfxDevice* device, const GfxInputElement* elements, uint32_t count,
                          const GfxShaderCode& vertexCode, GfxInputLayout** layout)
{
    assert(layout != nullptr && "CreateInputLayout needs somewhere to put the layout");
    *layout = nullptr;
    if (!Live(device))
        return E_FAIL_RESULT;
    if (elements == nullptr || count == 0 || count > 16 || vertexCode.stage != GfxShaderStage::Vertex)
        return E_INVALIDARG_RESULT;

    struct Placed {
        std::string semantic;
        uint32_t index;
        GfxFormat format;
        uint32_t offset;
    };
    std::vector<Placed> placed;
    uint32_t nextOffset = 0;
    // E.g. a float3 at offset 0 followed by an appended float4 puts the float4 at 12 and the next
    // appended element at 28.
    for (uint32_t i = 0; i < count; ++i) {
        const GfxInputElement& element = elements[i];
        const uint32_t bytes = FormatBytes(element.format);
        if (element.semantic == nullptr || element.semantic[0] == '\0' || element.inputSlot != 0 ||
            (element.format != GfxFormat::R32G32B32Float && element.format != GfxFormat::R32G32B32A32Float))
            return E_INVALIDARG_RESULT;
        const uint32_t offset = element.byteOffset == GfxAppendAligned ? nextOffset : element.byteOffset;
        // Offsets must be 4-byte aligned and at most 2048.
        if (offset % 4 != 0 || offset > 2048)
            return E_INVALIDARG_RESULT;
        std::string semantic;
        // Semantics are upper-cased, so layout names differing only in case count as the same.
        for (const char* c = element.semantic; *c != '\0'; ++c)
            semantic += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        // A repeated semantic and index pair is refused, so each shader input can match at most
        // one element.
        for (const Placed& earlier : placed)
            if (earlier.semantic == semantic && earlier.index == element.semanticIndex)
                return E_INVALIDARG_RESULT;
        placed.push_back({semantic, element.semanticIndex, element.format, offset});
        nextOffset = offset + bytes;
    }

    auto* made = new GfxInputLayout;
    // Every input the vertex shader reads must be provided; layout elements the shader does not
    // read are allowed and simply dropped.
    for (const GfxShaderInput& input : vertexCode.inputs) {
        const Placed* match = nullptr;
        for (const Placed& candidate : placed)
            if (candidate.semantic == input.semantic && candidate.index == input.semanticIndex)
                match = &candidate;
        // Attribute locations must lie below 16.
        if (match == nullptr || input.location >= 16) {
            WriteStandardError("The vertex shader reads " + input.semantic +
                               std::to_string(input.semanticIndex) +
                               ", which the input layout does not provide.\n");
            delete made;
            return E_INVALIDARG_RESULT;
        }
        made->attributes.push_back({input.location, match->format, match->offset});
    }
    made->device = device;
    AddRef(device);
    *layout = made;
    return S_OK_RESULT;
}

// ---------------------------------------------------------------- swap chain

namespace {

// Binds a read framebuffer carrying the back buffer with one sample a pixel
// and returns that texture: the back buffer itself, or for a multisampled
// one the chain's resolved copy, which a blit has just averaged it into.
const GfxTexture2D* BindResolvedBackBuffer(GfxSwapChain* swapChain)
{
    // Leaves GL_READ_FRAMEBUFFER bound to the framebuffer holding the returned texture, which
    // Present and ReadBackBuffer then read from.
    GfxDeviceCache* cache = swapChain->device->cache;
    const GfxTexture2D* back = swapChain->backBuffer;
    AttachToFramebuffer(cache->readFramebuffer, GL_READ_FRAMEBUFFER, back->name, 0);
    const GfxTexture2D* resolved = swapChain->resolvedBuffer;
    if (resolved == nullptr)
        return back;
    AttachToFramebuffer(swapChain->resolveFramebuffer, GL_DRAW_FRAMEBUFFER, resolved->name, 0);
    // Scissor and colour mask would otherwise limit what the blit writes.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, back->width, back->height, 0, 0, back->width, back->height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, swapChain->resolveFramebuffer);
    return resolved;
}

}  // namespace

int32_t GetSwapChainBuffer(GfxSwapChain* swapChain, uint32_t index, GfxTexture2D** texture)
{
    assert(swapChain != nullptr && texture != nullptr &&
           "GetSwapChainBuffer needs a swap chain and an output");
    *texture = nullptr;
    // Only buffer 0 exists.
    if (index != 0 || swapChain->backBuffer == nullptr)
        return E_INVALIDARG_RESULT;
    // The caller receives its own reference and must release it.
    ++swapChain->backBuffer->refCount;
    *texture = swapChain->backBuffer;
    return S_OK_RESULT;
}

int32_t Present(GfxSwapChain* swapChain, uint32_t syncInterval, bool doNotWait)
{
    assert(swapChain != nullptr && "Present needs a swap chain");
    GfxDevice* device = swapChain->device;
    if (!Live(device))
        return E_FAIL_RESULT;
    GfxDeviceCache* cache = device->cache;
    ForgetApplied(device);
    int32_t drawableWidth = 0, drawableHeight = 0;
    // A zero-sized drawable, such as a minimized window, skips the copy but still swaps and
    // fences.
    GetWindowDrawableSize(device->window, &drawableWidth, &drawableHeight);
    if (drawableWidth > 0 && drawableHeight > 0) {
        const GfxTexture2D* back = BindResolvedBackBuffer(swapChain);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Scaling to a differently sized window uses linear filtering; an exact fit copies pixels
        // as they are.
        const bool sameSize = drawableWidth == back->width && drawableHeight == back->height;
        // A back buffer holding its top row first turns over on its way to
        // the window, whose first row GL calls the bottom one.
        const int32_t top = device->clipControl ? 0 : drawableHeight;
        // E.g. with clip control and a 720-row drawable the destination runs from 720 to 0,
        // flipping the image; without clip control it runs 0 to 720, unchanged.
        glBlitFramebuffer(0, 0, back->width, back->height, 0, drawableHeight - top, drawableWidth, top,
                          GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    }
    // A wait for the vertical blank is the only wait a swap has; not
    // waiting means presenting at once.
    const int interval = (syncInterval > 0 && !doNotWait) ? 1 : 0;
    // The interval is set only when it changes, so unchanged frames make no platform call.
    if (interval != cache->swapInterval) {
        SetSwapInterval(interval);
        cache->swapInterval = interval;
    }
    SwapWindowBuffers(device->window);
    FenceAfterPresent(device);
    return S_OK_RESULT;
}

int32_t SetFullscreenState(GfxSwapChain* swapChain, bool fullscreen)
{
    assert(swapChain != nullptr && "SetFullscreenState needs a swap chain");
    // Works on the window only, so unlike Present it does not require the device to be current.
    if (swapChain->device == nullptr || swapChain->device->window == nullptr)
        return E_FAIL_RESULT;
    // The platform is called only on a change, but the flag is stored either way.
    if (swapChain->fullscreen != fullscreen)
        SetWindowFullscreen(swapChain->device->window, fullscreen);
    swapChain->fullscreen = fullscreen;
    return S_OK_RESULT;
}

int32_t ReadBackBuffer(GfxSwapChain* swapChain, std::vector<uint8_t>& rgba, int32_t& width, int32_t& height)
{
    assert(swapChain != nullptr && "ReadBackBuffer needs a swap chain");
    GfxDevice* device = swapChain->device;
    if (!Live(device))
        return E_FAIL_RESULT;
    const GfxTexture2D* back = swapChain->backBuffer;
    width = back->width;
    height = back->height;
    // Four bytes a pixel; pack alignment 1 below keeps the rows in GL's output exactly this long.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    ForgetApplied(device);
    BindResolvedBackBuffer(swapChain);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    rgba.resize(rowBytes * static_cast<size_t>(height));
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Swaps rows i and height-1-i; e.g. with 5 rows, 0 swaps with 4 and 1 with 3, and row 2 stays.
    if (!device->clipControl) {
        // The back buffer holds its bottom row first.
        for (int32_t row = 0; row < height / 2; ++row)
            std::swap_ranges(&rgba[static_cast<size_t>(row) * rowBytes],
                             &rgba[static_cast<size_t>(row + 1) * rowBytes],
                             &rgba[static_cast<size_t>(height - 1 - row) * rowBytes]);
    }
    return S_OK_RESULT;
}

// ---------------------------------------------------------------- release

int32_t Release(GfxDevice* device)
{
    assert(device != nullptr && device->refCount > 0 && "Release needs a live device");
    // Returns the remaining count; destruction happens only at zero.
    if (--device->refCount > 0)
        return device->refCount;
    DestroyDevice(device);
    return 0;
}

int32_t Release(GfxContext* context)
{
    return DropReference(context, [](GfxContext* c) {
        // The device's immediate-context pointer is cleared only if it still names this context.
        if (c->device != nullptr && c->device->immediateContext == c)
            c->device->immediateContext = nullptr;
    });
}

int32_t Release(GfxSwapChain* swapChain)
{
    return DropReference(swapChain, [](GfxSwapChain* s) {
        // Leaves full screen before the chain disappears, so the window is restored.
        if (s->fullscreen)
            SetFullscreenState(s, false);
        if (s->backBuffer != nullptr)
            Release(s->backBuffer);
        s->backBuffer = nullptr;
        if (s->resolvedBuffer != nullptr)
            Release(s->resolvedBuffer);
        s->resolvedBuffer = nullptr;
        // The resolve framebuffer's GL name is deleted only while the device is current; the field
        // is reset either way.
        if (s->resolveFramebuffer != 0 && Live(s->device))
            glDeleteFramebuffers(1, &s->resolveFramebuffer);
        s->resolveFramebuffer = 0;
    });
}

int32_t Release(GfxTexture2D* texture)
{
    return DropReference(texture, [](GfxTexture2D* t) {
        if (Live(t->device)) {
            GfxDeviceCache* cache = t->device->cache;
            // A texture still attached to the draw framebuffer is detached first, and completeness
            // is marked unknown so the framebuffer is checked again before its next use.
            if (cache->attachedColor == t->name || cache->attachedDepth == t->name) {
                AttachToFramebuffer(cache->drawFramebuffer, GL_DRAW_FRAMEBUFFER, 0, 0);
                cache->attachedColor = cache->attachedDepth = 0;
                cache->drawFramebufferComplete = false;
            }
            glDeleteTextures(1, &t->name);
        }
        // Runs even for a device that is no longer current, since the name may be reused by a
        // later object.
        ForgetApplied(t->device);
    });
}

int32_t Release(GfxRenderTargetView* view)
{
    // Drops the texture reference the view took at creation.
    return DropReference(view, [](GfxRenderTargetView* v) { Release(v->texture); });
}

int32_t Release(GfxDepthStencilView* view)
{
    return DropReference(view, [](GfxDepthStencilView* v) { Release(v->texture); });
}

int32_t Release(GfxDepthStencilState* state)
{
    return DropReference(state, [](GfxDepthStencilState*) {});
}

int32_t Release(GfxRasterizerState* state)
{
    return DropReference(state, [](GfxRasterizerState*) {});
}

int32_t Release(GfxBlendState* state)
{
    return DropReference(state, [](GfxBlendState*) {});
}

int32_t Release(GfxBuffer* buffer)
{
    return DropReference(buffer, [](GfxBuffer* b) {
        // The buffer's GL name is deleted only while the device is current; the ring is freed
        // either way.
        if (Live(b->device))
            glDeleteBuffers(1, &b->name);
        delete b->ring;
        b->ring = nullptr;
        ForgetApplied(b->device);
    });
}

int32_t Release(GfxShader* shader)
{
    return DropReference(shader, [](GfxShader* s) {
        if (s->device == nullptr || s->device->cache == nullptr)
            return;
        std::vector<LinkedProgram>& programs = s->device->cache->programs;
        const bool live = Live(s->device);
        // Every linked program using this shader is deleted while the device is current, then
        // removed from the cache whether or not the device is current.
        for (const LinkedProgram& linked : programs)
            if ((linked.vertexShader == s || linked.pixelShader == s) && live)
                DeleteLinkedProgram(linked);
        programs.erase(std::remove_if(programs.begin(), programs.end(),
                                      [s](const LinkedProgram& linked) {
                                          return linked.vertexShader == s || linked.pixelShader == s;
                                      }),
                       programs.end());
        if (live)
            glDeleteShader(s->name);
        ForgetApplied(s->device);
    });
}

int32_t Release(GfxInputLayout* layout)
{
    return DropReference(layout, [](GfxInputLayout*) {});
}

GfxDevice* CurrentDevice()
{
    return currentDevice;
}

void KeepGLContextForDevice(PlatformGLContext* context)
{
    // Any earlier spare is destroyed first, so at most one is kept; the kept context is either
    // moved into the next device or destroyed.
    DropKeptGLContext();
    spareContext = context;
}

void DropKeptGLContext()
{
    if (spareContext != nullptr)
        DestroyGLContext(spareContext);
    spareContext = nullptr;
}

void AllowPersistentMaps(bool allowed)
{
    persistentMapsAllowed = allowed;
}

void AllowMultiDrawVariants(bool allowed)
{
    multiDrawVariantsAllowed = allowed;
}

void AllowClipControl(bool allowed)
{
    clipControlAllowed = allowed;
}
