// The CUDA error check of the exponential-attenuation programs: a failed
// runtime call is reported with its site and ends the process.
#pragma once

#include <cuda_runtime.h>

// Returns result when it is cudaSuccess; otherwise prints
// "CUDA Error: <file>:<line> in function <function>(), code: <n>, reason: <text>"
// on standard error and exits with status 1.
cudaError_t __check_cuda(cudaError_t result, const char* file, int line, const char* function);

// Wraps one runtime call so that the report names the call's own site.
#define CHECK_CUDA(call) __check_cuda((call), __FILE__, __LINE__, __func__)
