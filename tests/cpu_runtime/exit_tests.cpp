// Process exit while streams are busy and another thread is alive, and the
// memory report printed at exit.
#include "runtime_fixture.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

// What a program does when its CUDA error check fires mid-run: exit() with a
// stream worker inside a kernel and the writer thread waiting on its queue.
[[noreturn]] void exit_while_busy()
{
    configure_runtime({{"CPU_RUNTIME_DEVICES", "2"}, {"CPU_RUNTIME_REPORT", "1"}});
    void* pointer = nullptr;
    cudaMalloc(&pointer, 1000);
    cudaFree(pointer);
    cudaMalloc(&pointer, 100);
    cudaSetDevice(1);
    void* on1 = nullptr;
    cudaMalloc(&on1, 40);
    void* pinned = nullptr;
    cudaMallocHost(&pinned, 8);
    cudaStream_t stream = nullptr;
    cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0);
    static std::atomic<int> never{0};
    static int seen = 0;
    launch_kernel(wait_for_flag, dim3(1), dim3(1), stream, &never, &seen);
    launch_kernel(wait_for_flag, dim3(4), dim3(1), stream, &never, &seen);
    // Leaked: exit() must not destroy a condition variable with a waiter.
    static std::mutex* const mutex = new std::mutex;
    static std::condition_variable* const wake = new std::condition_variable;
    std::thread([] {
        std::unique_lock<std::mutex> lock(*mutex);
        wake->wait(lock);
    }).detach();
    std::fflush(stdout);
    std::exit(3);
}

TEST(ExitTest, ExitWithBusyStreamsIsSafeAndReportsMemory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_while_busy(), ::testing::ExitedWithCode(3),
                "cpu_runtime: device 0: current 100 bytes, peak 1000 bytes\n"
                "cpu_runtime: device 1: current 40 bytes, peak 40 bytes\n"
                "cpu_runtime: pinned: current 8 bytes, peak 8 bytes\n");
}

}  // namespace
