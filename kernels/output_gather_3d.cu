// Output gather of the first output step in 3D.
#include "output_gather_3d.h"

#include "kernel_launch.h"
#include "thread_index.h"

// k = ((lx + gpu_domain_local_nx)*nY + y)*nZ + z, the point (lx, y, z) of
// level 1; out_values[i] = p[k], out_index[i] = k when the record passes.
__global__ void compute_genout_frame_multi(int* out_index, float* out_values, float* p, int* out_coords,
                                           int ncoordsout_local, int gpu_domain_local_nx, int nY, int nZ,
                                           int output_start, int output_end, int halo, int output_offset)
{
    // The records are never written while a launch runs: read-only loads.
    const int* __restrict__ const out_coords_table = out_coords;
    const int i = thread_index_x();
    if (i >= ncoordsout_local)
        return;
    const int x_local = out_coords_table[4 * i];
    const int y = out_coords_table[4 * i + 1];
    const int z = out_coords_table[4 * i + 2];
    const int x_global = out_coords_table[4 * i + 3];
    const int lx = x_local + output_offset;
    // The test keeps every read inside level 1: a point in the y or z margin,
    // or outside this GPU's output range, gives no output.
    const bool readable = output_start <= x_global && x_global < output_end && 0 <= lx && lx < gpu_domain_local_nx &&
                          halo <= y && y < nY - halo && halo <= z && z < nZ - halo;
    if (!readable) {
        out_values[i] = 0.0f;
        out_index[i] = failed_output_record;
        return;
    }
    const int k = ((lx + gpu_domain_local_nx) * nY + y) * nZ + z;
    out_values[i] = p[k];
    out_index[i] = k;
}
TAVORIN_REGISTER_KERNEL(compute_genout_frame_multi);
