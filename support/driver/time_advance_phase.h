// The time advance of a step: level 1 of every field copied over level 0.
#pragma once

#include <initializer_list>

#include "gpu_streams.h"

// For each GPU in index order, made current: proceed_time over one time level
// (gpu_domain_local_nx[i] * plane_size floats) of each field, the main fields
// (p and the velocity components, per-GPU tables) on body_stream, then the
// auxiliary fields aux[0 .. aux_count - 1] in that order, spread over
// halo_stream, halo_stream_2 and halo_stream_3 in runs of
// ceil(aux_count / 3), so that the copies run side by side.
void advance_time_levels(const char* file, int line, const char* function, int ngpu, const int* gpu_domain_local_nx,
                         int plane_size, gpu_stream_tables streams, std::initializer_list<float**> main_fields,
                         float* (*aux)[MAX_GPUS], int aux_count);
