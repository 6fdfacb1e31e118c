// Block functions: a kernel's loop over the threads of one block, compiled in
// the kernel's own translation unit so that the kernel body inlines into it,
// in a baseline copy and (x86-64) a copy with AVX2 and FMA instructions.
#pragma once

#include <cuda_runtime.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

// Runs the threads of the block that blockIdx, blockDim and gridDim name;
// `arguments` points at the launch's tuple of parameters.
typedef void (*cpu_runtime_block_function)(const void* arguments);

// How a launch runs its blocks: the per-thread call through the kernel
// pointer, or one of the registered block function copies.
enum class cpu_runtime_block_path { generic, baseline, fma };

struct cpu_runtime_block_copy {
    cpu_runtime_block_function function;  // null for the generic path
    cpu_runtime_block_path path;
};

// Records the block functions of `kernel`; `fma` may be null where there is
// no such copy. Returns true, so that a namespace-scope constant can hold it.
bool cpu_runtime_register_kernel(const void* kernel, cpu_runtime_block_function baseline,
                                 cpu_runtime_block_function fma);

// The copy that launches of `kernel` run: the AVX2+FMA one when the processor
// has both and CPU_RUNTIME_KERNELS does not ask otherwise, else the baseline
// one; the generic path for a kernel without registration or under
// CPU_RUNTIME_KERNELS=generic.
cpu_runtime_block_copy cpu_runtime_block_copy_of(const void* kernel);

namespace cpu_runtime_blocks {

template <typename Kernel>
struct kernel_parameters;

// The parameters as launch_kernel stores them: by value, converted at issue.
template <typename... Params>
struct kernel_parameters<void (*)(Params...)> {
    using tuple = std::tuple<std::decay_t<Params>...>;
    static constexpr size_t count = sizeof...(Params);
};

// The threads are independent (no shared memory, no barriers), so any order
// gives the same result: x outermost, because the update kernels map
// threadIdx.x to the x planes, and z innermost, the unit-stride axis of the
// 3D kernels (y of the 2D ones, whose z extent is 1).
template <auto Kernel, size_t... I>
__attribute__((always_inline)) inline void run_threads(const void* arguments, std::index_sequence<I...>)
{
    using Tuple = typename kernel_parameters<decltype(Kernel)>::tuple;
    // A local copy: the compiler may keep the arguments in registers, as
    // nothing the kernel writes can change them.
    const Tuple copied = *static_cast<const Tuple*>(arguments);
    const dim3 shape = blockDim;
    // Each loop sets its own index only: the innermost one stores one word.
    threadIdx = uint3{0, 0, 0};
    for (unsigned int x = 0; x < shape.x; ++x) {
        threadIdx.x = x;
        for (unsigned int y = 0; y < shape.y; ++y) {
            threadIdx.y = y;
            for (unsigned int z = 0; z < shape.z; ++z) {
                threadIdx.z = z;
                Kernel(std::get<I>(copied)...);
            }
        }
    }
}

// flatten inlines the kernel and everything it calls into the loop. No
// extra unrolling: the fixed stencil path unrolls fully anyway, and unrolling
// the thread loops as well spilled the 3D updates' indices to the stack
// (3D exponential: 6.6e7 against 1.1e8 point updates/s without it).
template <auto Kernel>
__attribute__((flatten)) void run_block_baseline(const void* arguments)
{
    run_threads<Kernel>(arguments, std::make_index_sequence<kernel_parameters<decltype(Kernel)>::count>{});
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same loop for processors with AVX2 and FMA: the default-target kernel
// body inlines into it and is compiled for this target, so that fmaf becomes
// one instruction instead of a call into libm. fmaf rounds once either way,
// so both copies give the same bits.
template <auto Kernel>
__attribute__((flatten, target("avx2,fma"))) void run_block_fma(const void* arguments)
{
    run_threads<Kernel>(arguments, std::make_index_sequence<kernel_parameters<decltype(Kernel)>::count>{});
}

template <auto Kernel>
constexpr cpu_runtime_block_function fma_block_function = &run_block_fma<Kernel>;
#else
template <auto Kernel>
constexpr cpu_runtime_block_function fma_block_function = nullptr;
#endif

template <auto Kernel>
bool register_kernel()
{
    return cpu_runtime_register_kernel(reinterpret_cast<const void*>(Kernel), &run_block_baseline<Kernel>,
                                       fma_block_function<Kernel>);
}

}  // namespace cpu_runtime_blocks

#define CPU_RUNTIME_CONCATENATE_(a, b) a##b
#define CPU_RUNTIME_CONCATENATE(a, b) CPU_RUNTIME_CONCATENATE_(a, b)

// After a kernel's definition, at namespace scope: instantiates its block
// functions there and registers them before main starts.
#define CPU_RUNTIME_REGISTER_KERNEL(kernel)                                                     \
    [[maybe_unused]] static const bool CPU_RUNTIME_CONCATENATE(cpu_runtime_registered_, __LINE__) = \
        cpu_runtime_blocks::register_kernel<kernel>()
