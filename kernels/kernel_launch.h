// The one way every kernel is launched: launch_kernel(kernel, grid, block,
// stream, arguments...), with no dynamic shared memory. It returns what
// cudaGetLastError gives right after the launch: the launch's own result, or
// an earlier failure still in the thread's last-error slot.
#pragma once

#include <cuda_runtime.h>

#ifdef __CUDACC__

template <typename... Params, typename... Args>
inline cudaError_t launch_kernel(void (*kernel)(Params...), dim3 grid, dim3 block, cudaStream_t stream, Args... args)
{
    kernel<<<grid, block, 0, stream>>>(args...);
    return cudaGetLastError();
}

#else

#include <cpu_kernel_launch.h>

#endif
