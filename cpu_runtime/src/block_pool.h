// Runs the blocks of one kernel launch in parallel on a shared pool of threads.
#pragma once

#include <cuda_runtime.h>

#include <functional>

namespace cpu_runtime {

// Calls run_block once for every block of `grid`, with blockIdx, blockDim and
// gridDim set on the thread that runs it; the calling thread takes part (and
// runs a grid of at most 4096 threads alone) and returns when every block
// has finished, with all their writes visible to it.
void run_grid(dim3 grid, dim3 block, const std::function<void()>& run_block);

}  // namespace cpu_runtime
