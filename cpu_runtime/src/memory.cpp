// Device, pool and pinned allocations: their registry and accounting, on
// the heap blocks of heap_blocks.h.
#include "memory_registry.h"

#include "cpu_runtime_testing.h"
#include "runtime_state.h"
#include "stream_queue.h"
#include "trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace cpu_runtime {
namespace {

// Pinned memory carries device -1, so the kind must be tested before the device is used as an
// index.
Usage& usage_of(State& s, const Allocation& allocation)
{
    return allocation.kind == AllocationKind::pinned ? s.pinned_usage : s.device_usage[allocation.device];
}

// A size of 0 succeeds and leaves *pointer as it was, as some CUDA versions
// do, so that code relying on a null pointer from it fails here too.
cudaError_t allocate(void** pointer, size_t size, Allocation allocation)
{
    if (size == 0)
        return cudaSuccess;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The serial staggers the block, so it is taken under the lock; a failed
    // allocation uses none up.
    const HeapBlock block = allocate_heap_block(size, s.allocations_made + 1);
    if (block.start == nullptr)
        return record_error(cudaErrorMemoryAllocation);
    allocation.size = size;
    allocation.serial = ++s.allocations_made;
    allocation.block = block;
    s.allocations[reinterpret_cast<uintptr_t>(block.start)] = allocation;
    Usage& usage = usage_of(s, allocation);
    usage.current += size;
    usage.peak = std::max(usage.peak, usage.current);
    *pointer = block.start;
    return cudaSuccess;
}

// Removes the record of `pointer`, which must be an allocation start of a
// kind that `accepts` allows, and frees the block.
template <typename Accepts>
cudaError_t release(void* pointer, Accepts accepts)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The key must match exactly, so a pointer into the middle of a block is refused, as is one
    // whose record is already gone.
    const auto it = s.allocations.find(reinterpret_cast<uintptr_t>(pointer));
    if (it == s.allocations.end() || !accepts(it->second))
        return record_error(cudaErrorInvalidValue);
    // The usage and the heap block are both reached through `it`, so the record is erased last.
    usage_of(s, it->second).current -= it->second.size;
    release_heap_block(it->second.block);
    s.allocations.erase(it);
    return cudaSuccess;
}

}  // namespace

bool device_range_ok(const void* pointer, size_t count, int device)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(pointer);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // upper_bound finds the first block that starts after the pointer, so the one before it has
    // the greatest start not above the pointer and is the only one that can hold it. At begin()
    // there is no such block.
    auto it = s.allocations.upper_bound(start);
    if (it == s.allocations.begin())
        return false;
    --it;
    const Allocation& allocation = it->second;
    const uintptr_t offset = start - it->first;
    // Comparing `count` with the bytes left avoids the overflow that offset + count could have. In
    // a 256-byte block at offset 240, a count of 16 passes and 17 fails; offset 256 fails even for
    // a count of 0.
    return allocation.kind != AllocationKind::pinned && allocation.device == device && offset < allocation.size &&
           count <= allocation.size - offset;
}

int device_holding(const void* pointer)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(pointer);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.allocations.upper_bound(start);
    if (it == s.allocations.begin())
        return -1;
    --it;
    // Pinned blocks count as held by no device, and the address just past a block's end is already
    // outside it.
    if (it->second.kind == AllocationKind::pinned || start - it->first >= it->second.size)
        return -1;
    return it->second.device;
}

bool pool_memory(const void* pointer)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(pointer);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.allocations.upper_bound(start);
    if (it == s.allocations.begin())
        return false;
    --it;
    return it->second.kind == AllocationKind::device_pool && start - it->first < it->second.size;
}

bool find_allocation(const void* pointer, unsigned long long* serial, size_t* offset)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(pointer);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.allocations.upper_bound(start);
    if (it == s.allocations.begin())
        return false;
    --it;
    // The comparison is > and not >=, so an offset equal to the size still matches: in a 64-byte
    // block, 64 is accepted and 65 is not. If another block starts at that very address,
    // upper_bound has already led to that one.
    if (start - it->first > it->second.size)
        return false;
    *serial = it->second.serial;
    *offset = start - it->first;
    return true;
}

// Queued operations may still use these blocks, so cpu_runtime_reset releases the streams first.
void release_all_allocations()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& entry : s.allocations)
        release_heap_block(entry.second.block);
    s.allocations.clear();
    s.allocations_made = 0;
    for (Usage& usage : s.device_usage)
        usage = Usage{};
    s.pinned_usage = Usage{};
}

}  // namespace cpu_runtime

using namespace cpu_runtime;

