// Allocations, copies and memsets: zero sizes, misuse, range checks, the
// wait of cudaFree, the memory accounting, and where blocks lie.
#include "runtime_fixture.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Set when AddressSanitizer is on, and decides which of the last two tests is built. GCC defines
// __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That query sits in a nested #if
// because a preprocessor without __has_feature could not parse it in the same condition.
#define EXACT_SIZE_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EXACT_SIZE_BLOCKS 1
#endif
#endif

namespace {

// Gives each test two devices, so that accesses to the wrong device can be tried, and one
// non-blocking stream. The tests start with device 0 current and switch back to it after using
// device 1.
class MemoryTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        configure_runtime({{"CPU_RUNTIME_DEVICES", "2"}});
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // stream by accident.
        ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
    }
    void TearDown() override
    {
        // The stream is destroyed before the base class does its own cleanup, the reverse of the
        // order of setup.
        EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
        RuntimeTest::TearDown();
    }
    cudaStream_t stream = nullptr;
};

// An allocation of 0 bytes leaves the pointer as it was, as the least
// forgiving CUDA versions do: code that frees it later must have set it.
TEST_F(MemoryTest, ZeroSizesSucceedAndDoNothing)
{
    int stack_value = 0;
    // A valid address that is neither null nor an allocation: a call that stored null or a new
    // block would change it and be noticed.
    void* const unset = &stack_value;
    void* pointer = unset;
    EXPECT_EQ(cudaMalloc(&pointer, 0), cudaSuccess);
    EXPECT_EQ(pointer, unset);
    EXPECT_EQ(cudaMallocAsync(&pointer, 0, stream), cudaSuccess);
    EXPECT_EQ(pointer, unset);
    EXPECT_EQ(cudaMallocHost(&pointer, 0), cudaSuccess);
    EXPECT_EQ(pointer, unset);
    // The pointer still holds the stack address, so both frees refuse it. This is what happens to
    // code that frees a variable after a zero-size allocation without having set it.
    EXPECT_EQ(cudaFree(pointer), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(pointer), cudaErrorInvalidValue);
    // Reading clears the error, so the check at the end of the test covers just the null frees and
    // the zero-byte operations.
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(nullptr), cudaSuccess);

    // Zero-byte operations touch nothing, even through pointers that are no
    // allocation at all.
    char host = 'h';
    EXPECT_EQ(cudaMemsetAsync(nullptr, 1, 0, stream), cudaSuccess);
    EXPECT_EQ(cudaMemcpyAsync(&host, nullptr, 0, cudaMemcpyDeviceToHost, stream), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(nullptr, &host, 0, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpyPeerAsync(nullptr, 1, nullptr, 0, 0, stream), cudaSuccess);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(host, 'h');
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    // Not even the peak moved: the zero-size allocations were never counted.
    EXPECT_EQ(cpu_runtime_device_peak_bytes(0), 0u);
}

