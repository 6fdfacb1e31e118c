// Speed of the CPU runtime: kernel launches per second and grid-point updates
// per second of the time-advance copy, each beside the memory bandwidth
// measured in the same run.
//   bench_cpu_runtime
#include "memory_bandwidth.h"

#include <cuda_runtime.h>
#include <kernel_launch.h>
#include <time_advance.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Takes the copy bandwidth first, then times empty launches in three shapes and finally
// proceed_time, all on one stream. A launch only queues its work, so each timing waits for the
// stream before it reads the clock. An error that reaches check ends the process with status 1.
__global__ void do_nothing() {}

void check(cudaError_t result, const char* what)
{
    if (result != cudaSuccess) {
        std::fprintf(stderr, "bench_cpu_runtime: %s: %s\n", what, cudaGetErrorString(result));
        std::exit(1);
    }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Launches of an empty kernel queued on one stream, with one wait at the end.
double launches_per_second(cudaStream_t stream, dim3 grid, dim3 block)
{
    // The batch grows fourfold until it lasts over half a second, and only that last batch counts.
    // At 100000 launches/s, batches of 1000, 4000 and 16000 are too short; 64000 take 0.64 s and
    // give the result.
    int launches = 1000;
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < launches; ++i)
            launch_kernel(do_nothing, grid, block, stream);
        check(cudaStreamSynchronize(stream), "synchronize");
        const double seconds = seconds_since(start);
        if (seconds > 0.5)
            return launches / seconds;
        launches *= 4;
    }
}

}  // namespace

int main()
{
    const double bandwidth_gbs = measure_memory_bandwidth_gbs();
    std::printf("memory bandwidth: %.2f GB/s\n", bandwidth_gbs);

    cudaStream_t stream = nullptr;
    check(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), "stream");
    const double single = launches_per_second(stream, dim3(1), dim3(1));
    std::printf("empty kernel, 1 block of 1 thread: %.0f launches/s (memory bandwidth %.2f GB/s)\n", single,
                bandwidth_gbs);
    // do_nothing is not registered, so launch_kernel picks the generic loop, which calls it
    // through its pointer once per thread: 64 x 32 = 2048 calls per launch here, 65536 in the next
    // case.
    const double wide = launches_per_second(stream, dim3(64), dim3(32));
    std::printf("empty kernel, 64 blocks of 32 threads: %.0f launches/s (memory bandwidth %.2f GB/s)\n", wide,
                bandwidth_gbs);
    const double pooled = launches_per_second(stream, dim3(256), dim3(256));
    std::printf("empty kernel, 256 blocks of 256 threads: %.0f launches/s (memory bandwidth %.2f GB/s)\n", pooled,
                bandwidth_gbs);

    // The time advance as the drivers launch it: 32-thread blocks, one float
    // read and one written per point.
    constexpr int count = 16 << 20;
    constexpr int runs = 10;
    float* source = nullptr;
    float* destination = nullptr;
    check(cudaMalloc(&source, count * sizeof(float)), "allocation");
    check(cudaMalloc(&destination, count * sizeof(float)), "allocation");
    check(cudaMemsetAsync(source, 0, count * sizeof(float), stream), "memset");
    check(cudaMemsetAsync(destination, 0, count * sizeof(float), stream), "memset");
    const dim3 block(32);
    // Rounded up so that a partial last block is still launched: 33 points would need 2 blocks.
    // The count here divides evenly into 524288.
    const dim3 grid((count + 31) / 32);
    // An untimed launch first; the wait after it also drains the queued memsets, so neither they
    // nor first-run costs fall into the timed runs.
    launch_kernel(proceed_time, grid, block, stream, destination, static_cast<const float*>(source), count);
    check(cudaStreamSynchronize(stream), "synchronize");
    double best_seconds = 0.0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        launch_kernel(proceed_time, grid, block, stream, destination, static_cast<const float*>(source), count);
        check(cudaStreamSynchronize(stream), "synchronize");
        const double seconds = seconds_since(start);
        if (run == 0 || seconds < best_seconds)
            best_seconds = seconds;
    }
    const double points_per_second = count / best_seconds;
    // 8 bytes per point, counting reads and writes once each as the copy bandwidth does, so that
    // their ratio is meaningful: 1e9 updates/s are 8 GB/s.
    const double moved_gbs = points_per_second * 2.0 * sizeof(float) / 1e9;
    std::printf("proceed_time on %d points: %.3g point updates/s, %.2f GB/s moved, %.3f of memory bandwidth "
                "%.2f GB/s\n",
                count, points_per_second, moved_gbs, moved_gbs / bandwidth_gbs, bandwidth_gbs);

    // The last timed run ended with a synchronize, so no queued launch still uses the arrays.
    check(cudaFree(source), "free");
    check(cudaFree(destination), "free");
    check(cudaStreamDestroy(stream), "stream");
    return 0;
}
