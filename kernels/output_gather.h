// Output gather of the later output steps, through the element indices that
// the first output step stored; the same for 2D and 3D.
#pragma once

#include <cuda_runtime.h>

// out_index entry of a record that failed the gather test at t = 0: it gives
// 0.0 at every output step and p is never read for it.
constexpr int failed_output_record = -1;

// One thread per record i < ncoordsout_local: out_values[i] = p[out_index[i]],
// or 0.0 when out_index[i] is negative.
__global__ void extract_pressure_values(int* out_index, float* out_values, float* p, int ncoordsout_local);
