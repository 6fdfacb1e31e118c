// Allocation, zero fill and release of device arrays by lists and families.
#include "device_arrays.h"

// Member k of a family's order.
static int member(const int* order, int k)
{
    return order != nullptr ? order[k] : k;
}

void zero_async(const char* file, int line, const char* function, cudaStream_t stream, int count,
                std::initializer_list<float*> arrays)
{
    if (count == 0)
        return;
    for (float* array : arrays)
        __check_cuda(cudaMemsetAsync(array, 0, bytes_of(count), stream), file, line, function);
}

void free_arrays(const char* file, int line, const char* function, std::initializer_list<void*> arrays)
{
    for (void* array : arrays)
        __check_cuda(cudaFree(array), file, line, function);
}

void allocate_family_async(const char* file, int line, const char* function, cudaStream_t stream, int values,
                           float* (*family)[MAX_GPUS], const int* order, int count, int gpu)
{
    for (int k = 0; k < count; ++k)
        allocate_async(file, line, function, stream, values, {&family[member(order, k)][gpu]});
}

void zero_family_async(const char* file, int line, const char* function, cudaStream_t stream, int values,
                       float* (*family)[MAX_GPUS], const int* order, int count, int gpu)
{
    for (int k = 0; k < count; ++k)
        zero_async(file, line, function, stream, values, {family[member(order, k)][gpu]});
}

void free_family(const char* file, int line, const char* function, float* (*family)[MAX_GPUS], const int* order,
                 int count, int gpu)
{
    for (int k = 0; k < count; ++k)
        __check_cuda(cudaFree(family[member(order, k)][gpu]), file, line, function);
}
