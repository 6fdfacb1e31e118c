// Stream-ordered allocation, zero fill and upload of a GPU's device arrays,
// and their release, as lists: each call serves one line of a set-up table;
// and the plain device and pinned allocations. Every element is a 4-byte
// value (float32 or int32); every runtime call is checked and a failure
// reported as made at file:line in function.
//
// An array of no values is never allocated: its pointer is set to null and
// no call is made, since some CUDA versions return success for 0 bytes and
// leave the pointer as it was, whose release would then fail. Its release is
// then cudaFree(null) (cudaFreeHost(null)), which does nothing, and nothing
// is copied to it or filled.
#pragma once

#include <cstddef>
#include <initializer_list>

#include <cuda_runtime.h>

#include "check_cuda.h"
#include "driver_constants.h"

// Bytes of `count` 4-byte values: the count is formed in 32 bits, the size in 64.
inline size_t bytes_of(int count)
{
    return static_cast<size_t>(count) * 4;
}

// Sets *array to null, and for a count other than 0 makes it the allocation
// of `count` values that allocate(array, bytes) returns.
template <class T, class Allocate>
void allocate_unless_empty(const char* file, int line, const char* function, int count, T** array,
                           Allocate allocate)
{
    *array = nullptr;
    if (count != 0)
        __check_cuda(allocate(array, bytes_of(count)), file, line, function);
}

// cudaMallocAsync of `count` values on `stream` for each array of the list, in list order.
template <class T>
void allocate_async(const char* file, int line, const char* function, cudaStream_t stream, int count,
                    std::initializer_list<T**> arrays)
{
    for (T** array : arrays)
        allocate_unless_empty(file, line, function, count, array,
                              [stream](T** a, size_t bytes) { return cudaMallocAsync(a, bytes, stream); });
}

// cudaMalloc of `count` values on the current GPU.
template <class T>
void allocate_device(const char* file, int line, const char* function, int count, T** array)
{
    allocate_unless_empty(file, line, function, count, array, [](T** a, size_t bytes) { return cudaMalloc(a, bytes); });
}

// cudaMallocHost of `count` values.
template <class T>
void allocate_pinned(const char* file, int line, const char* function, int count, T** array)
{
    allocate_unless_empty(file, line, function, count, array,
                          [](T** a, size_t bytes) { return cudaMallocHost(a, bytes); });
}

// cudaMemsetAsync to zero bytes of `count` values of each array, in list order.
void zero_async(const char* file, int line, const char* function, cudaStream_t stream, int count,
                std::initializer_list<float*> arrays);

// Host-to-device cudaMemcpyAsync of `count` values from source to destination.
template <class T>
void upload_async(const char* file, int line, const char* function, cudaStream_t stream, T* destination,
                  const T* source, int count)
{
    if (count != 0)
        __check_cuda(cudaMemcpyAsync(destination, source, bytes_of(count), cudaMemcpyHostToDevice, stream), file,
                     line, function);
}

// cudaFree of each array of the list, in list order.
void free_arrays(const char* file, int line, const char* function, std::initializer_list<void*> arrays);

// A family of arrays of the same kind (the coefficient maps or the auxiliary
// fields of a program): family[member][i] is member's array on GPU i. The
// forms below work on GPU gpu's arrays of the members listed in `order`
// (count entries), one after the other; a null order is 0 .. count - 1.
void allocate_family_async(const char* file, int line, const char* function, cudaStream_t stream, int values,
                           float* (*family)[MAX_GPUS], const int* order, int count, int gpu);
void zero_family_async(const char* file, int line, const char* function, cudaStream_t stream, int values,
                       float* (*family)[MAX_GPUS], const int* order, int count, int gpu);
void free_family(const char* file, int line, const char* function, float* (*family)[MAX_GPUS], const int* order,
                 int count, int gpu);
