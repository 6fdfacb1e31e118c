// The five streams of one GPU.
#pragma once

#include <cuda_runtime.h>

// Creates the current GPU's streams, all non-blocking, in this order:
// body_stream at least_priority, then halo_stream, halo_stream_2,
// halo_stream_3 and output_stream at greatest_priority.
void create_gpu_streams(int checked, int least_priority, int greatest_priority, cudaStream_t* body_stream,
                        cudaStream_t* halo_stream, cudaStream_t* halo_stream_2, cudaStream_t* halo_stream_3,
                        cudaStream_t* output_stream);

// Destroys the current GPU's five streams in the order of their creation.
void destroy_gpu_streams(int checked, cudaStream_t body_stream, cudaStream_t halo_stream,
                         cudaStream_t halo_stream_2, cudaStream_t halo_stream_3, cudaStream_t output_stream);
