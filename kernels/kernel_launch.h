// The one way every kernel is launched: launch_kernel(kernel, grid, block,
// stream, arguments...), with no dynamic shared memory. It returns what
// cudaGetLastError gives right after the launch: the launch's own result, or
// an earlier failure still in the thread's last-error slot.
//
// TAVORIN_REGISTER_KERNEL(kernel); follows every kernel definition: in the
// CPU build it compiles the kernel's block loop where the body is visible and
// registers it for launch_kernel; in the CUDA build it is empty.
#pragma once

#include <cuda_runtime.h>

#ifdef __CUDACC__

template <typename... Params, typename... Args>
inline cudaError_t launch_kernel(void (*kernel)(Params...), dim3 grid, dim3 block, cudaStream_t stream, Args... args)
{
    kernel<<<grid, block, 0, stream>>>(args...);
    return cudaGetLastError();
}

#define TAVORIN_REGISTER_KERNEL(kernel)

#else

#include <cpu_kernel_launch.h>

#define TAVORIN_REGISTER_KERNEL(kernel) CPU_RUNTIME_REGISTER_KERNEL(kernel)

#endif
