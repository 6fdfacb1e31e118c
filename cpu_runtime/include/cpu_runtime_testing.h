// The CPU runtime's own hooks for tests and measurements; the programs never
// call these.
#pragma once

#include <cstddef>

// Waits for all queued work, then frees every stream and allocation, forgets
// peer enables, pool access grants, fault counters, launch counts and every
// thread's last error and current device, and reads CPU_RUNTIME_DEVICES,
// _NO_PEER, _SYNC, _REPORT, _FAIL, _TRACE and _KERNELS again, so that one
// test process can try several configurations (setenv, then
// cpu_runtime_reset); a trace starts over in a truncated file, its
// allocations and streams numbered from the first again. No other thread may
// use the runtime meanwhile.
void cpu_runtime_reset(void);

// Bytes of device memory that device `device` holds now and held at most,
// for memory-per-point measurements.
size_t cpu_runtime_device_bytes(int device);
size_t cpu_runtime_device_peak_bytes(int device);

// The access (a cudaMemAccessFlags value) that device `device` has to the
// default pool of device `pool_device`: read-write for its own pool, else
// what cudaMemPoolSetAccess last granted it, none at first.
int cpu_runtime_pool_access(int pool_device, int device);

// True when the processor has AVX2 and FMA: registered kernels then run their
// AVX2+FMA block functions unless CPU_RUNTIME_KERNELS asks otherwise.
bool cpu_runtime_fma_copy_available(void);

// Kernel launches queued since start or reset, by the way they run their
// blocks (cpu_runtime_block_path).
struct cpu_runtime_launch_counts {
    unsigned long long generic;
    unsigned long long baseline;
    unsigned long long fma;
};
cpu_runtime_launch_counts cpu_runtime_launches(void);
