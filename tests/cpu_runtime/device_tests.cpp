// Device count from the environment, the per-thread current device and peer
// access between devices.
#include "runtime_fixture.h"

#include <cstring>

namespace {

using DeviceTest = RuntimeTest;

// Each test fixes the environment with configure_runtime and then asks the runtime through
// ordinary cuda calls what it made of it. The number of devices bounds the valid ordinals, the
// current device of a thread decides where allocations, streams and peer grants go, and the
// no-peer list removes single directions between devices. Refused calls are checked for their code
// and for leaving state alone. The last test combines these parts by filling a buffer on each
// device and copying halves across, with a stream synchronization before each step that depends on
// earlier work.
TEST_F(DeviceTest, CountComesFromTheEnvironment)
{
    struct Case {
        const char* value;  // nullptr: unset
        int count;
        // Expected both as the return value and as the last error of the thread.
        cudaError_t result;
    };
    const Case cases[] = {
        {nullptr, 1, cudaSuccess}, {"1", 1, cudaSuccess},       {"4", 4, cudaSuccess},
        {"16", 16, cudaSuccess},   {"0", 0, cudaErrorNoDevice}, {"17", 0, cudaErrorNoDevice},
        {"-1", 0, cudaErrorNoDevice}, {"two", 0, cudaErrorNoDevice}, {"2x", 0, cudaErrorNoDevice},
        {"", 0, cudaErrorNoDevice},
    };
    for (const Case& c : cases) {
        if (c.value == nullptr)
            configure_runtime({});
        else
            configure_runtime({{"CPU_RUNTIME_DEVICES", c.value}});
        // Starts at -1 so that an expected 0 proves the failing call wrote the count instead of
        // leaving it untouched.
        int count = -1;
        EXPECT_EQ(cudaGetDeviceCount(&count), c.result) << (c.value ? c.value : "unset");
        EXPECT_EQ(count, c.count) << (c.value ? c.value : "unset");
        // Reading the last error also clears it, so a failing case leaves nothing behind for the
        // next one.
        EXPECT_EQ(cudaGetLastError(), c.result);
    }
    // Without a device nothing that needs one works.
    configure_runtime({{"CPU_RUNTIME_DEVICES", "0"}});
    void* pointer = nullptr;
    cudaStream_t stream = nullptr;
    // Selecting a device reports a bad ordinal even here, while the calls below that need a device
    // report that there is none.
    EXPECT_EQ(cudaSetDevice(0), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaMalloc(&pointer, 16), cudaErrorNoDevice);
    EXPECT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaErrorNoDevice);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorNoDevice);
    // The null pointer decides the result, although there is no device to count either.
    EXPECT_EQ(cudaGetDeviceCount(nullptr), cudaErrorInvalidValue);
}

TEST_F(DeviceTest, CurrentDeviceBelongsToEachThread)
{
    configure_runtime({{"CPU_RUNTIME_DEVICES", "3"}});
    int device = -1;
    ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 0);
    // With three devices the valid ordinals are 0 to 2, so 3 is the first one past the end. A
    // refused call must leave the current device at 0.
    for (int invalid : {-1, 3, 100}) {
        EXPECT_EQ(cudaSetDevice(invalid), cudaErrorInvalidDevice);
        ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
        EXPECT_EQ(device, 0);
    }
    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    int seen_by_other = -1;
    // The new thread must start on device 0 although this one chose 2, and its switch to 1 must
    // not show up here. Joining at once makes the later read of seen_by_other free of a race.
    std::thread([&] {
        cudaGetDevice(&seen_by_other);
        cudaSetDevice(1);
    }).join();
    EXPECT_EQ(seen_by_other, 0);
    ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 2);
    EXPECT_EQ(cudaGetDevice(nullptr), cudaErrorInvalidValue);

    // Allocations and streams belong to the device current at the call.
    void* on2 = nullptr;
    ASSERT_EQ(cudaMalloc(&on2, 40), cudaSuccess);
    // Device 2 is still current, so the 40 bytes are charged to it and none to device 0.
    EXPECT_EQ(cpu_runtime_device_bytes(2), 40u);
    EXPECT_EQ(cpu_runtime_device_bytes(0), 0u);
    EXPECT_EQ(cudaFree(on2), cudaSuccess);
}

