// The output step of the 3D programs: the new pressure at every GPU's
// output points, gathered into one frame and handed to the float writer.
#include "output_step.h"

#include "check_cuda.h"
#include "kernel_launch.h"
#include "output_frame.h"
#include "output_gather.h"
#include "output_gather_3d.h"

void run_output_step_3d(const char* file, int line, const char* function, int t, int nT, int ngpu, int nY, int nZ,
                        x_decomposition_tables x_planes, gpu_stream_tables streams, const int* ncoordsout_local,
                        float* const* p, int* const* out_coords, int* const* out_index, float* const* out_values,
                        float* staging_frame, int ncoordsout, FloatWriterContext* writer)
{
    for (int i = 0; i < ngpu; ++i) {
        if (ncoordsout_local[i] <= 0)
            continue;
        __check_cuda(cudaSetDevice(i), file, line, function);
        const dim3 grid = item_grid(ncoordsout_local[i], gather_block);
        cudaStream_t stream = streams[output_stream][i];
        if (t == 0)
            // The records {x_local, y, z, x_global} are decoded once; each GPU reads a
            // point at its own x plane, output_start - gpu_domain_start into its domain.
            __check_cuda(launch_kernel(compute_genout_frame_multi, grid, dim3(gather_block), stream, out_index[i],
                                       out_values[i], p[i], out_coords[i], ncoordsout_local[i],
                                       x_planes[gpu_domain_local_nx][i], nY, nZ, x_planes[output_start][i],
                                       x_planes[output_end][i], halo,
                                       x_planes[output_start][i] - x_planes[gpu_domain_start][i]),
                         file, line, function);
        else
            __check_cuda(launch_kernel(extract_pressure_values, grid, dim3(gather_block), stream, out_index[i],
                                       out_values[i], p[i], ncoordsout_local[i]),
                         file, line, function);
    }
    hand_over_output_frame(file, line, function, t, nT, ngpu, streams, ncoordsout_local, out_values, staging_frame,
                           ncoordsout, writer);
}