namespace {

cudaError_t allocate_device(void** ptr, size_t size)
{
    if (cudaError_t fault = injected_fault("cudaMalloc", cudaErrorMemoryAllocation))
        return fault;
    if (ptr == nullptr)
        return record_error(cudaErrorInvalidValue);
    int device = 0;
    // current_device locks the state mutex itself, so it has to run before allocate takes that
    // lock.
    if (cudaError_t error = current_device(&device))
        return record_error(error);
    return allocate(ptr, size, Allocation{AllocationKind::device, device, 0, 0});
}

cudaError_t allocate_pool(void** ptr, size_t size, cudaStream_t stream)
{
    if (cudaError_t fault = injected_fault("cudaMallocAsync", cudaErrorMemoryAllocation))
        return fault;
    if (ptr == nullptr)
        return record_error(cudaErrorInvalidValue);
    // The memory comes from the pool of the stream's device, whichever
    // device is current.
    int device = 0;
    if (cudaError_t error = stream_device(stream, false, &device))
        return record_error(error);
    // The block exists at once; stream order only matters for its first use,
    // which the stream's own queue already provides.
    return allocate(ptr, size, Allocation{AllocationKind::device_pool, device, 0, 0});
}

cudaError_t allocate_pinned(void** ptr, size_t size)
{
    if (cudaError_t fault = injected_fault("cudaMallocHost", cudaErrorMemoryAllocation))
        return fault;
    if (ptr == nullptr)
        return record_error(cudaErrorInvalidValue);
    return allocate(ptr, size, Allocation{AllocationKind::pinned, -1, 0, 0});
}

cudaError_t free_device(void* ptr)
{
    if (cudaError_t fault = injected_fault("cudaFree", cudaErrorInvalidValue))
        return fault;
    if (ptr == nullptr)
        return cudaSuccess;
    int device = -1;
    bool plain = false;
    {
        // This first lookup only learns the kind and the device. The lock must be dropped before
        // drain_device, which takes the same non-recursive mutex. release then looks the pointer
        // up again, so if another thread has freed it during the wait, this call gets
        // cudaErrorInvalidValue.
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.allocations.find(reinterpret_cast<uintptr_t>(ptr));
        if (it == s.allocations.end() || it->second.kind == AllocationKind::pinned)
            return record_error(cudaErrorInvalidValue);
        device = it->second.device;
        plain = it->second.kind == AllocationKind::device;
    }
    // Freeing cudaMalloc memory waits for the device, as on a GPU; pool
    // memory is released at once and its users must have finished.
    if (plain)
        drain_device(device);
    return release(ptr, [](const Allocation& a) { return a.kind != AllocationKind::pinned; });
}

cudaError_t free_pinned(void* ptr)
{
    if (cudaError_t fault = injected_fault("cudaFreeHost", cudaErrorInvalidValue))
        return fault;
    if (ptr == nullptr)
        return cudaSuccess;
    return release(ptr, [](const Allocation& a) { return a.kind == AllocationKind::pinned; });
}

// What an allocation stored for its trace line: nothing for 0 bytes, where
// *ptr may be anything the caller left there.
void* const* stored(void** ptr, size_t size)
{
    return size == 0 ? nullptr : ptr;
}

}  // namespace

cudaError_t cudaMalloc(void** ptr, size_t size)
{
    TraceLine line("cudaMalloc");
    const cudaError_t result = allocate_device(ptr, size);
    line.produced("ptr", result, stored(ptr, size)).number("size", size).text("kind", "device");
    return line.finish(result);
}

cudaError_t cudaMallocAsync(void** ptr, size_t size, cudaStream_t stream)
{
    TraceLine line("cudaMallocAsync");
    const cudaError_t result = allocate_pool(ptr, size, stream);
    line.produced("ptr", result, stored(ptr, size)).number("size", size).stream("stream", stream).text("kind", "pool");
    return line.finish(result);
}

cudaError_t cudaMallocHost(void** ptr, size_t size)
{
    TraceLine line("cudaMallocHost");
    const cudaError_t result = allocate_pinned(ptr, size);
    line.produced("ptr", result, stored(ptr, size)).number("size", size).text("kind", "pinned");
    return line.finish(result);
}

cudaError_t cudaFree(void* ptr)
{
    TraceLine line("cudaFree");
    // The pointer goes into the line before the free, while the registry still has the record that
    // gives its serial.
    line.pointer("ptr", ptr);
    return line.finish(free_device(ptr));
}

cudaError_t cudaFreeHost(void* ptr)
{
    TraceLine line("cudaFreeHost");
    line.pointer("ptr", ptr);
    return line.finish(free_pinned(ptr));
}

size_t cpu_runtime_device_bytes(int device)
{
    // Indexes up to max_devices - 1 are accepted, even beyond the configured count, where the
    // usage stays zero; others give 0 instead of reading outside the array.
    if (device < 0 || device >= max_devices)
        return 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.device_usage[device].current;
}

size_t cpu_runtime_device_peak_bytes(int device)
{
    if (device < 0 || device >= max_devices)
        return 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.device_usage[device].peak;
}
