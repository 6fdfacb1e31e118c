// Output gather of the later output steps, through the stored element indices.
#include "output_gather.h"

#include "kernel_launch.h"
#include "thread_index.h"

// out_values[i] = p[out_index[i]] for a record that passed at t = 0, else 0.0.
__global__ void extract_pressure_values(int* out_index, float* out_values, float* p, int ncoordsout_local)
{
    // The indices stored at t = 0 are only read from then on: read-only loads.
    const int* __restrict__ const out_index_table = out_index;
    const int i = thread_index_x();
    if (i >= ncoordsout_local)
        return;
    const int k = out_index_table[i];
    if (k < 0)
        out_values[i] = 0.0f;
    else
        out_values[i] = p[k];
}
TAVORIN_REGISTER_KERNEL(extract_pressure_values);
