// Kernel launches: every thread's own indices, refused configurations and
// the per-thread last error.
#include "runtime_fixture.h"

#include <vector>

namespace {

// seen[g] = g, with g the thread's global linear index over the whole grid
// (x fastest); count[0] counts the threads that ran.
__global__ void store_global_index(int* seen, std::atomic<int>* ran)
{
    const int bx = static_cast<int>(blockIdx.x), by = static_cast<int>(blockIdx.y),
              bz = static_cast<int>(blockIdx.z);
    const int block_linear = (bz * static_cast<int>(gridDim.y) + by) * static_cast<int>(gridDim.x) + bx;
    const int threads_per_block = static_cast<int>(blockDim.x * blockDim.y * blockDim.z);
    const int thread_linear =
        (static_cast<int>(threadIdx.z) * static_cast<int>(blockDim.y) + static_cast<int>(threadIdx.y)) *
            static_cast<int>(blockDim.x) +
        static_cast<int>(threadIdx.x);
    const int global = block_linear * threads_per_block + thread_linear;
    seen[global] = global;
    ran->fetch_add(1);
}

using LaunchTest = RuntimeTest;

struct Shape {
    dim3 grid;
    dim3 block;
};

TEST_F(LaunchTest, EveryThreadSeesItsOwnIndices)
{
    const Shape shapes[] = {
        {dim3(1), dim3(1)},
        {dim3(37), dim3(32)},
        {dim3(5, 3), dim3(16, 16)},
        {dim3(3, 2, 4), dim3(8, 8, 8)},
        {dim3(2, 1, 3), dim3(1, 3, 5)},
        {dim3(300), dim3(64)},  // large enough to be spread over the pool
        {dim3(7, 5, 3), dim3(4, 4, 4)},
    };
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
    for (const Shape& shape : shapes) {
        const int total = static_cast<int>(shape.grid.x * shape.grid.y * shape.grid.z * shape.block.x *
                                           shape.block.y * shape.block.z);
        int* seen = nullptr;
        ASSERT_EQ(cudaMalloc(&seen, total * sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaMemsetAsync(seen, 0xff, total * sizeof(int), stream), cudaSuccess);
        std::atomic<int> ran{0};
        launch_kernel(store_global_index, shape.grid, shape.block, stream, seen, &ran);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        std::vector<int> host(total);
        ASSERT_EQ(cudaMemcpyAsync(host.data(), seen, total * sizeof(int), cudaMemcpyDeviceToHost, stream),
                  cudaSuccess);
        ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
        EXPECT_EQ(ran.load(), total);
        for (int i = 0; i < total; ++i)
            ASSERT_EQ(host[i], i) << "grid " << shape.grid.x << "x" << shape.grid.y << "x" << shape.grid.z;
        EXPECT_EQ(cudaFree(seen), cudaSuccess);
    }
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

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
