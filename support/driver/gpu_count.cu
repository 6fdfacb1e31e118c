// The GPU count of a run: every GPU the runtime reports, at most MAX_GPUS.
#include "gpu_count.h"

#include <cstdio>

#include "check_cuda.h"
#include "run_limits.h"

int count_gpus(const char* file, int line, const char* function)
{
    int reported = 0;
    __check_cuda(cudaGetDeviceCount(&reported), file, line, function);
    const int ngpu = select_gpu_count(reported);
    printf("Number of GPUs: %d\n", ngpu);
    return ngpu;
}
