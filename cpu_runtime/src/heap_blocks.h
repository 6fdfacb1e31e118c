// The memory behind device, pool and pinned allocations: 256-byte aligned
// as on a GPU, staggered within a page, large blocks in transparent huge
// pages; exact-size heap blocks under AddressSanitizer.
#pragma once

#include <cstddef>

namespace cpu_runtime {

struct HeapBlock {
    void* start;  // what the allocation hands out; null when the memory ran out
    void* base;  // what release_heap_block gives back
    size_t mapped;  // bytes mapped at base; 0 for a block of the C heap
};

// A block of at least `size` (> 0) bytes; `serial` picks its offset within a
// page, so that the same index of consecutive allocations falls into
// different cache sets.
HeapBlock allocate_heap_block(size_t size, unsigned long long serial);

void release_heap_block(const HeapBlock& block);

}  // namespace cpu_runtime
