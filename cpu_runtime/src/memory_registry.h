// Lookups in the registry of live allocations.
#pragma once

#include <cstddef>

namespace cpu_runtime {

// True when [pointer, pointer + count) lies inside one live device allocation
// (plain or pool) of `device`.
bool device_range_ok(const void* pointer, size_t count, int device);

// The device whose live allocation holds `pointer`, or -1 when none does.
int device_holding(const void* pointer);

// True when `pointer` lies inside a live stream-ordered (pool) allocation.
bool pool_memory(const void* pointer);

// The serial number of the live allocation (of any kind) that holds
// `pointer` or ends right at it, and the pointer's byte offset in it; false
// when there is none.
bool find_allocation(const void* pointer, unsigned long long* serial, size_t* offset);

// Frees every allocation and zeroes the accounting (reset only).
void release_all_allocations();

}  // namespace cpu_runtime