TEST_F(DeviceTest, PeerAccessFollowsTheNoPeerList)
{
    // An entry reads device:peer. Here 1:0 stops device 1 from reaching 0 and 2:1 stops 2 from
    // reaching 1, while 0 to 1 and 1 to 2 stay open.
    configure_runtime({{"CPU_RUNTIME_DEVICES", "3"}, {"CPU_RUNTIME_NO_PEER", "1:0,2:1"}});
    // can[device][peer]; access is one-way and a device is not its own peer.
    const int expected[3][3] = {{0, 1, 1}, {0, 0, 1}, {1, 0, 0}};
    for (int device = 0; device < 3; ++device)
        for (int peer = 0; peer < 3; ++peer) {
            int can = -1;
            ASSERT_EQ(cudaDeviceCanAccessPeer(&can, device, peer), cudaSuccess);
            EXPECT_EQ(can, expected[device][peer]) << device << " -> " << peer;
        }
    int can = -1;
    EXPECT_EQ(cudaDeviceCanAccessPeer(&can, 0, 3), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceCanAccessPeer(&can, -1, 0), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceCanAccessPeer(nullptr, 0, 1), cudaErrorInvalidValue);

    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    // The grant runs from the current device, now 1, to the peer named in the call.
    EXPECT_EQ(cudaDeviceEnablePeerAccess(0, 0), cudaErrorInvalidDevice);  // listed
    EXPECT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaErrorInvalidDevice);  // itself
    EXPECT_EQ(cudaDeviceEnablePeerAccess(3, 0), cudaErrorInvalidDevice);  // no such device
    // The pair 1 to 2 is allowed, so only the nonzero flags can be at fault. The success on the
    // next line shows that this refusal enabled nothing.
    EXPECT_EQ(cudaDeviceEnablePeerAccess(2, 1), cudaErrorInvalidValue);  // flags
    EXPECT_EQ(cudaDeviceEnablePeerAccess(2, 0), cudaSuccess);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(2, 0), cudaErrorPeerAccessAlreadyEnabled);
    EXPECT_EQ(cudaGetLastError(), cudaErrorPeerAccessAlreadyEnabled);
    // The reverse direction is a pair of its own.
    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(0, 0), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    // Enabling 2 to 0 above did not enable 0 to 2, or this would report that access is already
    // enabled.
    EXPECT_EQ(cudaDeviceEnablePeerAccess(2, 0), cudaSuccess);

    // A malformed entry is ignored; the others still hold.
    configure_runtime({{"CPU_RUNTIME_DEVICES", "2"}, {"CPU_RUNTIME_NO_PEER", "x:y,0:1"}});
    ASSERT_EQ(cudaDeviceCanAccessPeer(&can, 0, 1), cudaSuccess);
    EXPECT_EQ(can, 0);
    ASSERT_EQ(cudaDeviceCanAccessPeer(&can, 1, 0), cudaSuccess);
    EXPECT_EQ(can, 1);
}

// Peer copies move the data whether or not access was enabled, and even
// between devices that cannot access each other, as a GPU stages them.
TEST_F(DeviceTest, PeerCopiesWorkWithAndWithoutAccess)
{
    configure_runtime({{"CPU_RUNTIME_DEVICES", "2"}, {"CPU_RUNTIME_NO_PEER", "0:1"}});
    constexpr int count = 256;
    float* buffers[2] = {nullptr, nullptr};
    cudaStream_t streams[2] = {nullptr, nullptr};
    for (int device = 0; device < 2; ++device) {
        ASSERT_EQ(cudaSetDevice(device), cudaSuccess);
        ASSERT_EQ(cudaStreamCreateWithPriority(&streams[device], cudaStreamNonBlocking, 0), cudaSuccess);
        ASSERT_EQ(cudaMallocAsync(&buffers[device], count * sizeof(float), streams[device]), cudaSuccess);
        // Starting from zeros leaves the kernel's last argument to decide the contents: 1.0 on
        // device 0 and 2.0 on device 1.
        ASSERT_EQ(cudaMemsetAsync(buffers[device], 0, count * sizeof(float), streams[device]), cudaSuccess);
        launch_kernel(double_and_add, dim3(count / 32), dim3(32), streams[device], buffers[device], count,
                      static_cast<float>(device + 1));
        // The copies below run on one stream but touch both buffers, so both kernels have to be
        // finished first.
        ASSERT_EQ(cudaStreamSynchronize(streams[device]), cudaSuccess);
    }
    // 0 -> 1 without access enabled (0 cannot access 1 at all), on device 0's stream.
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    // The first 128 of the 256 floats go across, which leaves 1.0 in the lower half of both
    // buffers.
    ASSERT_EQ(cudaMemcpyPeerAsync(buffers[1], 1, buffers[0], 0, count / 2 * sizeof(float), streams[0]),
              cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(streams[0]), cudaSuccess);
    // 1 -> 0 with access enabled, on device 1's stream.
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    ASSERT_EQ(cudaDeviceEnablePeerAccess(0, 0), cudaSuccess);
    // The upper half travels back and leaves 2.0 in elements 128 to 255 of both buffers.
    ASSERT_EQ(cudaMemcpyPeerAsync(buffers[0] + count / 2, 0, buffers[1] + count / 2, 1, count / 2 * sizeof(float),
                                  streams[1]),
              cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(streams[1]), cudaSuccess);
    // Device memory is read directly by the host here, which is sound only after both streams were
    // synchronized.
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(buffers[1][i], i < count / 2 ? 1.0f : 2.0f) << i;
        ASSERT_EQ(buffers[0][i], i < count / 2 ? 1.0f : 2.0f) << i;
    }
    for (int device = 0; device < 2; ++device) {
        EXPECT_EQ(cudaFree(buffers[device]), cudaSuccess);
        EXPECT_EQ(cudaStreamDestroy(streams[device]), cudaSuccess);
    }
}

}  // namespace
