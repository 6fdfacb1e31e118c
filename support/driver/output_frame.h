// The part of the output step after the gather, the same in 2D and 3D: the
// gathered values into staging_frame, and the frame into the float writer.
#pragma once

#include "float_writer.h"
#include "gpu_streams.h"

// Per-GPU tables have ngpu entries. For each GPU with output points, copies
// its out_values on its output_stream into staging_frame after the values of
// the GPUs before it; waits for every output_stream; fill_float_buffer with
// last = (t == nT - 1); then waits for every body_stream and output_stream.
void hand_over_output_frame(const char* file, int line, const char* function, int t, int nT, int ngpu,
                            gpu_stream_tables streams, const int* ncoordsout_local, float* const* out_values,
                            float* staging_frame, int ncoordsout, FloatWriterContext* writer);
