// Fault injection: the n-th call of a named function fails without doing its
// work, with a fitting or a given code that also becomes the last error.
#include "runtime_fixture.h"

#include <functional>
#include <vector>

namespace {

using FaultTest = RuntimeTest;

TEST_F(FaultTest, NthCallFailsWithoutDoingItsWork)
{
    // Each rule reads function:n, optionally followed by :code, and commas separate the rules.
    // Here the second cudaMalloc, the third peer copy (with code 999) and the second launch fail;
    // each function has its own call count.
    configure_runtime({{"CPU_RUNTIME_DEVICES", "2"},
                       {"CPU_RUNTIME_FAIL", "cudaMalloc:2,cudaMemcpyPeerAsync:3:999,cudaLaunchKernel:2"}});
    void* pointers[3] = {nullptr, nullptr, nullptr};
    // Holds a non-null address of its own, so a failing cudaMalloc that wrote anything to its
    // output, even a null, would show up in the comparison below.
    void* untouched = &pointers;
    ASSERT_EQ(cudaMalloc(&pointers[0], 64), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&untouched, 64), cudaErrorMemoryAllocation);
    EXPECT_EQ(untouched, static_cast<void*>(&pointers));
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    // Only the first block is counted: the failed request for 64 bytes must not reach the
    // accounting.
    EXPECT_EQ(cpu_runtime_device_bytes(0), 64u);
    // A rule hits exactly one call, so the third allocation works again.
    ASSERT_EQ(cudaMalloc(&pointers[1], 64), cudaSuccess);

    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
    char* source = static_cast<char*>(pointers[0]);
    char* destination = static_cast<char*>(pointers[1]);
    // The test fills the blocks directly, as device memory of the CPU runtime is ordinary
    // host-addressable memory.
    std::fill(source, source + 64, 's');
    std::fill(destination, destination + 64, 'd');
    // Calls 1 and 2 copy bytes 0 and 1, call 3 fails, call 4 copies byte 3.
    for (int call = 1; call <= 4; ++call) {
        const cudaError_t expected = call == 3 ? static_cast<cudaError_t>(999) : cudaSuccess;
        // Each call copies the single byte source[0] to destination[call - 1], so every byte of
        // the destination tells whether its own call did its work.
        EXPECT_EQ(cudaMemcpyPeerAsync(destination + call - 1, 0, source, 0, 1, stream), expected) << call;
    }
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    // Byte 2 keeps its 'd' because call 3 was dropped, and byte 4 keeps its 'd' because no call
    // aims at it.
    EXPECT_EQ(std::string(destination, 5), "ssdsd");
    // The code survives the successful fourth copy and the synchronize, and this read clears it
    // before the launches.
    EXPECT_EQ(cudaGetLastError(), static_cast<cudaError_t>(999));

    std::atomic<int> ran{0};
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(launch_kernel(raise_flag, dim3(1), dim3(1), stream, &ran),
                  call == 2 ? cudaErrorLaunchFailure : cudaSuccess)
            << call;
        // A launch only queues the kernel, so the stream must be drained before the flag says
        // whether the kernel ran.
        ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
        // Reading with exchange also puts the flag back to 0 for the next launch.
        EXPECT_EQ(ran.exchange(0), call == 2 ? 0 : 1) << call;
    }
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaFree(pointers[0]), cudaSuccess);
    EXPECT_EQ(cudaFree(pointers[1]), cudaSuccess);
}

