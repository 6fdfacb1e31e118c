// Host waits on streams and devices, GPU by GPU.
#include "stream_waits.h"

void wait_for_streams(const char* file, int line, const char* function, int ngpu, gpu_stream_tables streams,
                      std::initializer_list<int> which)
{
    for (int i = 0; i < ngpu; ++i) {
        __check_cuda(cudaSetDevice(i), file, line, function);
        for (int s : which)
            __check_cuda(cudaStreamSynchronize(streams[s][i]), file, line, function);
    }
}

void synchronize_gpus(const char* file, int line, const char* function, int ngpu)
{
    for (int i = 0; i < ngpu; ++i) {
        __check_cuda(cudaSetDevice(i), file, line, function);
        __check_cuda(cudaDeviceSynchronize(), file, line, function);
    }
}
