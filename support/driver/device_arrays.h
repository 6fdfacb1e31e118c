// Stream-ordered allocation, zero fill and upload of a GPU's device arrays,
// and their release, as lists: each call serves one line of a set-up table.
// Every element is a 4-byte value (float32 or int32); every runtime call is
// checked and a failure reported as made at file:line in function.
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

// cudaMallocAsync of `count` values on `stream` for each array of the list, in list order.
template <class T>
void allocate_async(const char* file, int line, const char* function, cudaStream_t stream, int count,
                    std::initializer_list<T**> arrays)
{
    for (T** array : arrays)
        __check_cuda(cudaMallocAsync(array, bytes_of(count), stream), file, line, function);
}

// cudaMemsetAsync to zero bytes of `count` values of each array, in list order.
void zero_async(const char* file, int line, const char* function, cudaStream_t stream, int count,
                std::initializer_list<float*> arrays);

// Host-to-device cudaMemcpyAsync of `count` values from source to destination.
template <class T>
void upload_async(const char* file, int line, const char* function, cudaStream_t stream, T* destination,
                  const T* source, int count)
{
    __check_cuda(cudaMemcpyAsync(destination, source, bytes_of(count), cudaMemcpyHostToDevice, stream), file, line,
                 function);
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
