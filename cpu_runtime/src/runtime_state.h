// Private state of the CPU runtime: configuration, live streams and
// allocations, peer enables, pool access, fault counters and the per-thread
// slots.
#pragma once

#include "heap_blocks.h"

#include <cuda_runtime.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace cpu_runtime {

constexpr int max_devices = 16;
// Priorities a current GPU reports: 0 is the least, -5 the greatest.
constexpr int least_stream_priority = 0;
constexpr int greatest_stream_priority = -5;

struct FaultRule {
    std::string function;
    long long call;  // 1-based call number of `function` that fails
    cudaError_t code;  // cudaSuccess: the function's fitting code
};

// Which block functions launches run (CPU_RUNTIME_KERNELS).
enum class KernelChoice {
    best,  // the AVX2+FMA copy where the processor has both, else the baseline one
    baseline,
    generic,  // every kernel through the per-thread call, registered or not
};

struct Config {
    int device_count = 1;
    std::set<std::pair<int, int>> no_peer;  // (device, peer): device cannot access peer
    bool synchronous = false;  // every stream operation runs at issue
    bool report = false;  // print memory use at exit
    std::vector<FaultRule> faults;
    std::string trace_path;  // empty: no call trace
    KernelChoice kernels = KernelChoice::best;
};

// Reads CPU_RUNTIME_DEVICES, _NO_PEER, _SYNC, _REPORT, _FAIL, _TRACE and
// _KERNELS.
Config read_config();

enum class AllocationKind { device, device_pool, pinned };

struct Allocation {
    AllocationKind kind;
    int device;  // owning device; -1 for pinned memory
    size_t size;  // as requested, for the accounting and the range checks
    unsigned long long serial;  // 1 for the first allocation since start or reset, as the trace names it
    HeapBlock block{};
};

struct Usage {
    size_t current = 0;
    size_t peak = 0;
};

struct State {
    std::mutex mutex;  // guards every member below but the atomics
    Config config;
    std::unordered_set<cudaStream_t> live_streams;
    // Destroyed streams are kept (joined, empty) until a reset, so a stale
    // handle never aliases a new stream and a drain in flight stays valid.
    std::vector<cudaStream_t> retired_streams;
    std::map<uintptr_t, Allocation> allocations;  // keyed by start address
    unsigned long long allocations_made = 0;
    int streams_created[max_devices] = {};  // per device, since start or reset
    Usage device_usage[max_devices];
    Usage pinned_usage;
    std::set<std::pair<int, int>> peer_enabled;  // (device, peer)
    // (pool's device, device) -> access granted to that device's default
    // pool; a pool's own device always has read-write access.
    std::map<std::pair<int, int>, cudaMemAccessFlags> pool_access;
    std::map<std::string, long long> call_counts;  // per runtime function, while faults are armed
    std::atomic<bool> faults_armed{false};
    // config.kernels, read by every launch without the lock.
    std::atomic<KernelChoice> kernel_choice{KernelChoice::best};
    // Launches queued since start or reset, by cpu_runtime_block_path.
    std::atomic<unsigned long long> launches[3] = {};
    // Bumped by a reset: a thread slot of an older generation starts over.
    std::atomic<unsigned> generation{0};
};

// The one instance, created on first use and never destroyed, so that exit()
// with busy stream workers runs no destructor under them.
State& state();

// Per host thread: last error and current device.
struct ThreadSlot {
    unsigned generation;
    cudaError_t last_error;
    int device;
};
ThreadSlot& thread_slot();

// Stores `error` as the calling thread's last error and returns it.
cudaError_t record_error(cudaError_t error);

// Counts a call of `function`; when a fault rule names this call, records
// and returns its code (or `fitting`), else returns cudaSuccess.
cudaError_t injected_fault(const char* function, cudaError_t fitting);

int device_count();
// True for a device ordinal of 0 .. count - 1.
inline bool valid_ordinal(int device, int count)
{
    return device >= 0 && device < count;
}
// cudaSuccess when the calling thread has a usable current device.
cudaError_t current_device(int* device);

}  // namespace cpu_runtime
