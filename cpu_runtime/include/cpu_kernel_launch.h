// Kernel launches of the CPU build: the grid is queued on the launch's
// stream, whose worker runs the blocks in parallel and each block's threads
// in a loop (the kernels use no shared memory or barriers): the kernel's
// registered block function, or the generic loop that calls the kernel
// through its pointer.
#pragma once

#include <cpu_block_functions.h>
#include <cuda_runtime.h>

#include <array>
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>

// One kernel argument as the call trace writes it.
struct cpu_runtime_trace_argument {
    enum { pointer, signed_integer, unsigned_integer, floating_point, other } type;
    const void* address;
    long long signed_value;
    unsigned long long unsigned_value;
    double floating_value;
};

// The kernel of a launch and its arguments in parameter order, for the trace.
struct cpu_runtime_kernel_call {
    const void* kernel;
    const cpu_runtime_trace_argument* arguments;
    size_t argument_count;
};

// True while CPU_RUNTIME_TRACE writes a call trace: only then does a launch
// describe its kernel and arguments.
bool cpu_runtime_tracing(void);

// Queues one launch on `stream`: run_block is called once per block, with
// blockIdx, blockDim and gridDim already set; it loops over the block's
// threads itself, the way `path` names (counted for the report). An invalid
// configuration is refused, sets the last error and runs nothing. `call`
// names the kernel and its arguments in the trace.
cudaError_t cpu_runtime_launch(dim3 grid, dim3 block, cudaStream_t stream, std::function<void()> run_block,
                               cpu_runtime_block_path path = cpu_runtime_block_path::generic,
                               const cpu_runtime_kernel_call* call = nullptr);

// The trace's view of one argument: a pointer by its address, an integer,
// enumeration or floating-point value by its value; anything else is only
// marked as there.
template <typename T>
cpu_runtime_trace_argument cpu_runtime_describe_argument(const T& value)
{
    cpu_runtime_trace_argument described{};
    if constexpr (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>) {
        described.type = cpu_runtime_trace_argument::pointer;
        described.address = const_cast<const void*>(static_cast<const volatile void*>(value));
    } else if constexpr (std::is_null_pointer_v<T>) {
        described.type = cpu_runtime_trace_argument::pointer;
    } else if constexpr (std::is_enum_v<T>) {
        return cpu_runtime_describe_argument(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        described.type = cpu_runtime_trace_argument::floating_point;
        described.floating_value = static_cast<double>(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        described.type = cpu_runtime_trace_argument::signed_integer;
        described.signed_value = value;
    } else if constexpr (std::is_integral_v<T>) {
        described.type = cpu_runtime_trace_argument::unsigned_integer;
        described.unsigned_value = value;
    } else {
        described.type = cpu_runtime_trace_argument::other;
    }
    return described;
}

// launch_kernel(kernel, grid, block, stream, arguments...): the kernel on
// grid x block threads of `stream`, with no dynamic shared memory. Returns
// what cudaGetLastError gives right after the launch, as on a GPU.
template <typename... Params, typename... Args>
inline cudaError_t launch_kernel(void (*kernel)(Params...), dim3 grid, dim3 block, cudaStream_t stream, Args... args)
{
    // Arguments are converted to the parameter types now, as a real launch
    // copies them into the kernel's parameter space at issue.
    std::tuple<std::decay_t<Params>...> params(args...);
    const cpu_runtime_block_copy copy = cpu_runtime_block_copy_of(reinterpret_cast<const void*>(kernel));
    std::function<void()> run_block;
    if (copy.function != nullptr) {
        run_block = [function = copy.function, params]() { function(&params); };
    } else {
        run_block = [kernel, params]() {
            const dim3 shape = blockDim;
            for (unsigned int z = 0; z < shape.z; ++z)
                for (unsigned int y = 0; y < shape.y; ++y)
                    for (unsigned int x = 0; x < shape.x; ++x) {
                        threadIdx = uint3{x, y, z};
                        std::apply(kernel, params);
                    }
        };
    }
    if (!cpu_runtime_tracing()) {
        cpu_runtime_launch(grid, block, stream, std::move(run_block), copy.path);
    } else {
        const auto described = std::apply(
            [](const auto&... param) {
                return std::array<cpu_runtime_trace_argument, sizeof...(Params)>{
                    cpu_runtime_describe_argument(param)...};
            },
            params);
        const cpu_runtime_kernel_call call{reinterpret_cast<const void*>(kernel), described.data(), described.size()};
        cpu_runtime_launch(grid, block, stream, std::move(run_block), copy.path, &call);
    }
    return cudaGetLastError();
}