// Without a code in the rule, each function fails with the code that fits it.
TEST_F(FaultTest, EachFunctionFailsWithItsFittingCode)
{
    // One function under test: its name goes into the rule and the failure messages, and the call
    // returns the error to compare with the code.
    struct Case {
        const char* function;
        std::function<cudaError_t()> call;
        cudaError_t code;
    };
    // These are static so that the lambdas below can use them without captures. They also receive
    // the outputs, which the loop checks for stray writes.
    static char host[16];
    static void* pointer = nullptr;
    static cudaStream_t stream = nullptr;
    static int value = 0;
    static cudaMemPool_t pool = nullptr;
    const std::vector<Case> cases = {
        {"cudaMalloc", [] { return cudaMalloc(&pointer, 16); }, cudaErrorMemoryAllocation},
        {"cudaMallocAsync", [] { return cudaMallocAsync(&pointer, 16, nullptr); }, cudaErrorMemoryAllocation},
        {"cudaMallocHost", [] { return cudaMallocHost(&pointer, 16); }, cudaErrorMemoryAllocation},
        {"cudaSetDevice", [] { return cudaSetDevice(0); }, cudaErrorInvalidDevice},
        {"cudaGetDevice", [] { return cudaGetDevice(&value); }, cudaErrorInvalidDevice},
        {"cudaGetDeviceCount", [] { return cudaGetDeviceCount(&value); }, cudaErrorInvalidDevice},
        {"cudaDeviceCanAccessPeer", [] { return cudaDeviceCanAccessPeer(&value, 0, 1); }, cudaErrorInvalidDevice},
        {"cudaDeviceEnablePeerAccess", [] { return cudaDeviceEnablePeerAccess(1, 0); }, cudaErrorInvalidDevice},
        {"cudaDeviceGetDefaultMemPool", [] { return cudaDeviceGetDefaultMemPool(&pool, 1); },
         cudaErrorInvalidDevice},
        {"cudaMemPoolSetAccess",
         [] {
             // Uses a local pool handle, since the shared one must stay null for the check in the
             // loop. Fetching it works because the rule names cudaMemPoolSetAccess alone.
             cudaMemPool_t own = nullptr;
             cudaDeviceGetDefaultMemPool(&own, 1);
             const cudaMemAccessDesc access = {{cudaMemLocationTypeDevice, 0}, cudaMemAccessFlagsProtReadWrite};
             const cudaError_t result = cudaMemPoolSetAccess(own, &access, 1);
             // Reads the access back after the refused call; a value other than 0 would mean that
             // the grant took effect despite the error.
             value = cpu_runtime_pool_access(1, 0);
             return result;
         },
         cudaErrorInvalidDevice},
        {"cudaDeviceGetStreamPriorityRange", [] { return cudaDeviceGetStreamPriorityRange(&value, &value); },
         cudaErrorInvalidDevice},
        {"cudaStreamCreateWithPriority", [] { return cudaStreamCreateWithPriority(&stream, 1, 0); },
         cudaErrorInvalidValue},
        {"cudaStreamSynchronize", [] { return cudaStreamSynchronize(nullptr); }, cudaErrorInvalidValue},
        {"cudaDeviceSynchronize", [] { return cudaDeviceSynchronize(); }, cudaErrorInvalidValue},
        {"cudaMemcpy", [] { return cudaMemcpy(host, host + 8, 8, cudaMemcpyHostToHost); }, cudaErrorInvalidValue},
        {"cudaMemcpyAsync", [] { return cudaMemcpyAsync(host, host + 8, 8, cudaMemcpyHostToHost, nullptr); },
         cudaErrorInvalidValue},
        {"cudaMemsetAsync", [] { return cudaMemsetAsync(host, 0, 8, nullptr); }, cudaErrorInvalidValue},
        {"cudaMemcpyPeerAsync", [] { return cudaMemcpyPeerAsync(host, 0, host, 1, 8, nullptr); },
         cudaErrorInvalidValue},
        {"cudaFree", [] { return cudaFree(host); }, cudaErrorInvalidValue},
        {"cudaFreeHost", [] { return cudaFreeHost(host); }, cudaErrorInvalidValue},
        {"cudaLaunchKernel", [] { return cpu_runtime_launch(dim3(1), dim3(1), nullptr, [] { value = 7; }); },
         cudaErrorLaunchFailure},
    };
    for (const Case& c : cases) {
        // Every case gets a new configuration whose only rule fails the first call of its
        // function, e.g. "cudaMalloc:1". Two devices are needed because the peer and pool cases
        // name device 1.
        configure_runtime({{"CPU_RUNTIME_DEVICES", "2"}, {"CPU_RUNTIME_FAIL", std::string(c.function) + ":1"}});
        // Cleared for each case, so that a leftover from an earlier one cannot pass for a write by
        // this call.
        value = 0;
        pointer = nullptr;
        EXPECT_EQ(c.call(), c.code) << c.function;
        EXPECT_EQ(cudaGetLastError(), c.code) << c.function;
        // The failed call must leave its outputs alone; for the launch this means that the body,
        // which would store 7, did not run.
        EXPECT_EQ(value, 0) << c.function;
        EXPECT_EQ(pointer, nullptr) << c.function;
        EXPECT_EQ(pool, nullptr) << c.function;
    }
    // Destroying a stream is tested apart from the table because it needs a live stream, which has
    // to be created after the rule is set.
    cudaStream_t created = nullptr;
    configure_runtime({{"CPU_RUNTIME_FAIL", "cudaStreamDestroy:1"}});
    ASSERT_EQ(cudaStreamCreateWithPriority(&created, cudaStreamNonBlocking, 0), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(created), cudaErrorInvalidValue);
    // The failed destroy left the stream alive, so a second one still finds it and releases it.
    EXPECT_EQ(cudaStreamDestroy(created), cudaSuccess);
}

// Malformed rules are skipped; the well-formed ones still apply, and a reset
// starts the call counts over.
TEST_F(FaultTest, MalformedRulesAreIgnoredAndResetRestartsCounts)
{
    // Skipped in turn: a rule without a count, a count of 0, a count that is no number, an empty
    // name and a code that is no number. Only "cudaMalloc:3:801" remains. Had "cudaMalloc:1:abc"
    // counted as a rule without a code, the first allocation would fail.
    configure_runtime({{"CPU_RUNTIME_FAIL", "cudaMalloc,cudaMalloc:0,cudaMalloc:x,:1,cudaMalloc:1:abc,cudaMalloc:3:801"}});
    void* pointers[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(cudaMalloc(&pointers[0], 8), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&pointers[1], 8), cudaSuccess);
    // 801 is the numeric value of cudaErrorNotSupported.
    EXPECT_EQ(cudaMalloc(&pointers[2], 8), cudaErrorNotSupported);
    // The third pointer is still null after its failed allocation, and freeing null succeeds.
    for (void* pointer : pointers)
        EXPECT_EQ(cudaFree(pointer), cudaSuccess);

    configure_runtime({{"CPU_RUNTIME_FAIL", "cudaMalloc:1"}});
    void* pointer = nullptr;
    EXPECT_EQ(cudaMalloc(&pointer, 8), cudaErrorMemoryAllocation);
    // The rule outlives the reset but its count starts at zero, so the next allocation is call 1
    // again and fails. Without the restart it would be call 2 and succeed.
    cpu_runtime_reset();
    EXPECT_EQ(cudaMalloc(&pointer, 8), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaMalloc(&pointer, 8), cudaSuccess);
    EXPECT_EQ(cudaFree(pointer), cudaSuccess);
}

}  // namespace
