// Heap requests of the host arrays, refused with a message instead of a null
// pointer that the driver would later dereference.
#include "host_array_blocks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void refuse_host_array(const int* extents, int extent_count)
{
    fprintf(stderr, "Error: cannot allocate a ");
    for (int e = 0; e < extent_count; ++e)
        fprintf(stderr, e == 0 ? "%d" : " x %d", extents[e]);
    fprintf(stderr, " host array\n");
    exit(EXIT_FAILURE);
}

} // namespace

int count_host_array_elements(int a, int b, const int* extents, int extent_count)
{
    const int64_t count = static_cast<int64_t>(a) * static_cast<int64_t>(b);
    if (a < 0 || b < 0 || count > INT32_MAX)
        refuse_host_array(extents, extent_count);
    return static_cast<int>(count);
}

void* request_host_block(int count, size_t element_size, const int* extents, int extent_count)
{
    // An empty array still gets one element, so its first pointer is a real
    // address and a null result always means the heap refused.
    const size_t elements = count > 0 ? static_cast<size_t>(count) : 1;
    void* block = malloc(elements * element_size);
    if (block == nullptr)
        refuse_host_array(extents, extent_count);
    return block;
}
