// Kernel launches: refused configurations and the per-thread last error
// (every thread's own indices: block_function_tests.cpp, on every path).
#include "runtime_fixture.h"

#include <vector>

namespace {

using LaunchTest = RuntimeTest;

struct Shape {
    dim3 grid;
    dim3 block;
};

// Each refused shape sets the last error and runs nothing, on a queued
// stream and on the default stream alike.
TEST_F(LaunchTest, InvalidConfigurationIsRefusedAndNothingRuns)
{
    const Shape refused[] = {
        {dim3(0), dim3(32)},
        {dim3(4, 0), dim3(32)},
        {dim3(4, 1, 0), dim3(32)},
        {dim3(4), dim3(0)},
        {dim3(4), dim3(32, 0)},
        {dim3(4), dim3(32, 1, 0)},
        {dim3(1), dim3(1025)},
        {dim3(1), dim3(1, 1025)},
        {dim3(1), dim3(1, 1, 65)},
        {dim3(1), dim3(64, 32)},  // 2048 threads
        {dim3(1), dim3(16, 8, 16)},  // 2048 threads, each axis within bounds
        {dim3(1, 65536), dim3(1)},
        {dim3(1, 1, 65536), dim3(1)},
        {dim3(2147483648u), dim3(1)},
    };
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
    std::atomic<int> ran{0};
    for (cudaStream_t target : {stream, cudaStream_t{}}) {
        for (const Shape& shape : refused) {
            const cudaError_t returned = cpu_runtime_launch(shape.grid, shape.block, target, [&] { ran.fetch_add(1); });
            EXPECT_EQ(returned, cudaErrorInvalidConfiguration);
            EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration)
                << shape.grid.x << "," << shape.grid.y << "," << shape.grid.z << " / " << shape.block.x << ","
                << shape.block.y << "," << shape.block.z;
        }
    }
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(ran.load(), 0);

    // The largest shapes that are allowed do run.
    EXPECT_EQ(cpu_runtime_launch(dim3(1), dim3(1024), stream, [&] { ran.fetch_add(1); }), cudaSuccess);
    EXPECT_EQ(cpu_runtime_launch(dim3(1), dim3(16, 1, 64), stream, [&] { ran.fetch_add(1); }), cudaSuccess);
    EXPECT_EQ(cpu_runtime_launch(dim3(1, 65535), dim3(1), stream, [&] { ran.fetch_add(1); }), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(ran.load(), 2 + 65535);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

// The last error stays set through successful calls, is cleared by reading
// it, and belongs to the thread that made the failing call.
TEST_F(LaunchTest, LastErrorIsPerThreadStickyUntilReadAndClearedByReading)
{
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cpu_runtime_launch(dim3(0), dim3(1), nullptr, [] {}), cudaErrorInvalidConfiguration);
    int device = -1;
    EXPECT_EQ(cudaGetDevice(&device), cudaSuccess);
    void* pointer = nullptr;
    EXPECT_EQ(cudaMalloc(&pointer, 16), cudaSuccess);
    EXPECT_EQ(cudaFree(pointer), cudaSuccess);

    cudaError_t other_thread = cudaErrorUnknown;
    std::thread([&] { other_thread = cudaGetLastError(); }).join();
    EXPECT_EQ(other_thread, cudaSuccess);

    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);

    // A later failure replaces an earlier one.
    EXPECT_EQ(cudaSetDevice(5), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaFree(&device), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

TEST_F(LaunchTest, ErrorStringsNameEveryCode)
{
    const std::pair<cudaError_t, const char*> texts[] = {
        {cudaSuccess, "no error"},
        {cudaErrorInvalidValue, "invalid argument"},
        {cudaErrorMemoryAllocation, "out of memory"},
        {cudaErrorInvalidConfiguration, "invalid configuration argument"},
        {cudaErrorNoDevice, "no CUDA-capable device is detected"},
        {cudaErrorInvalidDevice, "invalid device ordinal"},
        {cudaErrorInvalidResourceHandle, "invalid resource handle"},
        {cudaErrorPeerAccessAlreadyEnabled, "peer access is already enabled"},
        {cudaErrorLaunchFailure, "unspecified launch failure"},
        // What the real runtime reports when no GPU driver is loaded.
        {cudaErrorInsufficientDriver, "CUDA driver version is insufficient for CUDA runtime version"},
        {static_cast<cudaError_t>(555), "unrecognized error code"},
    };
    for (const auto& [code, text] : texts)
        EXPECT_STREQ(cudaGetErrorString(code), text) << code;
    for (cudaError_t code : {cudaErrorInitializationError, cudaErrorInvalidMemcpyDirection, cudaErrorNotReady,
                             cudaErrorIllegalAddress, cudaErrorPeerAccessNotEnabled, cudaErrorNotSupported,
                             cudaErrorUnknown})
        EXPECT_STRNE(cudaGetErrorString(code), "unrecognized error code") << code;
}

}  // namespace
