// The five streams of every GPU.
#pragma once

#include <cuda_runtime.h>

#include "check_cuda.h"
#include "driver_constants.h"

// The streams of one GPU, in the order of their creation. body_stream has the
// least priority; the others the greatest, so that the halo-region work the
// neighbouring GPUs wait for goes first.
enum gpu_stream {
    body_stream,    // set-up, body-region injections and updates, time advance
    halo_stream,    // halo-region injections and updates, the halo exchanges
    halo_stream_2,  // a middle GPU's left-halo pressure update (2D), time advance
    halo_stream_3,  // time advance
    output_stream,  // output gather and its copy into the staging frame
    gpu_stream_count
};

// streams[s][i]: stream s of GPU i, so that streams[halo_stream] is the
// per-GPU table a halo exchange takes.
typedef cudaStream_t gpu_stream_tables[gpu_stream_count][MAX_GPUS];

// Creates the five streams of GPU gpu, which must be current, all
// non-blocking, in the order of gpu_stream.
void create_gpu_streams(const char* file, int line, const char* function, int least_priority, int greatest_priority,
                        gpu_stream_tables streams, int gpu);

// Destroys the five streams of GPU gpu, which must be current, in the order of
// their creation.
void destroy_gpu_streams(const char* file, int line, const char* function, gpu_stream_tables streams, int gpu);