TEST_F(MemoryTest, MisusedFreesAreRefusedWithoutHarm)
{
    // One block of each kind, because each free function must accept its own kinds and refuse the
    // others.
    float* device = nullptr;
    float* pool = nullptr;
    float* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 64 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMallocAsync(&pool, 64 * sizeof(float), stream), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 64 * sizeof(float)), cudaSuccess);
    int on_stack = 0;
    std::vector<float> heap(8);

    EXPECT_EQ(cudaFree(&on_stack), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(heap.data()), cudaErrorInvalidValue);
    // This address lies 4 bytes inside a live block; only the start address of a block can be
    // freed.
    EXPECT_EQ(cudaFree(device + 1), cudaErrorInvalidValue);
    // Pinned memory must go through cudaFreeHost and device memory through cudaFree, whether it
    // came from cudaMalloc or from the pool. Each mismatch below is refused and leaves the block
    // allocated.
    EXPECT_EQ(cudaFree(pinned), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(device), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(pool), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMalloc(static_cast<void**>(nullptr), 16), cudaErrorInvalidValue);

    // Everything is still usable and accounted after the refusals.
    ASSERT_EQ(cudaMemsetAsync(device, 0, 64 * sizeof(float), stream), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(pinned, device, 64 * sizeof(float), cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    // The last of the 64 floats went through both the memset and the copy, so both blocks are
    // still whole.
    EXPECT_EQ(pinned[63], 0.0f);
    // The plain and the pool block hold 64 floats each, 512 bytes together; the pinned block does
    // not count towards the device.
    EXPECT_EQ(cpu_runtime_device_bytes(0), 128 * sizeof(float));

    EXPECT_EQ(cudaFree(device), cudaSuccess);
    EXPECT_EQ(cudaFree(pool), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    // A freed address is no longer known as an allocation, so a second free is an error rather
    // than a silent success.
    EXPECT_EQ(cudaFree(device), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(pool), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(pinned), cudaErrorInvalidValue);
    EXPECT_EQ(cpu_runtime_device_bytes(0), 0u);
}

// Every device-side range must lie inside one live allocation of the right
// device; a refused call writes nothing.
TEST_F(MemoryTest, OutOfRangeCopiesAndMemsetsAreRefused)
{
    constexpr size_t bytes = 64;
    char* a = nullptr;  // device 0
    char* b = nullptr;  // device 0, a second block
    ASSERT_EQ(cudaMalloc(&a, bytes), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&b, bytes), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    char* on1 = nullptr;
    ASSERT_EQ(cudaMalloc(&on1, bytes), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    // Twice the size of a block, so that the host side of every copy below fits and only the
    // device side can be the reason for a refusal.
    char host[2 * bytes];
    // Every buffer gets its own letter, so that a stray write from a refused call can be seen in
    // the comparison after the loop.
    std::memset(host, 'h', sizeof host);
    std::memset(a, 'a', bytes);
    std::memset(b, 'b', bytes);

    // The lambdas capture nothing and thus convert to plain function pointers; they receive the
    // blocks as parameters and can still use the constant bytes.
    struct Case {
        const char* what;
        cudaError_t (*call)(char* a, char* b, char* on1, char* host, cudaStream_t stream);
    };
    const Case refused[] = {
        {"memset past the end",
         [](char* a, char*, char*, char*, cudaStream_t s) { return cudaMemsetAsync(a + 1, 0, bytes, s); }},
        {"memset of host memory",
         [](char*, char*, char*, char* host, cudaStream_t s) { return cudaMemsetAsync(host, 0, 8, s); }},
        {"memset on another device's memory",
         [](char*, char*, char* on1, char*, cudaStream_t s) { return cudaMemsetAsync(on1, 0, 8, s); }},
        {"device-to-host read past the end",
         [](char* a, char*, char*, char* host, cudaStream_t s) {
             // Covers bytes 8 to 71 of a 64-byte block.
             return cudaMemcpyAsync(host, a + 8, bytes, cudaMemcpyDeviceToHost, s);
         }},
        {"host-to-device write past the end",
         [](char* a, char*, char*, char* host, cudaStream_t s) {
             // Starts at byte 60 and writes 8 bytes, the last 4 of them past the end.
             return cudaMemcpyAsync(a + bytes - 4, host, 8, cudaMemcpyHostToDevice, s);
         }},
        {"device-to-device spanning two blocks",
         [](char* a, char* b, char*, char*, cudaStream_t s) {
             // Asks for 128 bytes from a 64-byte block. That must fail even if the two blocks
             // happen to be neighbours in memory, as a range has to fit into one allocation.
             return cudaMemcpyAsync(b, a, 2 * bytes, cudaMemcpyDeviceToDevice, s);
         }},
        {"host pointer named as device memory",
         [](char* a, char*, char*, char* host, cudaStream_t s) {
             // Both addresses are usable, but the kind declares the destination to be device
             // memory and it is a host array.
             return cudaMemcpyAsync(host, a, 8, cudaMemcpyHostToDevice, s);
         }},
        {"synchronous copy past the end",
         [](char* a, char*, char*, char* host, cudaStream_t) {
             return cudaMemcpy(host, a + 1, bytes, cudaMemcpyDeviceToHost);
         }},
        {"synchronous copy from another device",
         [](char*, char*, char* on1, char* host, cudaStream_t) {
             // Device 0 is current here, so a block of device 1 does not qualify as the device
             // side.
             return cudaMemcpy(host, on1, 8, cudaMemcpyDeviceToHost);
         }},
        {"peer copy naming the wrong source device",
         [](char* a, char*, char* on1, char*, cudaStream_t s) { return cudaMemcpyPeerAsync(on1, 1, a, 1, 8, s); }},
        {"peer copy past the end of the destination",
         [](char* a, char*, char* on1, char*, cudaStream_t s) {
             return cudaMemcpyPeerAsync(on1 + 60, 1, a, 0, 8, s);
         }},
        {"peer copy from host memory",
         [](char*, char*, char* on1, char* host, cudaStream_t s) {
             return cudaMemcpyPeerAsync(on1, 1, host, 0, 8, s);
         }},
        {"default-kind copy past the end",
         [](char* a, char*, char*, char* host, cudaStream_t s) {
             // With cudaMemcpyDefault no direction is given, yet the range is still checked: bytes
             // 32 to 95 run past the end of the block.
             return cudaMemcpyAsync(host, a + 32, 64, cudaMemcpyDefault, s);
         }},
    };
    for (const Case& c : refused) {
        // Asynchronous calls are refused at once through their return value, not later at a
        // synchronize. Reading the last error after each case clears it for the next one.
        EXPECT_EQ(c.call(a, b, on1, host, stream), cudaErrorInvalidValue) << c.what;
        EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << c.what;
    }
    // A device number that does not exist, 16 or -1, has its own error code, different from that
    // of an existing device that does not own the memory.
    EXPECT_EQ(cudaMemcpyPeerAsync(on1, 1, a, 16, 8, stream), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaMemcpyPeerAsync(on1, -1, a, 0, 8, stream), cudaErrorInvalidDevice);
    // The copy kinds run from 0 to 4, so 7 and 5 name no direction.
    EXPECT_EQ(cudaMemcpyAsync(host, a, 8, static_cast<cudaMemcpyKind>(7), stream), cudaErrorInvalidMemcpyDirection);
    EXPECT_EQ(cudaMemcpy(host, a, 8, static_cast<cudaMemcpyKind>(5)), cudaErrorInvalidMemcpyDirection);
    // Waits first, so that an operation queued by mistake would have done its damage before the
    // bytes are compared.
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    for (size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(a[i], 'a');
        ASSERT_EQ(b[i], 'b');
    }
    for (char c : host)
        ASSERT_EQ(c, 'h');

    // Ranges that end exactly at an allocation's end are fine.
    EXPECT_EQ(cudaMemcpyAsync(host, a + 8, bytes - 8, cudaMemcpyDeviceToHost, stream), cudaSuccess);
    // Overwrites the block that the copy above reads. The stream runs its work in order, so the
    // host still receives 'a' before the block turns to 'b'.
    EXPECT_EQ(cudaMemcpyAsync(a, b, bytes, cudaMemcpyDefault, stream), cudaSuccess);
    EXPECT_EQ(cudaMemcpyPeerAsync(on1, 1, b, 0, bytes, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(host[0], 'a');
    EXPECT_EQ(a[0], 'b');
    EXPECT_EQ(on1[bytes - 1], 'b');
    // The third block belongs to device 1 and is freed while device 0 is current.
    for (char* pointer : {a, b, on1})
        EXPECT_EQ(cudaFree(pointer), cudaSuccess);
}

// Freeing cudaMalloc memory first waits for the device's streams; freeing
// pool memory does not.
TEST_F(MemoryTest, FreeOfPlainMemoryWaitsForTheDevice)
{
    float* plain = nullptr;
    ASSERT_EQ(cudaMalloc(&plain, 64), cudaSuccess);
    std::atomic<int> mark{0};
    launch_kernel(sleep_then_mark, dim3(1), dim3(1), stream, &mark, 100);
    // There is no synchronize between the launch and the check, so the mark can only be relied on
    // if the free itself waited for the kernel.
    ASSERT_EQ(cudaFree(plain), cudaSuccess);
    EXPECT_EQ(mark.load(), 1);

    float* pool = nullptr;
    ASSERT_EQ(cudaMallocAsync(&pool, 64, stream), cudaSuccess);
    std::atomic<int> flag{0};
    int seen = -1;
    // Keeps the stream occupied until the flag is raised, which happens only after the free has
    // returned.
    launch_kernel(wait_for_flag, dim3(1), dim3(1), stream, &flag, &seen);
    // Were this free to wait, the kernel would wait out its time limit first.
    ASSERT_EQ(cudaFree(pool), cudaSuccess);
    flag.store(1);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    // The kernel saw the flag, so it was still waiting when the free returned.
    EXPECT_EQ(seen, 1);
}

TEST_F(MemoryTest, AccountingTracksCurrentAndPeakPerDevice)
{
    void* first = nullptr;
    void* second = nullptr;
    void* pool = nullptr;
    // Device 0 goes from 1000 to 1024 bytes with the pool block, drops to 24 after the free and
    // rises to 524. The peak therefore stays at 1024, and pool and plain memory share one count.
    ASSERT_EQ(cudaMalloc(&first, 1000), cudaSuccess);
    ASSERT_EQ(cudaMallocAsync(&pool, 24, stream), cudaSuccess);
    ASSERT_EQ(cudaFree(first), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&second, 500), cudaSuccess);
    EXPECT_EQ(cpu_runtime_device_bytes(0), 524u);
    EXPECT_EQ(cpu_runtime_device_peak_bytes(0), 1024u);

    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    void* on1 = nullptr;
    ASSERT_EQ(cudaMalloc(&on1, 300), cudaSuccess);
    void* pinned = nullptr;
    // Allocated while device 1 is current, yet the counts below show that pinned memory is charged
    // to neither device.
    ASSERT_EQ(cudaMallocHost(&pinned, 4096), cudaSuccess);
    EXPECT_EQ(cpu_runtime_device_bytes(1), 300u);
    EXPECT_EQ(cpu_runtime_device_bytes(0), 524u);
    ASSERT_EQ(cudaFree(on1), cudaSuccess);
    EXPECT_EQ(cpu_runtime_device_bytes(1), 0u);
    EXPECT_EQ(cpu_runtime_device_peak_bytes(1), 300u);
    // A device number out of range reads as 0 bytes.
    EXPECT_EQ(cpu_runtime_device_bytes(-1), 0u);
    EXPECT_EQ(cpu_runtime_device_bytes(99), 0u);

    // Memory is freed by any current device.
    EXPECT_EQ(cudaFree(second), cudaSuccess);
    EXPECT_EQ(cudaFree(pool), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    EXPECT_EQ(cpu_runtime_device_bytes(0), 0u);
    EXPECT_EQ(cpu_runtime_device_peak_bytes(0), 1024u);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}

// Every kind of block, small or in huge pages, is 256-byte aligned as on a
// GPU, usable to its last byte and no further, and counted at the size asked
// for.
TEST_F(MemoryTest, BlocksAreAlignedWholeAndCountedAtTheirRequestedSize)
{
    constexpr size_t mib = size_t{1} << 20;
    // One byte and 100 bytes are below the alignment, 4096 is a whole page, the next two lie on
    // both sides of the 2 MiB huge-page size, and the last is large and a multiple of nothing
    // convenient.
    const size_t sizes[] = {1, 100, 4096, 2 * mib - 1, 2 * mib, 3 * mib + 5};
    // Pairs an allocation function with the free that fits it; the flag tells whether the block
    // counts as device memory.
    struct Kind {
        const char* name;
        cudaError_t (*allocate)(char** pointer, size_t size, cudaStream_t stream);
        cudaError_t (*release)(char* pointer);
        bool device;
    };
    const Kind kinds[] = {
        {"cudaMalloc", [](char** p, size_t size, cudaStream_t) { return cudaMalloc(p, size); },
         [](char* p) { return cudaFree(p); }, true},
        {"cudaMallocAsync", [](char** p, size_t size, cudaStream_t s) { return cudaMallocAsync(p, size, s); },
         [](char* p) { return cudaFree(p); }, true},
        {"cudaMallocHost", [](char** p, size_t size, cudaStream_t) { return cudaMallocHost(p, size); },
         [](char* p) { return cudaFreeHost(p); }, false},
    };
    for (const Kind& kind : kinds)
        for (const size_t size : sizes) {
            SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(size) + " bytes");
            char* block = nullptr;
            ASSERT_EQ(kind.allocate(&block, size, stream), cudaSuccess);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 256, 0u);
            // The count shows the size asked for, without rounding: a block of 1 byte counts as 1
            // although its alignment is 256.
            EXPECT_EQ(cpu_runtime_device_bytes(0), kind.device ? size : 0u);
            // Writes every byte of the block, so one that is shorter than promised has a chance to
            // fail here.
            std::memset(block, 'x', size);
            if (kind.device) {
                char last = 0;
                // For a size of 100 this reads byte 99 and ends exactly at the end of the block,
                // while the 2-byte copy below would reach byte 100 and is refused. The check goes
                // by the requested size, not by any padding behind it.
                ASSERT_EQ(cudaMemcpy(&last, block + size - 1, 1, cudaMemcpyDeviceToHost), cudaSuccess);
                EXPECT_EQ(last, 'x');
                char two[2];
                EXPECT_EQ(cudaMemcpy(two, block + size - 1, 2, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
                // Drops the error that was expected, so that it does not linger as the thread's
                // last error.
                cudaGetLastError();
            }
            ASSERT_EQ(kind.release(block), cudaSuccess);
            // The count must be back at 0, since the next round compares it with the size of its
            // block alone.
            EXPECT_EQ(cpu_runtime_device_bytes(0), 0u);
        }
}

#ifndef EXACT_SIZE_BLOCKS
// Consecutive blocks start at different offsets within a page, so that the
// same index of arrays used together falls into different cache sets.
TEST_F(MemoryTest, ConsecutiveBlocksAreStaggeredWithinAPage)
{
    // One size well below and one above the 2 MiB huge-page size.
    for (const size_t size : {size_t{8192}, size_t{4} << 20}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        // All 16 blocks stay allocated until the offsets are compared, so no block can take over
        // the address of an earlier one.
        std::vector<void*> blocks(16);
        std::set<uintptr_t> offsets;
        for (void*& block : blocks) {
            ASSERT_EQ(cudaMalloc(&block, size), cudaSuccess);
            // With 256-byte alignment a 4096-byte page has 4096 / 256 = 16 possible offsets, so 16
            // blocks with different offsets use each of them exactly once. A 17th block would have
            // to repeat one.
            offsets.insert(reinterpret_cast<uintptr_t>(block) % 4096);
        }
        EXPECT_EQ(offsets.size(), blocks.size());
        for (void* block : blocks)
            EXPECT_EQ(cudaFree(block), cudaSuccess);
    }
}
#else
// Under AddressSanitizer a block is exactly the size asked for, large or
// small, so that the first byte past it is caught.
TEST_F(MemoryTest, WritePastABlockIsCaught)
{
    // In this style the child process starts the test program anew instead of only forking. A fork
    // would copy just the calling thread and leave out any others the process has.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const size_t size : {size_t{100}, (size_t{3} << 20) + 5}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        char* block = nullptr;
        ASSERT_EQ(cudaMalloc(&block, size), cudaSuccess);
        // Points to the first byte after the block; volatile keeps the compiler from dropping a
        // write that nothing reads.
        volatile char* const end = block + size;
        // The write happens in the child process, which must die with this text on standard error.
        // The parent's block stays intact and is freed normally below.
        EXPECT_DEATH(*end = 1, "heap-buffer-overflow");
        EXPECT_EQ(cudaFree(block), cudaSuccess);
    }
}
#endif

}  // namespace
