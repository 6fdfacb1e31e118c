// Building the trace line of one call: its fields, and the names that stand
// for allocations, streams, pools and copy kinds.
#include "trace.h"

#include "mem_pools.h"
#include "memory_registry.h"
#include "runtime_state.h"
#include "stream_queue.h"

#include <cstdint>
#include <cstdio>

namespace cpu_runtime {
namespace {

// Names an address by its allocation's serial, so the text does not depend on where memory was
// placed. In the third allocation since start or reset, the first byte is "m3" and byte 16 is
// "m3+16". A pointer right at the end still matches: for 64 bytes it is "m3+64". An address in no
// live allocation, even one freed earlier, gives "host".
std::string pointer_name(const void* pointer)
{
    if (pointer == nullptr)
        return "null";
    unsigned long long serial = 0;
    size_t offset = 0;
    if (!find_allocation(pointer, &serial, &offset))
        return "host";
    std::string name = "m" + std::to_string(serial);
    if (offset != 0)
        name += "+" + std::to_string(offset);
    return name;
}

std::string stream_name(cudaStream_t stream)
{
    // These three handle values are small integers, not stream objects, so they are sorted out
    // before the lookup.
    switch (reinterpret_cast<uintptr_t>(stream)) {
    case 0: return "default";
    case 1: return "legacy";
    case 2: return "per_thread";
    }
    int device = 0, serial = 0;
    // Destroyed streams are still known until a reset, so a stale handle keeps its name. The
    // second stream created on device 1 is "s1.1".
    if (!known_stream(stream, &device, &serial))
        return "unknown";
    return "s" + std::to_string(device) + "." + std::to_string(serial);
}

std::string pool_name(cudaMemPool_t pool)
{
    if (pool == nullptr)
        return "null";
    const int device = pool_device(pool);
    return device < 0 ? "unknown" : "pool" + std::to_string(device);
}

std::string access_text(const cudaMemAccessDesc& desc)
{
    // Only the device location type is spelled out; other types appear as their enum number.
    // Read-write access for device 1 gives "device:1:3".
    const std::string location = desc.location.type == cudaMemLocationTypeDevice
                                     ? std::string("device")
                                     : std::to_string(static_cast<int>(desc.location.type));
    return location + ":" + std::to_string(desc.location.id) + ":" + std::to_string(static_cast<int>(desc.flags));
}

std::string copy_kind_name(cudaMemcpyKind kind)
{
    switch (kind) {
    case cudaMemcpyHostToHost: return "HostToHost";
    case cudaMemcpyHostToDevice: return "HostToDevice";
    case cudaMemcpyDeviceToHost: return "DeviceToHost";
    case cudaMemcpyDeviceToDevice: return "DeviceToDevice";
    case cudaMemcpyDefault: return "Default";
    }
    // Reached only by a value outside the enumerators above, which a caller can pass through a
    // cast; the number keeps it visible in the trace.
    return std::to_string(static_cast<int>(kind));
}

std::string argument_text(const cpu_runtime_trace_argument& argument)
{
    switch (argument.type) {
    case cpu_runtime_trace_argument::pointer: return pointer_name(argument.address);
    case cpu_runtime_trace_argument::signed_integer: return std::to_string(argument.signed_value);
    case cpu_runtime_trace_argument::unsigned_integer: return std::to_string(argument.unsigned_value);
    case cpu_runtime_trace_argument::floating_point: {
        char text[64];
        // Hexadecimal floating point loses no bits, so two values that differ slightly never trace
        // alike, as rounded decimals could; 0.5 gives "0x1p-1".
        std::snprintf(text, sizeof text, "%a", argument.floating_value);
        return text;
    }
    case cpu_runtime_trace_argument::other: break;
    }
    return "?";
}

}  // namespace

unsigned long long fnv1a_64(const void* data, size_t count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned long long hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; ++i) {
        // The xor comes before the multiplication; the other order would be plain FNV-1 with
        // different hashes. The product wraps modulo 2^64, and a count of 0 returns the starting
        // value without reading the data.
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The decision is taken once, here. If tracing ends before finish(), the line is still built, and
// write_trace_line drops it because no file is open.
TraceLine::TraceLine(const char* call) : active_(tracing())
{
    if (!active_)
        return;
    line_ = call;
    int device = 0;
    text("current", current_device(&device) == cudaSuccess ? std::to_string(device) : "none");
}

TraceLine& TraceLine::text(const char* key, const std::string& value)
{
    if (active_) {
        line_ += ' ';
        line_ += key;
        line_ += '=';
        line_ += value;
    }
    return *this;
}

TraceLine& TraceLine::pointer(const char* key, const void* value)
{
    // text() tests active_ too, but its argument would be built first; testing here spares the
    // registry lookup while tracing is off. The name reflects the moment of this call, so a
    // pointer about to be freed must be added before its release.
    return active_ ? text(key, pointer_name(value)) : *this;
}

TraceLine& TraceLine::stream(const char* key, cudaStream_t value)
{
    return active_ ? text(key, stream_name(value)) : *this;
}

TraceLine& TraceLine::pool(const char* key, cudaMemPool_t value)
{
    return active_ ? text(key, pool_name(value)) : *this;
}

TraceLine& TraceLine::access_list(const char* key, const cudaMemAccessDesc* list, size_t count)
{
    if (!active_)
        return *this;
    if (list == nullptr)
        return text(key, "null");
    std::string descriptors;
    for (size_t i = 0; i < count; ++i) {
        if (i != 0)
            descriptors += ',';
        descriptors += access_text(list[i]);
    }
    // A non-null list with a count of 0 leaves the value empty, which differs from "null".
    return text(key, descriptors);
}

TraceLine& TraceLine::copy_kind(const char* key, cudaMemcpyKind kind)
{
    return active_ ? text(key, copy_kind_name(kind)) : *this;
}

TraceLine& TraceLine::shape(const char* key, dim3 value)
{
    if (active_)
        text(key, std::to_string(value.x) + "," + std::to_string(value.y) + "," + std::to_string(value.z));
    return *this;
}

TraceLine& TraceLine::arguments(const char* key, const cpu_runtime_trace_argument* arguments, size_t count)
{
    if (!active_)
        return *this;
    std::string list;
    for (size_t i = 0; i < count; ++i) {
        if (i != 0)
            list += ',';
        list += argument_text(arguments[i]);
    }
    return text(key, list);
}

TraceLine& TraceLine::produced(const char* key, cudaError_t result, const int* value)
{
    // The result is tested before the dereference, since a failed call may have left the output
    // unset.
    if (active_)
        text(key, result == cudaSuccess && value != nullptr ? std::to_string(*value) : "-");
    return *this;
}

TraceLine& TraceLine::produced(const char* key, cudaError_t result, void* const* value)
{
    if (active_)
        text(key, result == cudaSuccess && value != nullptr ? pointer_name(*value) : "-");
    return *this;
}

TraceLine& TraceLine::produced(const char* key, cudaError_t result, const cudaStream_t* value)
{
    if (active_)
        text(key, result == cudaSuccess && value != nullptr ? stream_name(*value) : "-");
    return *this;
}

TraceLine& TraceLine::produced(const char* key, cudaError_t result, const cudaMemPool_t* value)
{
    if (active_)
        text(key, result == cudaSuccess && value != nullptr ? pool_name(*value) : "-");
    return *this;
}

TraceLine& TraceLine::hash(const char* key, cudaError_t result, const void* source, size_t count)
{
    if (!active_)
        return *this;
    if (result != cudaSuccess)
        return text(key, "-");
    // Sixteen zero-padded hex digits and the terminator.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", fnv1a_64(source, count));
    return text(key, digits);
}

// Call this once, last: line_ is not cleared, so a second call would write the whole line again
// with another result field. The result passes through unchanged, so a caller can return this
// expression directly whether or not tracing is on.
cudaError_t TraceLine::finish(cudaError_t result)
{
    if (active_) {
        line_ += " result=" + std::to_string(static_cast<int>(result)) + "\n";
        write_trace_line(line_);
    }
    return result;
}

}  // namespace cpu_runtime
