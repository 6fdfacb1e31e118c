// The device output arrays of one GPU, shared by the 2D and 3D record builders.
#include "output_records.h"

#include <cuda_runtime.h>

#include "check_cuda.h"
#include "device_arrays.h"

void allocate_output_arrays(const char* file, int line, const char* function, int n, int columns,
                            const int* out_coords_host, float** out_values, int** out_coords, int** out_index)
{
    allocate_device(file, line, function, n, out_values);
    allocate_device(file, line, function, n * columns, out_coords);
    if (n != 0)
        __check_cuda(cudaMemcpy(*out_coords, out_coords_host, bytes_of(n * columns), cudaMemcpyHostToDevice), file,
                     line, function);
    allocate_device(file, line, function, n, out_index);
}
