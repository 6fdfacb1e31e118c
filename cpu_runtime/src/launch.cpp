// Kernel launch: configuration checks, then the grid is queued on its stream
// and counted by the way its blocks run.
#include "block_pool.h"
#include "cpu_kernel_launch.h"
#include "cpu_runtime_testing.h"
#include "runtime_state.h"
#include "stream_queue.h"
#include "trace.h"

#include <utility>

using namespace cpu_runtime;

namespace {

// Limits of every current GPU: 1024 threads per block (x, y <= 1024,
// z <= 64), a grid of up to 2^31 - 1 blocks in x and 65535 in y and z.
bool valid_configuration(dim3 grid, dim3 block)
{
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
        return false;
    if (block.x > 1024 || block.y > 1024 || block.z > 64)
        return false;
    if (static_cast<unsigned long long>(block.x) * block.y * block.z > 1024)
        return false;
    return grid.x <= 2147483647u && grid.y <= 65535 && grid.z <= 65535;
}

cudaError_t launch(dim3 grid, dim3 block, cudaStream_t stream, std::function<void()> run_block,
                   cpu_runtime_block_path path)
{
    if (cudaError_t fault = injected_fault("cudaLaunchKernel", cudaErrorLaunchFailure))
        return fault;
    if (!valid_configuration(grid, block))
        return record_error(cudaErrorInvalidConfiguration);
    // A stream of another device is refused, as a GPU refuses the launch.
    const cudaError_t error = enqueue(stream, true, [grid, block, run_block = std::move(run_block)] {
        run_grid(grid, block, run_block);
    });
    if (error != cudaSuccess)
        return record_error(error);
    state().launches[static_cast<int>(path)].fetch_add(1, std::memory_order_relaxed);
    return cudaSuccess;
}

}  // namespace

cudaError_t cpu_runtime_launch(dim3 grid, dim3 block, cudaStream_t stream, std::function<void()> run_block,
                               cpu_runtime_block_path path, const cpu_runtime_kernel_call* call)
{
    TraceLine line("cudaLaunchKernel");
    if (line) {
        line.text("kernel", call != nullptr ? kernel_name(call->kernel) : "?");
        line.shape("grid", grid).shape("block", block).stream("stream", stream);
        line.arguments("args", call != nullptr ? call->arguments : nullptr, call != nullptr ? call->argument_count : 0);
    }
    return line.finish(launch(grid, block, stream, std::move(run_block), path));
}

cpu_runtime_launch_counts cpu_runtime_launches(void)
{
    const State& s = state();
    return {s.launches[0].load(), s.launches[1].load(), s.launches[2].load()};
}
