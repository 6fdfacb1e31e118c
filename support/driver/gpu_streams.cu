// Creation and destruction of the five streams of one GPU.
#include "gpu_streams.h"

void create_gpu_streams(const char* file, int line, const char* function, int least_priority, int greatest_priority,
                        gpu_stream_tables streams, int gpu)
{
    for (int s = 0; s < gpu_stream_count; ++s) {
        const int priority = s == body_stream ? least_priority : greatest_priority;
        __check_cuda(cudaStreamCreateWithPriority(&streams[s][gpu], cudaStreamNonBlocking, priority), file, line,
                     function);
    }
}

void destroy_gpu_streams(const char* file, int line, const char* function, gpu_stream_tables streams, int gpu)
{
    for (int s = 0; s < gpu_stream_count; ++s)
        __check_cuda(cudaStreamDestroy(streams[s][gpu]), file, line, function);
}
