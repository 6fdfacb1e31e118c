// Default memory pools and the access that other devices are granted to
// them.
#include "mem_pools.h"

#include "cpu_runtime_testing.h"
#include "runtime_state.h"
#include "trace.h"

using namespace cpu_runtime;

// The pools carry no state of their own: the handle of device d's pool is
// the address of pools[d], and what has been granted lives in State.
struct CUmemPoolHandle_st {};

namespace {

CUmemPoolHandle_st pools[max_devices];

bool known_flags(cudaMemAccessFlags flags)
{
    return flags == cudaMemAccessFlagsProtNone || flags == cudaMemAccessFlagsProtRead ||
           flags == cudaMemAccessFlagsProtReadWrite;
}

cudaError_t get_default_pool(cudaMemPool_t* mem_pool, int device)
{
    if (cudaError_t fault = injected_fault("cudaDeviceGetDefaultMemPool", cudaErrorInvalidDevice))
        return fault;
    if (mem_pool == nullptr)
        return record_error(cudaErrorInvalidValue);
    if (!valid_ordinal(device, device_count()))
        return record_error(cudaErrorInvalidDevice);
    *mem_pool = &pools[device];
    return cudaSuccess;
}

// The whole list is checked before any grant changes, so a refused call
// grants nothing.
cudaError_t set_pool_access(cudaMemPool_t mem_pool, const cudaMemAccessDesc* desc_list, size_t count)
{
    if (cudaError_t fault = injected_fault("cudaMemPoolSetAccess", cudaErrorInvalidDevice))
        return fault;
    const int owner = pool_device(mem_pool);
    if (owner < 0 || desc_list == nullptr || count == 0)
        return record_error(cudaErrorInvalidValue);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (size_t k = 0; k < count; ++k) {
        const cudaMemAccessDesc& desc = desc_list[k];
        if (desc.location.type != cudaMemLocationTypeDevice || !known_flags(desc.flags))
            return record_error(cudaErrorInvalidValue);
        const int device = desc.location.id;
        if (!valid_ordinal(device, s.config.device_count))
            return record_error(cudaErrorInvalidDevice);
        // The resident device keeps its read-write access: granting it again
        // does nothing, taking any of it away is refused.
        if (device == owner && desc.flags != cudaMemAccessFlagsProtReadWrite)
            return record_error(cudaErrorInvalidValue);
        if (s.config.no_peer.count({device, owner}) != 0)
            return record_error(cudaErrorInvalidDevice);
    }
    for (size_t k = 0; k < count; ++k) {
        const int device = desc_list[k].location.id;
        if (device == owner)
            continue;
        if (desc_list[k].flags == cudaMemAccessFlagsProtNone)
            s.pool_access.erase({owner, device});
        else
            s.pool_access[{owner, device}] = desc_list[k].flags;
    }
    return cudaSuccess;
}

}  // namespace

namespace cpu_runtime {

int pool_device(cudaMemPool_t pool)
{
    const int count = device_count();
    for (int device = 0; device < count; ++device)
        if (pool == &pools[device])
            return device;
    return -1;
}

}  // namespace cpu_runtime

int cpu_runtime_pool_access(int pool_device, int device)
{
    if (pool_device == device)
        return cudaMemAccessFlagsProtReadWrite;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto granted = s.pool_access.find({pool_device, device});
    return granted == s.pool_access.end() ? cudaMemAccessFlagsProtNone : granted->second;
}

cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* mem_pool, int device)
{
    TraceLine line("cudaDeviceGetDefaultMemPool");
    const cudaError_t result = get_default_pool(mem_pool, device);
    line.produced("mem_pool", result, mem_pool).number("device", device);
    return line.finish(result);
}

cudaError_t cudaMemPoolSetAccess(cudaMemPool_t mem_pool, const cudaMemAccessDesc* desc_list, size_t count)
{
    TraceLine line("cudaMemPoolSetAccess");
    line.pool("mem_pool", mem_pool).access_list("desc_list", desc_list, count).number("count", count);
    return line.finish(set_pool_access(mem_pool, desc_list, count));
}
