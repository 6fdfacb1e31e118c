// The output step of a time step: gather of the new pressure at every GPU's
// output points into staging_frame and its hand-over to the float writer.
#pragma once

#include <cuda_runtime.h>

#include "float_writer.h"

// Per-GPU tables have ngpu entries. For each GPU with output points, on its
// output_stream: compute_genout_frame_multi at t = 0 (which records the
// indices), extract_pressure_values later, then the copy of its values into
// staging_frame after those of the GPUs before it; waits for every
// output_stream; fill_float_buffer with last = (t == nT - 1); waits for every
// body_stream, then output_stream. Makes each GPU current itself.
void run_output_step_2d(int checked, int t, int nT, int ngpu, int nY, const int* gpu_domain_start,
                        const int* gpu_domain_local_nx, const int* output_start, const int* output_end,
                        const int* ncoordsout_local, float* const* p, int* const* out_coords, int* const* out_index,
                        float* const* out_values, const cudaStream_t* body_stream,
                        const cudaStream_t* output_stream, float* staging_frame, int ncoordsout,
                        FloatWriterContext* writer);
void run_output_step_3d(int checked, int t, int nT, int ngpu, int nY, int nZ, const int* gpu_domain_start,
                        const int* gpu_domain_local_nx, const int* output_start, const int* output_end,
                        const int* ncoordsout_local, float* const* p, int* const* out_coords, int* const* out_index,
                        float* const* out_values, const cudaStream_t* body_stream,
                        const cudaStream_t* output_stream, float* staging_frame, int ncoordsout,
                        FloatWriterContext* writer);
