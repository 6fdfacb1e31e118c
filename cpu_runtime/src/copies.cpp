// Memsets and copies: each device-side range is checked against the live
// allocations of its device before anything is queued.
#include "memory_registry.h"
#include "runtime_state.h"
#include "stream_queue.h"
#include "trace.h"

#include <cstring>

using namespace cpu_runtime;

namespace {

// A host side is not checked: pageable host memory is not registered.
bool side_ok(const void* pointer, size_t count, bool device_side, int device)
{
    // A host side passes before `device_range_ok` is reached, so `device` matters only when
    // `device_side` is true.
    return !device_side || device_range_ok(pointer, count, device);
}

// Explicit kinds fix which sides must lie on `device`, the stream's device or the caller's current
// one. `cudaMemcpyDefault` ignores `device` and asks which device holds each pointer instead, so
// its two sides may sit on different devices. The result is only a verdict: callers record the
// error themselves.
cudaError_t check_copy(void* dst, const void* src, size_t count, cudaMemcpyKind kind, int device)
{
    // Both flags stay false for host to host, so that kind passes the check after the switch
    // without looking at either pointer.
    bool dst_device = false, src_device = false;
    switch (kind) {
    case cudaMemcpyHostToHost: break;
    case cudaMemcpyHostToDevice: dst_device = true; break;
    case cudaMemcpyDeviceToHost: src_device = true; break;
    case cudaMemcpyDeviceToDevice: dst_device = src_device = true; break;
    case cudaMemcpyDefault: {
        // The direction follows from the pointers, as with unified addressing.
        const int dst_holder = device_holding(dst), src_holder = device_holding(src);
        // A negative holder means that no device holds the pointer, and that side is then accepted
        // unchecked as host memory. A pointer held by device 1 must have all `count` bytes in
        // range on device 1, whichever device the stream belongs to.
        if (dst_holder >= 0 && !device_range_ok(dst, count, dst_holder))
            return cudaErrorInvalidValue;
        if (src_holder >= 0 && !device_range_ok(src, count, src_holder))
            return cudaErrorInvalidValue;
        return cudaSuccess;
    }
    default: return cudaErrorInvalidMemcpyDirection;
    }
    if (!side_ok(dst, count, dst_device, device) || !side_ok(src, count, src_device, device))
        return cudaErrorInvalidValue;
    return cudaSuccess;
}

// A copy or fill may go to a stream of any device, but one that touches
// stream-ordered (pool) memory needs the stream's device to be current.
cudaError_t check_pool_access(int stream_device_index, const void* first, const void* second)
{
    // Starts from the thread's current device, and a failure to find one is passed on before any
    // pointer is looked at.
    int current = 0;
    if (cudaError_t error = current_device(&current))
        return error;
    // When the devices match, neither pointer is looked up. With device 0 current and a stream of
    // device 1, a copy that touches pool memory on either side is refused, while one between other
    // allocations passes. A fill has one pointer and passes null as `second`.
    if (current != stream_device_index && (pool_memory(first) || (second != nullptr && pool_memory(second))))
        return cudaErrorInvalidResourceHandle;
    return cudaSuccess;
}

// Relies on the copy kinds being consecutive values from host-to-host up to default. Callers test
// this before the zero-count shortcut, so an empty copy with a bad kind still fails; `check_copy`
// would come too late to catch it.
bool valid_kind(cudaMemcpyKind kind)
{
    const int value = static_cast<int>(kind);
    return value >= cudaMemcpyHostToHost && value <= cudaMemcpyDefault;
}

// True when the copy reads host memory into device memory: the trace then
// identifies the uploaded bytes by their hash.
bool uploads(const void* dst, const void* src, cudaMemcpyKind kind)
{
    // For the default kind the pointers decide: a source held by no device and a destination held
    // by one make an upload. An explicit host-to-device kind counts as an upload without any
    // lookup.
    return kind == cudaMemcpyHostToDevice ||
           (kind == cudaMemcpyDefault && device_holding(src) < 0 && device_holding(dst) >= 0);
}

// The checks run in a fixed order, and the first one to fail decides the error code. Nothing is
// queued until all of them have passed.
cudaError_t memset_async(void* ptr, int value, size_t count, cudaStream_t stream)
{
    // Returned without `record_error`, because `injected_fault` has already stored the code in the
    // thread's slot. The other entry points follow the same pattern.
    if (cudaError_t fault = injected_fault("cudaMemsetAsync", cudaErrorInvalidValue))
        return fault;
    // An empty fill succeeds before the pointer and the stream are looked at, so neither has to be
    // valid.
    if (count == 0)
        return cudaSuccess;
    int device = 0;
    if (cudaError_t error = stream_device(stream, false, &device))
        return record_error(error);
    if (!device_range_ok(ptr, count, device))
        return record_error(cudaErrorInvalidValue);
    if (cudaError_t error = check_pool_access(device, ptr, nullptr))
        return record_error(error);
    // The task captures the pointer, value and count by copy, so it does not depend on this stack
    // frame. The memory itself must stay allocated until the task has run.
    if (cudaError_t error = enqueue(stream, false, [=] { std::memset(ptr, value, count); }))
        return record_error(error);
    return cudaSuccess;
}

// Adds to the fill's checks a test of the copy kind and of null pointers. The null test follows
// the zero-count return, so a null pointer with a count of 0 is accepted.
cudaError_t memcpy_async(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream)
{
    if (cudaError_t fault = injected_fault("cudaMemcpyAsync", cudaErrorInvalidValue))
        return fault;
    if (!valid_kind(kind))
        return record_error(cudaErrorInvalidMemcpyDirection);
    if (count == 0)
        return cudaSuccess;
    if (dst == nullptr || src == nullptr)
        return record_error(cudaErrorInvalidValue);
    int device = 0;
    if (cudaError_t error = stream_device(stream, false, &device))
        return record_error(error);
    // Range errors are reported ahead of pool-access errors: a pointer that fails both tests gives
    // `cudaErrorInvalidValue`, not `cudaErrorInvalidResourceHandle`.
    if (cudaError_t error = check_copy(dst, src, count, kind, device))
        return record_error(error);
    if (cudaError_t error = check_pool_access(device, dst, src))
        return record_error(error);
    // Only the addresses are captured, not the bytes. The source is read when the task runs, so
    // the caller must keep it unchanged and both buffers alive until then.
    if (cudaError_t error = enqueue(stream, false, [=] { std::memcpy(dst, src, count); }))
        return record_error(error);
    return cudaSuccess;
}

// Copies on the calling thread and has finished when it returns, so the caller may reuse `src` at
// once.
cudaError_t memcpy_sync(void* dst, const void* src, size_t count, cudaMemcpyKind kind)
{
    if (cudaError_t fault = injected_fault("cudaMemcpy", cudaErrorInvalidValue))
        return fault;
    if (!valid_kind(kind))
        return record_error(cudaErrorInvalidMemcpyDirection);
    if (count == 0)
        return cudaSuccess;
    if (dst == nullptr || src == nullptr)
        return record_error(cudaErrorInvalidValue);
    // With no stream argument, the thread's current device takes the place of the stream's device.
    // That also makes `check_pool_access` needless here, as it would compare the current device
    // with itself.
    int device = 0;
    if (cudaError_t error = current_device(&device))
        return record_error(error);
    if (cudaError_t error = check_copy(dst, src, count, kind, device))
        return record_error(error);
    // The per-thread default stream: it waits for no other stream.
    std::memcpy(dst, src, count);
    return cudaSuccess;
}

cudaError_t memcpy_peer_async(void* dst, int dst_device, const void* src, int src_device, size_t count,
                              cudaStream_t stream)
{
    if (cudaError_t fault = injected_fault("cudaMemcpyPeerAsync", cudaErrorInvalidValue))
        return fault;
    if (count == 0)
        return cudaSuccess;
    // The ordinals are tested before they are passed to the range checks. With two devices, 0 and
    // 1 are accepted and 2 gives `cudaErrorInvalidDevice`.
    const int devices = device_count();
    if (dst_device < 0 || dst_device >= devices || src_device < 0 || src_device >= devices)
        return record_error(cudaErrorInvalidDevice);
    // Each side is checked against the device named for it, and neither the current device nor the
    // stream's device plays a part.
    if (!device_range_ok(dst, count, dst_device) || !device_range_ok(src, count, src_device))
        return record_error(cudaErrorInvalidValue);
    // The call names its devices, so the stream may belong to any of them;
    // without peer access a GPU stages the copy through the host, same result.
    if (cudaError_t error = enqueue(stream, false, [=] { std::memcpy(dst, src, count); }))
        return record_error(error);
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaMemsetAsync(void* ptr, int value, size_t count, cudaStream_t stream)
{
    TraceLine line("cudaMemsetAsync");
    line.pointer("ptr", ptr).number("value", value).number("count", count).stream("stream", stream);
    return line.finish(memset_async(ptr, value, count, stream));
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream)
{
    TraceLine line("cudaMemcpyAsync");
    line.pointer("dst", dst).pointer("src", src).number("count", count).copy_kind("kind", kind).stream("stream", stream);
    // Testing `line` first skips the device lookups when it converts to false. The hash is added
    // after the call because it takes the call's result, and before `finish`, which ends the line.
    const bool upload = line && uploads(dst, src, kind);
    const cudaError_t result = memcpy_async(dst, src, count, kind, stream);
    if (upload)
        line.hash("hash", result, src, count);
    return line.finish(result);
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind)
{
    TraceLine line("cudaMemcpy");
    line.pointer("dst", dst).pointer("src", src).number("count", count).copy_kind("kind", kind);
    // Decided before the copy, as in `cudaMemcpyAsync`; here the copy has already completed when
    // the source is hashed.
    const bool upload = line && uploads(dst, src, kind);
    const cudaError_t result = memcpy_sync(dst, src, count, kind);
    if (upload)
        line.hash("hash", result, src, count);
    return line.finish(result);
}

cudaError_t cudaMemcpyPeerAsync(void* dst, int dst_device, const void* src, int src_device, size_t count,
                                cudaStream_t stream)
{
    TraceLine line("cudaMemcpyPeerAsync");
    line.pointer("dst", dst).number("dst_device", dst_device).pointer("src", src).number("src_device", src_device);
    line.number("count", count).stream("stream", stream);
    return line.finish(memcpy_peer_async(dst, dst_device, src, src_device, count, stream));
}
