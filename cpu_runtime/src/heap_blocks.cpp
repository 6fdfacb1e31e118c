// Heap blocks of the allocations. Arrays that all start at the same offset
// within a page put the same index of every array into one L1 set, which the
// update kernels, reading a dozen arrays at one index, pay for in misses:
// each block starts 256 * (serial % 16) bytes into a page instead.
#include "heap_blocks.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define CPU_RUNTIME_EXACT_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CPU_RUNTIME_EXACT_BLOCKS 1
#endif
#endif

namespace cpu_runtime {
namespace {

constexpr size_t device_alignment = 256;

#ifndef CPU_RUNTIME_EXACT_BLOCKS

constexpr size_t page_bytes = 4096;
constexpr size_t huge_page_bytes = size_t{2} << 20;
constexpr unsigned long long stagger_slots = page_bytes / device_alignment;

size_t round_up(size_t value, size_t step)
{
    return (value + step - 1) / step * step;
}

// A mapping that starts on a 2 MiB boundary, advised into transparent huge
// pages; the unaligned head and the tail beyond the last page are unmapped.
HeapBlock map_huge(size_t size, size_t offset)
{
    const size_t wanted = round_up(offset + size, page_bytes);
    void* mapping = mmap(nullptr, wanted + huge_page_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return HeapBlock{nullptr, nullptr, 0};
    const uintptr_t first = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = round_up(first, huge_page_bytes);
    if (aligned > first)
        munmap(mapping, aligned - first);
    const uintptr_t end = first + wanted + huge_page_bytes;
    if (end > aligned + wanted)
        munmap(reinterpret_cast<void*>(aligned + wanted), end - (aligned + wanted));
    void* base = reinterpret_cast<void*>(aligned);
    // Advice only: without huge pages the block still works.
    madvise(base, wanted, MADV_HUGEPAGE);
    return HeapBlock{reinterpret_cast<char*>(base) + offset, base, wanted};
}

#endif

}  // namespace

HeapBlock allocate_heap_block(size_t size, unsigned long long serial)
{
#ifdef CPU_RUNTIME_EXACT_BLOCKS
    // Exactly `size` bytes, so that AddressSanitizer sees any access past
    // the end; no stagger, speed does not matter here.
    (void)serial;
    void* block = nullptr;
    if (posix_memalign(&block, device_alignment, size) != 0)
        return HeapBlock{nullptr, nullptr, 0};
    return HeapBlock{block, block, 0};
#else
    // No size this large can be mapped; the guard keeps the rounding below
    // from wrapping around.
    if (size > SIZE_MAX / 2)
        return HeapBlock{nullptr, nullptr, 0};
    const size_t offset = static_cast<size_t>(serial % stagger_slots) * device_alignment;
    if (size >= huge_page_bytes)
        return map_huge(size, offset);
    void* block = nullptr;
    if (posix_memalign(&block, page_bytes, offset + size) != 0)
        return HeapBlock{nullptr, nullptr, 0};
    return HeapBlock{static_cast<char*>(block) + offset, block, 0};
#endif
}

void release_heap_block(const HeapBlock& block)
{
    if (block.mapped != 0)
        munmap(block.base, block.mapped);
    else
        std::free(block.base);
}

}  // namespace cpu_runtime
