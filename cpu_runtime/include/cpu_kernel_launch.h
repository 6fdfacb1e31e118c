// Kernel launches of the CPU build: the grid is queued on the launch's
// stream, whose worker runs the blocks in parallel and each block's threads
// in a loop (the kernels use no shared memory or barriers).
#pragma once

#include <cuda_runtime.h>

#include <functional>
#include <tuple>
#include <type_traits>

// Queues one launch on `stream`: run_block is called once per block, with
// blockIdx, blockDim and gridDim already set; it loops over the block's
// threads itself. An invalid configuration is refused, sets the last error
// and runs nothing.
cudaError_t cpu_runtime_launch(dim3 grid, dim3 block, cudaStream_t stream, std::function<void()> run_block);

// launch_kernel(kernel, grid, block, stream, arguments...): the kernel on
// grid x block threads of `stream`, with no dynamic shared memory. Returns
// what cudaGetLastError gives right after the launch, as on a GPU.
template <typename... Params, typename... Args>
inline cudaError_t launch_kernel(void (*kernel)(Params...), dim3 grid, dim3 block, cudaStream_t stream, Args... args)
{
    // Arguments are converted to the parameter types now, as a real launch
    // copies them into the kernel's parameter space at issue.
    std::tuple<std::decay_t<Params>...> params(args...);
    cpu_runtime_launch(grid, block, stream, [kernel, params]() {
        const dim3 shape = blockDim;
        for (unsigned int z = 0; z < shape.z; ++z)
            for (unsigned int y = 0; y < shape.y; ++y)
                for (unsigned int x = 0; x < shape.x; ++x) {
                    threadIdx = uint3{x, y, z};
                    std::apply(kernel, params);
                }
    });
    return cudaGetLastError();
}
