// The CUDA error check: a failed runtime call is reported with the place it
// was made from and ends the process.
#pragma once

#include <cuda_runtime.h>

// Returns result when it is cudaSuccess; otherwise prints
// "CUDA Error: <file>:<line> in function <function>(), code: <n>, reason: <text>"
// on standard error and exits with status 1.
cudaError_t __check_cuda(cudaError_t result, const char* file, int line, const char* function);

// Wraps one runtime call so that the report names the call's own site.
#define CHECK_CUDA(call) __check_cuda((call), __FILE__, __LINE__, __func__)

// The place a shared driver step is called from, as its first three
// arguments (const char* file, int line, const char* function): a failed
// runtime call inside the step is reported as made there, so the report
// names the program's source file, the line in main and "main".
#define CALL_SITE __FILE__, __LINE__, __func__
