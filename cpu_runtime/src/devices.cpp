// Device count, the calling thread's current device and peer access.
#include "runtime_state.h"
#include "trace.h"

using namespace cpu_runtime;

namespace {

// Writes the count even when it is 0, so a caller that gets cudaErrorNoDevice still finds 0 in
// *count; a null count is refused before anything is written.
cudaError_t get_device_count(int* count)
{
    // An injected fault comes before the argument checks, here and in the functions below: it is
    // returned even for a call whose arguments are invalid, and nothing is written or changed.
    if (cudaError_t fault = injected_fault("cudaGetDeviceCount", cudaErrorInvalidDevice))
        return fault;
    if (count == nullptr)
        return record_error(cudaErrorInvalidValue);
    *count = device_count();
    return *count == 0 ? record_error(cudaErrorNoDevice) : cudaSuccess;
}

cudaError_t set_device(int device)
{
    if (cudaError_t fault = injected_fault("cudaSetDevice", cudaErrorInvalidDevice))
        return fault;
    // Valid ordinals depend on the configured device count; a refused one leaves the thread's
    // current device as it was.
    if (!valid_ordinal(device, device_count()))
        return record_error(cudaErrorInvalidDevice);
    thread_slot().device = device;
    return cudaSuccess;
}

cudaError_t get_device(int* device)
{
    if (cudaError_t fault = injected_fault("cudaGetDevice", cudaErrorInvalidDevice))
        return fault;
    if (device == nullptr)
        return record_error(cudaErrorInvalidValue);
    if (cudaError_t error = current_device(device))
        return record_error(error);
    return cudaSuccess;
}

// Answers from the configuration alone: whether access has been enabled plays no part. On an error
// *can_access is left untouched.
cudaError_t can_access_peer(int* can_access, int device, int peer_device)
{
    if (cudaError_t fault = injected_fault("cudaDeviceCanAccessPeer", cudaErrorInvalidDevice))
        return fault;
    if (can_access == nullptr)
        return record_error(cudaErrorInvalidValue);
    State& s = state();
    // One lock spans both ordinal checks and the no_peer lookup, so they all see the same
    // configuration. The lookup is by ordered pair: an entry {0, 1} alone gives 0 for device 0
    // asking about 1, but 1 for device 1 asking about 0.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!valid_ordinal(device, s.config.device_count) || !valid_ordinal(peer_device, s.config.device_count))
        return record_error(cudaErrorInvalidDevice);
    // A device is not its own peer.
    *can_access = device != peer_device && s.config.no_peer.count({device, peer_device}) == 0;
    return cudaSuccess;
}

// Grants one direction only, from the calling thread's current device to peer_device; flags must
// be 0.
cudaError_t enable_peer_access(int peer_device, unsigned int flags)
{
    if (cudaError_t fault = injected_fault("cudaDeviceEnablePeerAccess", cudaErrorInvalidDevice))
        return fault;
    if (flags != 0)
        return record_error(cudaErrorInvalidValue);
    int device = 0;
    if (cudaError_t error = current_device(&device))
        return record_error(error);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!valid_ordinal(peer_device, s.config.device_count) || peer_device == device ||
        s.config.no_peer.count({device, peer_device}) != 0)
        return record_error(cudaErrorInvalidDevice);
    // insert reports false for a pair already in the set: device 0 enabling 1 twice gets the error
    // the second time, while device 1 enabling 0 is a separate pair and succeeds.
    if (!s.peer_enabled.insert({device, peer_device}).second)
        return record_error(cudaErrorPeerAccessAlreadyEnabled);
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaGetDeviceCount(int* count)
{
    TraceLine line("cudaGetDeviceCount");
    // Runs before the value is traced, since *count is only filled in by this call.
    const cudaError_t result = get_device_count(count);
    line.produced("count", result, count);
    return line.finish(result);
}

cudaError_t cudaSetDevice(int device)
{
    TraceLine line("cudaSetDevice");
    line.number("device", device);
    return line.finish(set_device(device));
}

cudaError_t cudaGetDevice(int* device)
{
    TraceLine line("cudaGetDevice");
    const cudaError_t result = get_device(device);
    line.produced("device", result, device);
    return line.finish(result);
}

cudaError_t cudaDeviceCanAccessPeer(int* can_access, int device, int peer_device)
{
    TraceLine line("cudaDeviceCanAccessPeer");
    const cudaError_t result = can_access_peer(can_access, device, peer_device);
    line.produced("can_access", result, can_access).number("device", device).number("peer_device", peer_device);
    return line.finish(result);
}

cudaError_t cudaDeviceEnablePeerAccess(int peer_device, unsigned int flags)
{
    TraceLine line("cudaDeviceEnablePeerAccess");
    line.number("peer_device", peer_device).number("flags", flags);
    return line.finish(enable_peer_access(peer_device, flags));
}
