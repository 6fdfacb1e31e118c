// The output step of the 2D programs: the new pressure at every GPU's
// output points, gathered into one frame and handed to the float writer.
#include "output_step.h"

#include "cuda_call.h"
#include "kernel_launch.h"
#include "output_frame.h"
#include "output_gather.h"
#include "output_gather_2d.h"

void run_output_step_2d(int checked, int t, int nT, int ngpu, int nY, const int* gpu_domain_start,
                        const int* gpu_domain_local_nx, const int* output_start, const int* output_end,
                        const int* ncoordsout_local, float* const* p, int* const* out_coords, int* const* out_index,
                        float* const* out_values, const cudaStream_t* body_stream,
                        const cudaStream_t* output_stream, float* staging_frame, int ncoordsout,
                        FloatWriterContext* writer)
{
    for (int i = 0; i < ngpu; ++i) {
        if (ncoordsout_local[i] <= 0)
            continue;
        CUDA_CALL(checked, cudaSetDevice(i));
        const dim3 grid((ncoordsout_local[i] + 15) / 16, 1);
        if (t == 0)
            // The records {x_local, y, x_global} are decoded once; each GPU reads a
            // point at its own x plane, output_start - gpu_domain_start into its domain.
            launch_kernel(compute_genout_frame_multi, grid, dim3(16, 1), output_stream[i], out_index[i],
                          out_values[i], p[i], out_coords[i], ncoordsout_local[i], gpu_domain_local_nx[i], nY,
                          output_start[i], output_end[i], 8, output_start[i] - gpu_domain_start[i]);
        else
            launch_kernel(extract_pressure_values, grid, dim3(16, 1), output_stream[i], out_index[i],
                          out_values[i], p[i], ncoordsout_local[i]);
    }
    hand_over_output_frame(checked, t, nT, ngpu, ncoordsout_local, out_values, body_stream, output_stream,
                           staging_frame, ncoordsout, writer);
}
