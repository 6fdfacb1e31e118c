// The one way every kernel is launched: launch_kernel(kernel, grid, block,
// stream, arguments...). The CUDA build turns it into a triple-chevron launch
// with no dynamic shared memory; the CPU build queues the grid on the CPU
// runtime, whose worker runs the blocks in parallel and each block's threads
// in a loop (the kernels use no shared memory or barriers).
#pragma once

#include <cuda_runtime.h>

#ifdef __CUDACC__

template <typename... Params, typename... Args>
inline void launch_kernel(void (*kernel)(Params...), dim3 grid, dim3 block, cudaStream_t stream, Args... args)
{
    kernel<<<grid, block, 0, stream>>>(args...);
}

#else

#include <tuple>
#include <type_traits>

template <typename... Params, typename... Args>
inline void launch_kernel(void (*kernel)(Params...), dim3 grid, dim3 block, cudaStream_t stream, Args... args)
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
}

#endif
