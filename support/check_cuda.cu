// Stop-at-first-failure check for CUDA runtime results.
#include "check_cuda.h"

#include <cstdio>
#include <cstdlib>

cudaError_t __check_cuda(cudaError_t result, const char* file, int line, const char* function)
{
    if (result == cudaSuccess)
        return result;
    fprintf(stderr, "CUDA Error: %s:%d in function %s(), ", file, line, function);
    fprintf(stderr, "code: %d, reason: %s\n", static_cast<int>(result), cudaGetErrorString(result));
    // exit() rather than abort(): standard output is still flushed, so the
    // console shows everything that happened before the failure. Nothing of
    // the run is cleaned up and no later frame reaches genout.dat.
    exit(EXIT_FAILURE);
}
