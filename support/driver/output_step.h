// The output step of a time step: gather of the new pressure at every GPU's
// output points into staging_frame and its hand-over to the float writer.
#pragma once

#include "float_writer.h"
#include "gpu_streams.h"
#include "x_decomposition.h"

// Per-GPU tables have ngpu entries. For each GPU with output points, made
// current, on its output_stream: compute_genout_frame_multi at t = 0 (which
// records the indices), extract_pressure_values later; then the frame's
// hand-over (hand_over_output_frame). Every runtime call and launch is
// checked and a failure reported as made at file:line in function.
void run_output_step_2d(const char* file, int line, const char* function, int t, int nT, int ngpu, int nY,
                        x_decomposition_tables x_planes, gpu_stream_tables streams, const int* ncoordsout_local,
                        float* const* p, int* const* out_coords, int* const* out_index, float* const* out_values,
                        float* staging_frame, int ncoordsout, FloatWriterContext* writer);
void run_output_step_3d(const char* file, int line, const char* function, int t, int nT, int ngpu, int nY, int nZ,
                        x_decomposition_tables x_planes, gpu_stream_tables streams, const int* ncoordsout_local,
                        float* const* p, int* const* out_coords, int* const* out_index, float* const* out_values,
                        float* staging_frame, int ncoordsout, FloatWriterContext* writer);
