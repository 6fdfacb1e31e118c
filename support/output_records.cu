// The device output arrays of one GPU, shared by the 2D and 3D record builders.
#include "output_records.h"

#include <cstddef>

#include <cuda_runtime.h>

#include "cuda_call.h"

void allocate_output_arrays(int checked, int n, int columns, const int* out_coords_host, float** out_values,
                            int** out_coords, int** out_index)
{
    const size_t values_bytes = static_cast<size_t>(n) * 4;
    const size_t records_bytes = static_cast<size_t>(n) * columns * 4;
    CUDA_CALL(checked, cudaMalloc(out_values, values_bytes));
    CUDA_CALL(checked, cudaMalloc(out_coords, records_bytes));
    CUDA_CALL(checked, cudaMemcpy(*out_coords, out_coords_host, records_bytes, cudaMemcpyHostToDevice));
    CUDA_CALL(checked, cudaMalloc(out_index, values_bytes));
}
