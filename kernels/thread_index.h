// Global thread indices of a launch, in 32-bit signed arithmetic.
#pragma once

#include <cuda_runtime.h>

// blockIdx * blockDim + threadIdx along one axis; each factor is made signed
// first, so the index is a plain int that comparisons treat as signed.
__device__ __forceinline__ int thread_index_x()
{
    return static_cast<int>(blockIdx.x) * static_cast<int>(blockDim.x) + static_cast<int>(threadIdx.x);
}

__device__ __forceinline__ int thread_index_y()
{
    return static_cast<int>(blockIdx.y) * static_cast<int>(blockDim.y) + static_cast<int>(threadIdx.y);
}

__device__ __forceinline__ int thread_index_z()
{
    return static_cast<int>(blockIdx.z) * static_cast<int>(blockDim.z) + static_cast<int>(threadIdx.z);
}
