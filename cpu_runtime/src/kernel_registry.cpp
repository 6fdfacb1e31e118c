// The registry of block functions, from kernel address to its copies, and
// the choice of copy that every launch of a kernel runs.
#include "cpu_block_functions.h"
#include "cpu_runtime_testing.h"
#include "runtime_state.h"

#include <mutex>
#include <unordered_map>

namespace cpu_runtime {
namespace {

struct BlockFunctions {
    cpu_runtime_block_function baseline;
    cpu_runtime_block_function fma;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, BlockFunctions> kernels;
};

// Never destroyed, and created on first use: registrations run from the
// static initialisers of other translation units, in no set order.
Registry& registry()
{
    static Registry* const instance = new Registry;
    return *instance;
}

}  // namespace

}  // namespace cpu_runtime

using namespace cpu_runtime;

bool cpu_runtime_fma_copy_available(void)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return supported;
#else
    return false;
#endif
}

bool cpu_runtime_register_kernel(const void* kernel, cpu_runtime_block_function baseline,
                                 cpu_runtime_block_function fma)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A kernel defined in a header registers from every translation unit
    // that includes it; the first registration stands, the others are equal.
    r.kernels.emplace(kernel, BlockFunctions{baseline, fma});
    return true;
}

cpu_runtime_block_copy cpu_runtime_block_copy_of(const void* kernel)
{
    const KernelChoice choice = state().kernel_choice.load(std::memory_order_relaxed);
    const cpu_runtime_block_copy generic{nullptr, cpu_runtime_block_path::generic};
    if (choice == KernelChoice::generic)
        return generic;
    BlockFunctions functions;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto found = r.kernels.find(kernel);
        if (found == r.kernels.end())
            return generic;
        functions = found->second;
    }
    if (choice == KernelChoice::best && functions.fma != nullptr && cpu_runtime_fma_copy_available())
        return {functions.fma, cpu_runtime_block_path::fma};
    return {functions.baseline, cpu_runtime_block_path::baseline};
}
