// Creation and destruction of the five streams of one GPU.
#include "gpu_streams.h"

#include "cuda_call.h"

void create_gpu_streams(int checked, int least_priority, int greatest_priority, cudaStream_t* body_stream,
                        cudaStream_t* halo_stream, cudaStream_t* halo_stream_2, cudaStream_t* halo_stream_3,
                        cudaStream_t* output_stream)
{
    // The body work yields to the halo updates and exchanges that the
    // neighbouring GPUs wait for.
    CUDA_CALL(checked, cudaStreamCreateWithPriority(body_stream, cudaStreamNonBlocking, least_priority));
    CUDA_CALL(checked, cudaStreamCreateWithPriority(halo_stream, cudaStreamNonBlocking, greatest_priority));
    CUDA_CALL(checked, cudaStreamCreateWithPriority(halo_stream_2, cudaStreamNonBlocking, greatest_priority));
    CUDA_CALL(checked, cudaStreamCreateWithPriority(halo_stream_3, cudaStreamNonBlocking, greatest_priority));
    CUDA_CALL(checked, cudaStreamCreateWithPriority(output_stream, cudaStreamNonBlocking, greatest_priority));
}

void destroy_gpu_streams(int checked, cudaStream_t body_stream, cudaStream_t halo_stream,
                         cudaStream_t halo_stream_2, cudaStream_t halo_stream_3, cudaStream_t output_stream)
{
    CUDA_CALL(checked, cudaStreamDestroy(body_stream));
    CUDA_CALL(checked, cudaStreamDestroy(halo_stream));
    CUDA_CALL(checked, cudaStreamDestroy(halo_stream_2));
    CUDA_CALL(checked, cudaStreamDestroy(halo_stream_3));
    CUDA_CALL(checked, cudaStreamDestroy(output_stream));
}
