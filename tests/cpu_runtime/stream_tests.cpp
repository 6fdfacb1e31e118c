// Streams: issue order, real concurrency, waits that order work, destruction
// and the synchronous debugging mode.
#include "runtime_fixture.h"

#include <vector>

namespace {

class StreamTest : public RuntimeTest {
protected:
    cudaStream_t create_stream()
    {
        cudaStream_t stream = nullptr;
        EXPECT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
        return stream;
    }
};

// Runs the same sequence of memset, launches and copy-back on one stream and
// on the host; any reordering or skipped step changes the values.
TEST_F(StreamTest, OperationsOfOneStreamRunInIssueOrder)
{
    constexpr int count = 1000;
    cudaStream_t stream = create_stream();
    float* device = nullptr;
    float* pinned = nullptr;
    ASSERT_EQ(cudaMallocAsync(&device, count * sizeof(float), stream), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, count * sizeof(float)), cudaSuccess);
    std::atomic<int> mark{0};
    // A slow first operation: were the later ones not queued behind it, they
    // would run first and be overwritten by the memset.
    launch_kernel(sleep_then_mark, dim3(1), dim3(1), stream, &mark, 50);
    ASSERT_EQ(cudaMemsetAsync(device, 0, count * sizeof(float), stream), cudaSuccess);
    std::vector<float> expected(count, 0.0f);
    for (int step = 1; step <= 20; ++step) {
        launch_kernel(double_and_add, dim3((count + 31) / 32), dim3(32), stream, device, count,
                      static_cast<float>(step));
        for (float& value : expected)
            value = value * 2.0f + static_cast<float>(step);
    }
    ASSERT_EQ(cudaMemcpyAsync(pinned, device, count * sizeof(float), cudaMemcpyDeviceToHost, stream),
              cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(mark.load(), 1);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(pinned[i], expected[i]) << "at " << i;
    EXPECT_EQ(cudaFree(device), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

// A's kernel can finish only once B's kernel has run: the two streams must
// run at the same time, and the launch must return before the work is done.
TEST_F(StreamTest, TwoStreamsRunConcurrentlyWithTheHost)
{
    cudaStream_t a = create_stream();
    cudaStream_t b = create_stream();
    std::atomic<int> flag{0};
    int seen = -1;
    launch_kernel(wait_for_flag, dim3(1), dim3(1), a, &flag, &seen);
    launch_kernel(raise_flag, dim3(1), dim3(1), b, &flag);
    ASSERT_EQ(cudaStreamSynchronize(a), cudaSuccess);
    EXPECT_EQ(seen, 1);

    // The host itself raises the flag after the launch returned.
    flag.store(0);
    seen = -1;
    launch_kernel(wait_for_flag, dim3(1), dim3(1), a, &flag, &seen);
    flag.store(1);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(cudaStreamDestroy(a), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(b), cudaSuccess);
}

// Stream B consumes what stream A produced; the host's wait on A is the only
// ordering (ThreadSanitizer would flag a missing happens-before).
TEST_F(StreamTest, WaitOnOneStreamOrdersItBeforeAnother)
{
    constexpr int count = 1 << 16;  // spread over the block pool
    cudaStream_t a = create_stream();
    cudaStream_t b = create_stream();
    float* produced = nullptr;
    float* copy = nullptr;
    ASSERT_EQ(cudaMalloc(&produced, count * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&copy, count * sizeof(float)), cudaSuccess);
    std::vector<float> host(count);
    std::atomic<int> mark{0};
    launch_kernel(sleep_then_mark, dim3(1), dim3(1), a, &mark, 30);
    ASSERT_EQ(cudaMemsetAsync(produced, 0, count * sizeof(float), a), cudaSuccess);
    launch_kernel(double_and_add, dim3(count / 64), dim3(64), a, produced, count, 3.0f);
    ASSERT_EQ(cudaStreamSynchronize(a), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(copy, produced, count * sizeof(float), cudaMemcpyDeviceToDevice, b), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(host.data(), copy, count * sizeof(float), cudaMemcpyDeviceToHost, b), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(b), cudaSuccess);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(host[i], 3.0f) << "at " << i;
    EXPECT_EQ(cudaFree(produced), cudaSuccess);
    EXPECT_EQ(cudaFree(copy), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(a), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(b), cudaSuccess);
}

// cudaDeviceSynchronize covers every stream of the current device, and a
// stream may be synchronised from another current device.
TEST_F(StreamTest, DeviceSynchronizeWaitsForEveryStreamOfTheDevice)
{
    configure_runtime({{"CPU_RUNTIME_DEVICES", "2"}});
    std::atomic<int> marks[3] = {{0}, {0}, {0}};
    cudaStream_t streams[3];
    for (cudaStream_t& stream : streams)
        stream = create_stream();
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    cudaStream_t other = create_stream();
    std::atomic<int> other_mark{0};
    launch_kernel(sleep_then_mark, dim3(1), dim3(1), other, &other_mark, 200);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    for (int i = 0; i < 3; ++i)
        launch_kernel(sleep_then_mark, dim3(1), dim3(1), streams[i], &marks[i], 20 * (i + 1));
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    for (const std::atomic<int>& mark : marks)
        EXPECT_EQ(mark.load(), 1);
    // Still current: device 0. The stream of device 1 is waited for here.
    ASSERT_EQ(cudaStreamSynchronize(other), cudaSuccess);
    EXPECT_EQ(other_mark.load(), 1);
    for (cudaStream_t stream : streams)
        EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);
}

// Destroying a stream returns at once, as on a GPU, while its queued work
// still runs to the end (a device synchronisation waits for it); the handle
// is dead afterwards for every use.
TEST_F(StreamTest, DestroyReturnsAtOnceFinishesTheQueueAndKillsTheHandle)
{
    cudaStream_t stream = create_stream();
    std::atomic<int> flag{0};
    int seen = -1;
    launch_kernel(wait_for_flag, dim3(1), dim3(1), stream, &flag, &seen);
    std::atomic<int> mark{0};
    launch_kernel(sleep_then_mark, dim3(1), dim3(1), stream, &mark, 1);
    // The first kernel waits for a flag raised only after the destroy has
    // returned: a destroy that waited for the queue would time it out.
    ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    flag.store(1);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(mark.load(), 1);

    void* pointer = nullptr;
    float* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMallocAsync(&pointer, 64, stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMemsetAsync(device, 0, 64, stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMemcpyAsync(device, device + 8, 32, cudaMemcpyDeviceToDevice, stream),
              cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMemcpyPeerAsync(device, 0, device + 8, 0, 32, stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(launch_kernel(double_and_add, dim3(1), dim3(16), stream, device, 16, 1.0f),
              cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaFree(device), cudaSuccess);
}

// Work for a stream of another device is refused unless the device is set
// first; a peer copy names its devices and is exempt.
// A stream of a device that is not current takes allocations, fills and
// copies of plain device memory, but a launch, and any fill or copy that
// touches stream-ordered memory, needs its device current.
TEST_F(StreamTest, StreamOfAnotherDeviceRefusesLaunchesAndPoolCopiesUntilItIsCurrent)
{
    configure_runtime({{"CPU_RUNTIME_DEVICES", "2"}});
    float* on0 = nullptr;
    ASSERT_EQ(cudaMalloc(&on0, 64 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    cudaStream_t stream1 = create_stream();
    float* on1 = nullptr;
    ASSERT_EQ(cudaMalloc(&on1, 64 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);

    const size_t device1_before = cpu_runtime_device_bytes(1);
    void* pool = nullptr;
    ASSERT_EQ(cudaMallocAsync(&pool, 64, stream1), cudaSuccess);
    EXPECT_EQ(cpu_runtime_device_bytes(1), device1_before + 64);
    EXPECT_EQ(cudaMemsetAsync(on1, 0, 64, stream1), cudaSuccess);
    EXPECT_EQ(cudaMemcpyAsync(on1, on1 + 16, 64, cudaMemcpyDeviceToDevice, stream1), cudaSuccess);
    EXPECT_EQ(cudaMemsetAsync(pool, 0, 64, stream1), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMemcpyAsync(on1, pool, 64, cudaMemcpyDeviceToDevice, stream1), cudaErrorInvalidResourceHandle);
    std::atomic<int> mark{0};
    EXPECT_EQ(launch_kernel(raise_flag, dim3(1), dim3(1), stream1, &mark), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMemcpyPeerAsync(on1, 1, on0, 0, 64, stream1), cudaSuccess);

    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    EXPECT_EQ(cudaMemsetAsync(pool, 0, 64, stream1), cudaSuccess);
    launch_kernel(raise_flag, dim3(1), dim3(1), stream1, &mark);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream1), cudaSuccess);
    EXPECT_EQ(mark.load(), 1);
    EXPECT_EQ(cudaStreamDestroy(stream1), cudaSuccess);
    EXPECT_EQ(cudaFree(pool), cudaSuccess);
    EXPECT_EQ(cudaFree(on0), cudaSuccess);
    EXPECT_EQ(cudaFree(on1), cudaSuccess);
}

TEST_F(StreamTest, PriorityRangeFlagsAndClamping)
{
    int least = 99, greatest = 99;
    ASSERT_EQ(cudaDeviceGetStreamPriorityRange(&least, &greatest), cudaSuccess);
    EXPECT_EQ(least, 0);
    EXPECT_EQ(greatest, -5);
    EXPECT_EQ(cudaDeviceGetStreamPriorityRange(nullptr, nullptr), cudaSuccess);

    cudaStream_t stream = nullptr;
    for (int priority : {-100, -5, 0, 7}) {
        ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, priority), cudaSuccess);
        EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    }
    ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamDefault, 0), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamCreateWithPriority(&stream, 0x4, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamCreateWithPriority(nullptr, cudaStreamNonBlocking, 0), cudaErrorInvalidValue);
}

// The default stream handles run their work on the calling thread at issue.
TEST_F(StreamTest, DefaultStreamRunsAtIssue)
{
    int* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 16 * sizeof(int)), cudaSuccess);
    for (cudaStream_t handle : {cudaStream_t{}, cudaStreamLegacy, cudaStreamPerThread}) {
        std::fill(device, device + 16, 0);
        ASSERT_EQ(cudaMemsetAsync(device, 0x7f, 16 * sizeof(int), handle), cudaSuccess);
        EXPECT_EQ(device[15], 0x7f7f7f7f);
        EXPECT_EQ(cudaStreamSynchronize(handle), cudaSuccess);
    }
    EXPECT_EQ(cudaFree(device), cudaSuccess);
}

// CPU_RUNTIME_SYNC=1: every operation has finished, on the calling thread,
// when its call returns.
TEST_F(StreamTest, SynchronousModeRunsEveryOperationAtIssue)
{
    configure_runtime({{"CPU_RUNTIME_SYNC", "1"}});
    cudaStream_t stream = create_stream();
    std::atomic<int> mark{0};
    launch_kernel(sleep_then_mark, dim3(1), dim3(1), stream, &mark, 20);
    EXPECT_EQ(mark.load(), 1);
    float* device = nullptr;
    ASSERT_EQ(cudaMallocAsync(&device, 256 * sizeof(float), stream), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(device, 0, 256 * sizeof(float), stream), cudaSuccess);
    launch_kernel(double_and_add, dim3(16), dim3(16), stream, device, 256, 5.0f);
    float host[256];
    ASSERT_EQ(cudaMemcpyAsync(host, device, sizeof host, cudaMemcpyDeviceToHost, stream), cudaSuccess);
    for (float value : host)
        ASSERT_EQ(value, 5.0f);
    std::thread::id ran_on;
    auto record_thread = [](std::thread::id* id) { *id = std::this_thread::get_id(); };
    cpu_runtime_launch(dim3(1), dim3(1), stream, [&] { record_thread(&ran_on); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(cudaFree(device), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

}  // namespace
