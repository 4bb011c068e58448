// The device layer's dynamic buffers: each is a ring of regions in one GL
// storage (see GfxBufferRing), handed out by MapDiscard, and the device's
// fences that keep the GPU off a region before it is written again. A
// fence ends the driver's current batch of work (on Mesa's software
// rasterizer: a scene, rendered at once), so fences are made only where a
// segment of a ring is really about to be reused, preferably right after a
// present, when the driver has just ended its batch anyway.

#include "gfx/device.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/result.h"
#include "gfx/device_internal.h"

namespace {

uint64_t AlignUp(uint64_t bytes, uint64_t alignment)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

// Waits until fence is signalled; flushing first, so the wait can end.
void WaitAndDeleteFence(GLsync fence)
{
    constexpr GLuint64 kOneSecond = 1000000000u;
    GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
    for (;;) {
        const GLenum status = glClientWaitSync(fence, flags, kOneSecond);
        if (status != GL_TIMEOUT_EXPIRED)
            break;  // signalled, or a failed wait that waiting longer cannot fix
        flags = 0;
    }
    glDeleteSync(fence);
}

// Makes the fence with the next serial after the work issued so far.
void MakeFence(GfxDevice* device)
{
    GfxDeviceCache* cache = device->cache;
    FlushPendingDraw(device);
    const GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (sync != nullptr) {
        cache->fences.push_back({cache->nextFenceSerial, sync});
    } else {
        // No fence to wait for later: wait for the work now.
        glFinish();
        cache->passedFenceSerial = cache->nextFenceSerial;
    }
    ++cache->nextFenceSerial;
    cache->fenceWanted = false;
}

// Returns once every fence up to serial has passed; a serial that was
// asked for and not made yet is made now. 0 asks for nothing.
void WaitForFence(GfxDevice* device, uint64_t serial)
{
    GfxDeviceCache* cache = device->cache;
    if (serial <= cache->passedFenceSerial)
        return;
    if (serial >= cache->nextFenceSerial)
        MakeFence(device);
    if (serial <= cache->passedFenceSerial)
        return;
    // Fences pass in the order they were made: the ones before it go too.
    while (!cache->fences.empty() && cache->fences.front().serial <= serial) {
        const DeviceFence fence = cache->fences.front();
        cache->fences.pop_front();
        if (fence.serial == serial)
            WaitAndDeleteFence(fence.sync);
        else
            glDeleteSync(fence.sync);
    }
    cache->passedFenceSerial = serial;
}

// The serial of the fence that will cover the work issued so far.
uint64_t AskForFence(GfxDeviceCache* cache)
{
    cache->fenceWanted = true;
    return cache->nextFenceSerial;
}

// Where the buffer's next region starts: past the bytes draws read from
// the current one, or back at the ring's start when the rest of the ring
// cannot hold the whole buffer. The segments the ring leaves ask for a
// fence; those it enters wait for the fence they asked for a lap earlier.
uint32_t NextRegion(GfxDevice* device, GfxBuffer* buffer)
{
    GfxBufferRing& ring = *buffer->ring;
    const uint64_t size = buffer->desc.byteWidth;
    const uint64_t segment = ring.segmentBytes;
    uint64_t next = ring.start + AlignUp(ring.readBytes, ring.alignment);
    uint64_t leftBegin = ring.start / segment, leftEnd = next / segment;  // [begin, end)
    uint64_t enteredAfter = (ring.start + size - 1) / segment;            // (after, last]
    if (next + size > ring.storageBytes) {
        leftEnd = enteredAfter + 1;
        next = 0;
        enteredAfter = UINT64_MAX;
    }
    const uint64_t enteredLast = (next + size - 1) / segment;
    for (uint64_t left = leftBegin; left < leftEnd; ++left)
        ring.segmentFences[left] = AskForFence(device->cache);
    for (uint64_t entered = enteredAfter + 1; entered <= enteredLast; ++entered) {
        WaitForFence(device, ring.segmentFences[entered]);
        ring.segmentFences[entered] = 0;
    }
    return static_cast<uint32_t>(next);
}

// A write pointer to the buffer's whole size from byte start of its
// storage. The fences keep the GPU off the region, so the map needs no
// synchronisation; the copy target leaves the vertex array's index binding
// untouched.
void* MapRegion(GfxBuffer* buffer, uint32_t start)
{
    GfxBufferRing& ring = *buffer->ring;
    if (ring.persistent != nullptr)
        return ring.persistent + start;
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
    void* pointer =
        glMapBufferRange(GL_COPY_WRITE_BUFFER, start, buffer->desc.byteWidth,
                         GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return pointer;
}

void UnmapRegion(GfxBuffer* buffer)
{
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// Moves the staged bytes to a new region unless the current one already
// holds them. A failed map leaves the previous contents in place.
void StoreStagedContents(GfxDevice* device, GfxBuffer* buffer)
{
    GfxBufferRing& ring = *buffer->ring;
    if (ring.holds && ring.staging == ring.held)
        return;
    const uint32_t next = NextRegion(device, buffer);
    void* pointer = MapRegion(buffer, next);
    if (pointer == nullptr)
        return;
    std::memcpy(pointer, ring.staging.data(), ring.staging.size());
    if (ring.persistent == nullptr)
        UnmapRegion(buffer);
    ring.start = next;
    ring.readBytes = 0;
    ring.held = ring.staging;
    ring.holds = true;
}

}  // namespace

uintptr_t RingOffset(const GfxBuffer* buffer)
{
    const GfxBufferRing* ring = buffer->ring;
    return ring != nullptr ? ring->start : 0;
}

void NoteRead(GfxBuffer* buffer, uint64_t bytes)
{
    GfxBufferRing* ring = buffer != nullptr ? buffer->ring : nullptr;
    if (ring != nullptr)
        ring->readBytes = static_cast<uint32_t>(
            std::max<uint64_t>(ring->readBytes, std::min<uint64_t>(bytes, buffer->desc.byteWidth)));
}

bool StagedIndexRange(const GfxBuffer* buffer, uint64_t firstByte, uint32_t count, uint32_t& smallest,
                      uint32_t& largest)
{
    const GfxBufferRing* ring = buffer->ring;
    if (ring == nullptr || ring->held.empty() || count == 0 ||
        firstByte + uint64_t(count) * 4u > ring->held.size())
        return false;
    smallest = UINT32_MAX;
    largest = 0;
    const uint8_t* bytes = ring->held.data() + firstByte;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        std::memcpy(&index, bytes + uint64_t(i) * 4u, 4);
        smallest = std::min(smallest, index);
        largest = std::max(largest, index);
    }
    return true;
}

void FenceAfterPresent(GfxDevice* device)
{
    if (device->cache->fenceWanted)
        MakeFence(device);
}

void NoteGpuIdle(GfxDevice* device)
{
    GfxDeviceCache* cache = device->cache;
    for (const DeviceFence& fence : cache->fences)
        glDeleteSync(fence.sync);
    cache->fences.clear();
    // Also what was asked for and not made yet: that work is done as well.
    cache->passedFenceSerial = cache->nextFenceSerial++;
    cache->fenceWanted = false;
}

void DeleteDeviceFences(GfxDevice* device)
{
    GfxDeviceCache* cache = device->cache;
    if (Live(device))
        for (const DeviceFence& fence : cache->fences)
            glDeleteSync(fence.sync);
    cache->fences.clear();
}

int32_t MapDiscard(GfxContext* context, GfxBuffer* buffer, void** data)
{
    assert(context != nullptr && buffer != nullptr && data != nullptr &&
           "MapDiscard needs a context, a buffer and an output");
    *data = nullptr;
    if (!Live(context->device) || buffer->device != context->device)
        return E_FAIL_RESULT;
    if (buffer->desc.usage != GfxUsage::Dynamic || !buffer->desc.cpuWrite || buffer->mapped)
        return E_INVALIDARG_RESULT;
    GfxBufferRing* ring = buffer->ring;
    assert(ring != nullptr && "a dynamic buffer has its regions");
    if (!ring->staging.empty()) {
        buffer->mapped = true;
        *data = ring->staging.data();
        return S_OK_RESULT;
    }
    const uint32_t next = NextRegion(context->device, buffer);
    void* pointer = MapRegion(buffer, next);
    if (pointer == nullptr)
        return E_OUTOFMEMORY_RESULT;
    ring->start = next;
    ring->readBytes = 0;
    buffer->mapped = true;
    *data = pointer;
    return S_OK_RESULT;
}

void Unmap(GfxContext* context, GfxBuffer* buffer)
{
    assert(context != nullptr && buffer != nullptr && "Unmap needs a context and a buffer");
    if (!buffer->mapped || !Live(context->device))
        return;
    buffer->mapped = false;
    GfxBufferRing* ring = buffer->ring;
    if (!ring->staging.empty()) {
        StoreStagedContents(context->device, buffer);
        return;
    }
    if (ring->persistent == nullptr)
        UnmapRegion(buffer);
}
