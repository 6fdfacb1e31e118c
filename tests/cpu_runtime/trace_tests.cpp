// The call trace (CPU_RUNTIME_TRACE): the line of every call, the names of
// allocations, streams and kernels, upload hashes, refused calls, restarts at
// reset, and a trace that is the same in every run.
#include "runtime_fixture.h"

#include <program_run.h>
#include <runtime_trace.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

// Kernels with external linkage, so that the test executable exports their
// names; distinct bodies keep the compiler from folding them into one.
__global__ void trace_mixed(float* data, int count, unsigned int flags, float scale, double offset, bool on,
                            long long big, char letter)
{
    // The traced launch passes count = -7, so this condition is false and data is left alone. The
    // parameters are there to be listed, one of each kind: pointer, int, unsigned, float, double,
    // bool, long long and char.
    if (on && count > 0)
        data[0] = scale + static_cast<float>(offset + flags + big + letter);
}

__global__ void trace_without_parameters()
{
    // Atomic, because kernels of different streams can run on different threads at the same time.
    static std::atomic<int> calls{0};
    calls.fetch_add(1);
}

__global__ void trace_pointers(const char* a, const char* b, const char* c, const char* d, const char* e,
                               const char* f)
{
    // The pointers are only compared, never dereferenced, because the caller passes a
    // one-past-the-end address and a null. With that call a is not null and f is, so abort is not
    // reached.
    if (a == f && b == e && c == d)
        std::abort();
}

namespace trace_kernels {

// The increment is not atomic, so a launch must have a single thread in a single block, and
// callers on different threads must each pass an int of their own.
__global__ void touch(int* value)
{
    *value += 1;
}

// A template with a type and a value parameter, so that the trace has to spell both: the instance
// launched below appears as trace_kernels::fill<float,3>.
template <typename T, int N>
__global__ void fill(T* data)
{
    // Indexes by threadIdx.x without the block index, so data needs blockDim.x elements: the
    // launch with a block of 16 fills exactly the 16 floats of its 64-byte allocation.
    data[threadIdx.x] = static_cast<T>(N);
}

}  // namespace trace_kernels

// Not exported: the trace must not give it the name of a neighbour.
static __global__ void trace_hidden(int* value)
{
    *value += 2;
}

namespace {

// Fixture that points the trace at a file and reads it back. A test calls trace() first, makes
// runtime calls, then compares lines() or parsed records with the expected text. The inherited
// TearDown resets the runtime without a trace variable before the members are destroyed, so
// tracing has ended by the time directory goes away.
class TraceTest : public RuntimeTest {
protected:
    // Resets the runtime with the trace going to `path` and the other
    // variables of `values`.
    void trace(std::map<std::string, std::string> values = {})
    {
        // Set last, so it wins over a CPU_RUNTIME_TRACE entry of the caller. The map is taken by
        // value, which leaves the caller's own map unchanged.
        values["CPU_RUNTIME_TRACE"] = path;
        // Besides setting the variables this resets the runtime, which empties the file at path.
        // Lines needed from an earlier run must be copied out with lines() before trace() is
        // called again.
        configure_runtime(values);
    }

    // Reads the file anew at each call, so the result is a snapshot of what has been traced so far
    // and does not grow with later calls.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        for (const TraceRecord& record : read_runtime_trace(path))
            result.push_back(record.line);
        return result;
    }

    std::string last_line() const
    {
        const std::vector<std::string> all = lines();
        // back() on an empty vector is undefined, so an empty trace yields an empty string and the
        // caller's comparison fails normally.
        return all.empty() ? std::string() : all.back();
    }

    RunDirectory directory;
    // Must stay declared after directory: members are initialised in declaration order and this
    // initialiser calls directory.file().
    const std::string path = directory.file("trace.txt");
};

// One call after the other, each with the exact line it must write.
struct Step {
    // Deferred, so that its arguments are evaluated when the step runs and not when the table of
    // steps is built.
    std::function<cudaError_t()> call;
    std::string line;
};

// Makes no runtime call itself: it compares lines already written with the steps that should have
// written them. The size check comes first because the loop indexes written by step number. A
// failed ASSERT leaves only this helper, not the calling test.
void run_steps(const std::vector<Step>& steps, const std::vector<std::string>& written)
{
    ASSERT_EQ(written.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(written[i], steps[i].line) << "step " << i;
}

// Makes all calls first and compares the whole trace afterwards, so a missing or additional line
// shows up as a size mismatch.
TEST_F(TraceTest, EveryCallWritesItsLine)
{
    trace({{"CPU_RUNTIME_DEVICES", "2"}});
    int count = 0, least = 0, greatest = 0, device = -1, can = -1;
    cudaStream_t stream = nullptr;
    char* pool = nullptr;
    char* plain = nullptr;
    char* pinned = nullptr;
    char* on1 = nullptr;
    // Eight characters without a terminator, hence count=8 in the upload lines. The vector is not
    // a runtime allocation, so the trace calls its address host.
    const std::vector<char> bytes = {'u', 'p', 'l', 'o', 'a', 'd', 'e', 'd'};
    // What pinned holds after the copy back: the upload, then the fill.
    std::vector<char> staged(64, 0x11);
    // Bytes 0 to 7 become the uploaded text and bytes 8 to 63 stay 0x11, the memset's value (17 in
    // its line). This must be done before the table below is built, since trace_hash(staged) is
    // evaluated there.
    std::memcpy(staged.data(), bytes.data(), bytes.size());
    char back[16];
    cudaMemPool_t mem_pool = nullptr;
    // Traced as device:1:3, which is the location type, the location id and the flags, with
    // read-write printed as 3.
    const cudaMemAccessDesc access = {{cudaMemLocationTypeDevice, 1}, cudaMemAccessFlagsProtReadWrite};
    // The lambdas capture by reference because pool, stream, plain and the others are still null
    // here and are filled by earlier steps, so the order of the steps matters. current is the
    // device before the call takes effect: cudaSetDevice(1) is logged with current=0 and the call
    // after it with current=1.
    const std::vector<Step> steps = {
        {[&] { return cudaGetDeviceCount(&count); }, "cudaGetDeviceCount current=0 count=2 result=0"},
        {[&] { return cudaDeviceGetStreamPriorityRange(&least, &greatest); },
         "cudaDeviceGetStreamPriorityRange current=0 least_priority=0 greatest_priority=-5 result=0"},
        {[&] { return cudaDeviceGetStreamPriorityRange(nullptr, &greatest); },
         "cudaDeviceGetStreamPriorityRange current=0 least_priority=- greatest_priority=-5 result=0"},
        {[&] { return cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, -9); },
         "cudaStreamCreateWithPriority current=0 stream=s0.0 flags=1 priority=-9 result=0"},
        {[&] { return cudaMallocAsync(&pool, 256, stream); },
         "cudaMallocAsync current=0 ptr=m1 size=256 stream=s0.0 kind=pool result=0"},
        {[&] { return cudaMalloc(&plain, 128); }, "cudaMalloc current=0 ptr=m2 size=128 kind=device result=0"},
        {[&] { return cudaMallocHost(&pinned, 64); }, "cudaMallocHost current=0 ptr=m3 size=64 kind=pinned result=0"},
        {[&] { return cudaMemsetAsync(pool, 0x11, 256, stream); },
         "cudaMemsetAsync current=0 ptr=m1 value=17 count=256 stream=s0.0 result=0"},
        {[&] { return cudaMemcpyAsync(pool, bytes.data(), bytes.size(), cudaMemcpyHostToDevice, stream); },
         "cudaMemcpyAsync current=0 dst=m1 src=host count=8 kind=HostToDevice stream=s0.0 hash=" +
             trace_hash(bytes) + " result=0"},
        {[&] { return cudaMemcpyAsync(pinned, pool, 64, cudaMemcpyDeviceToHost, stream); },
         "cudaMemcpyAsync current=0 dst=m3 src=m1 count=64 kind=DeviceToHost stream=s0.0 result=0"},
        {[&] { return cudaStreamSynchronize(stream); }, "cudaStreamSynchronize current=0 stream=s0.0 result=0"},
        // The hash is of the bytes the copy reads, here the staged ones.
        {[&] { return cudaMemcpy(plain + 64, pinned, 64, cudaMemcpyHostToDevice); },
         "cudaMemcpy current=0 dst=m2+64 src=m3 count=64 kind=HostToDevice hash=" + trace_hash(staged) +
             " result=0"},
        {[&] { return cudaMemcpy(plain, bytes.data(), 8, cudaMemcpyDefault); },
         "cudaMemcpy current=0 dst=m2 src=host count=8 kind=Default hash=" + trace_hash(bytes) + " result=0"},
        {[&] { return cudaMemcpy(back, plain, 16, cudaMemcpyDefault); },
         "cudaMemcpy current=0 dst=host src=m2 count=16 kind=Default result=0"},
        {[&] { return cudaSetDevice(1); }, "cudaSetDevice current=0 device=1 result=0"},
        {[&] { return cudaGetDevice(&device); }, "cudaGetDevice current=1 device=1 result=0"},
        {[&] { return cudaDeviceCanAccessPeer(&can, 1, 0); },
         "cudaDeviceCanAccessPeer current=1 can_access=1 device=1 peer_device=0 result=0"},
        {[&] { return cudaDeviceEnablePeerAccess(0, 0); },
         "cudaDeviceEnablePeerAccess current=1 peer_device=0 flags=0 result=0"},
        {[&] { return cudaDeviceGetDefaultMemPool(&mem_pool, 0); },
         "cudaDeviceGetDefaultMemPool current=1 mem_pool=pool0 device=0 result=0"},
        {[&] { return cudaMemPoolSetAccess(mem_pool, &access, 1); },
         "cudaMemPoolSetAccess current=1 mem_pool=pool0 desc_list=device:1:3 count=1 result=0"},
        {[&] { return cudaMalloc(&on1, 64); }, "cudaMalloc current=1 ptr=m4 size=64 kind=device result=0"},
        {[&] { return cudaMemcpyPeerAsync(on1 + 8, 1, plain, 0, 32, stream); },
         "cudaMemcpyPeerAsync current=1 dst=m4+8 dst_device=1 src=m2 src_device=0 count=32 stream=s0.0 result=0"},
        {[&] { return cudaStreamSynchronize(stream); }, "cudaStreamSynchronize current=1 stream=s0.0 result=0"},
        {[&] { return cudaDeviceSynchronize(); }, "cudaDeviceSynchronize current=1 result=0"},
        {[&] { return cudaGetLastError(); }, "cudaGetLastError current=1 result=0"},
        {[&] { return cudaFree(on1); }, "cudaFree current=1 ptr=m4 result=0"},
        {[&] { return cudaSetDevice(0); }, "cudaSetDevice current=1 device=0 result=0"},
        {[&] { return cudaFreeHost(pinned); }, "cudaFreeHost current=0 ptr=m3 result=0"},
        {[&] { return cudaFree(plain); }, "cudaFree current=0 ptr=m2 result=0"},
        {[&] { return cudaFree(pool); }, "cudaFree current=0 ptr=m1 result=0"},
        {[&] { return cudaStreamDestroy(stream); }, "cudaStreamDestroy current=0 stream=s0.0 result=0"},
    };
    // Stops at the first failure, because later steps use the pointers and the stream that earlier
    // ones stored.
    for (const Step& step : steps)
        ASSERT_EQ(step.call(), cudaSuccess) << step.line;
    run_steps(steps, lines());
}

// Serials count allocations of every kind and device in order, are never
// reused, and skip refused and empty allocations (which store no pointer);
// pointers are named by the allocation that holds them, up to its end.
TEST_F(TraceTest, AllocationsAreNamedBySerialAndPointersByOffset)
{
    // The fault counter belongs to the named function: cudaMalloc:3 hits the third cudaMalloc, the
    // one for refused, and the cudaMallocHost and cudaMallocAsync calls in between do not count
    // towards it.
    trace({{"CPU_RUNTIME_DEVICES", "3"}, {"CPU_RUNTIME_FAIL", "cudaMalloc:3"}});
    char* first = nullptr;
    char* second = nullptr;
    char* third = nullptr;
    char* pinned = nullptr;
    char* refused = nullptr;
    char* empty = nullptr;
    // The allocations are spread over devices 2, 0 and 1 to show that one serial runs across all
    // devices: m1 is on device 2, m2 is pinned memory and m3 is on device 1.
    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&first, 100), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 40), cudaSuccess);
    // A request for 0 bytes succeeds but is traced with ptr=- and takes no serial, so the next
    // successful allocation is m3.
    ASSERT_EQ(cudaMallocAsync(&empty, 0, nullptr), cudaSuccess);
    // Freed while device 0 is current although it was allocated on device 2. Its serial is not
    // handed out again.
    ASSERT_EQ(cudaFree(first), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&second, 30), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&refused, 30), cudaErrorMemoryAllocation);
    ASSERT_EQ(cudaMallocAsync(&third, 50, nullptr), cudaSuccess);
    char on_stack = 0;
    std::vector<char> heap(8);
    // third has 50 bytes, so third + 49 is its last byte and third + 50 its end, and both are
    // still named after m4. The stack and heap addresses belong to no allocation and become host,
    // while the null pointer becomes null.
    launch_kernel(trace_pointers, dim3(1), dim3(1), nullptr, third + 49, third + 50, pinned + 8, &on_stack,
                  heap.data(), nullptr);
    // A freed allocation's address belongs to nothing any more.
    EXPECT_EQ(cudaFree(first), cudaErrorInvalidValue);
    // Refused because the pointer is not the start of an allocation. It is still named m3+1, and
    // second stays allocated until it is freed at the end of the test.
    EXPECT_EQ(cudaFree(second + 1), cudaErrorInvalidValue);

    // Read before the closing frees, so those do not appear among the expected names.
    const std::vector<TraceRecord> records =
        records_of(read_runtime_trace(path), {"cudaMalloc", "cudaMallocAsync", "cudaMallocHost", "cudaFree"});
    std::vector<std::string> names;
    for (const TraceRecord& record : records)
        names.push_back(record.call + " " + record.field("ptr"));
    // In trace order. The - after m3 is the injected failure, and cudaFree host is the second free
    // of first, whose address no longer has a serial.
    const std::vector<std::string> expected = {
        "cudaMalloc m1", "cudaMallocHost m2", "cudaMallocAsync -", "cudaFree m1", "cudaMalloc m3",
        "cudaMalloc -",  "cudaMallocAsync m4", "cudaFree host", "cudaFree m3+1",
    };
    EXPECT_EQ(names, expected);
    const std::vector<TraceRecord> launches = records_of(read_runtime_trace(path), {"cudaLaunchKernel"});
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].arguments(), (std::vector<std::string>{"m4+49", "m4+50", "m2+8", "host", "host", "null"}));
    EXPECT_EQ(cudaFree(second), cudaSuccess);
    EXPECT_EQ(cudaFree(third), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
}

// Streams are numbered per device in creation order; a refused creation takes
// no number, a destroyed stream keeps its name, the default handles have
// their own and anything else is unknown.
TEST_F(TraceTest, StreamsAreNamedPerDeviceInCreationOrder)
{
    trace({{"CPU_RUNTIME_DEVICES", "3"}});
    cudaStream_t streams[5] = {};
    // The numbers count up separately for each device, so this order gives s0.0, s2.0, s0.1, s1.0
    // and s2.1.
    const int devices[5] = {0, 2, 0, 1, 2};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(cudaSetDevice(devices[i]), cudaSuccess);
        // One creation with invalid flags just before the second stream of device 0. It is traced
        // as "- 1", and the valid creation after it still gets s0.1, so no number was used up.
        if (i == 2) {
            EXPECT_EQ(cudaStreamCreateWithPriority(&streams[i], 7, 0), cudaErrorInvalidValue);
        }
        ASSERT_EQ(cudaStreamCreateWithPriority(&streams[i], cudaStreamNonBlocking, 0), cudaSuccess);
    }
    ASSERT_EQ(cudaStreamDestroy(streams[0]), cudaSuccess);
    // The handle is dead and the call returns 400, yet the line still says s0.0.
    EXPECT_EQ(cudaStreamSynchronize(streams[0]), cudaErrorInvalidResourceHandle);
    for (cudaStream_t handle : {cudaStream_t{}, cudaStreamLegacy, cudaStreamPerThread})
        EXPECT_EQ(cudaStreamSynchronize(handle), cudaSuccess);
    // An address that was never a stream handle. It is static so that it cannot coincide with a
    // live object of the runtime.
    static char not_a_stream;
    EXPECT_EQ(cudaStreamSynchronize(reinterpret_cast<cudaStream_t>(&not_a_stream)), cudaErrorInvalidResourceHandle);

    std::vector<std::string> names;
    for (const TraceRecord& record :
         records_of(read_runtime_trace(path), {"cudaStreamCreateWithPriority", "cudaStreamDestroy",
                                               "cudaStreamSynchronize"}))
        names.push_back(record.field("stream") + " " + std::to_string(record.result));
    const std::vector<std::string> expected = {
        "s0.0 0", "s2.0 0",      "- 1", "s0.1 0", "s1.0 0",       "s2.1 0",       "s0.0 0",
        "s0.0 400", "default 0", "legacy 0", "per_thread 0", "unknown 400",
    };
    EXPECT_EQ(names, expected);
    // Starts at 1 because streams[0] was destroyed above. These calls come after the trace was
    // read and do not affect the comparison.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(cudaStreamDestroy(streams[i]), cudaSuccess);
}

// The hash is FNV-1a over exactly the bytes uploaded (standard test vectors),
// from a pageable or pinned source; a refused upload has none.
TEST_F(TraceTest, UploadsCarryTheHashOfTheirSourceBytes)
{
    trace();
    char* device = nullptr;
    char* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 16), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 8), cudaSuccess);
    std::memcpy(pinned, "foobar", 6);
    ASSERT_EQ(cudaMemcpy(device, "a", 1, cudaMemcpyHostToDevice), cudaSuccess);
    // Six bytes, the text without a terminator, so the hash is that of "foobar" alone and not of
    // the whole 8-byte pinned buffer.
    ASSERT_EQ(cudaMemcpyAsync(device, pinned, 6, cudaMemcpyHostToDevice, nullptr), cudaSuccess);
    // An upload of 0 bytes succeeds and still has a hash: the one FNV-1a starts from, before any
    // byte is mixed in.
    ASSERT_EQ(cudaMemcpy(device, "xyz", 0, cudaMemcpyHostToDevice), cudaSuccess);
    // 32 bytes do not fit the 16-byte allocation, so the call is refused and its hash field is
    // "-". The literal has only 4 bytes, so hashing before the size check would read past its end.
    ASSERT_EQ(cudaMemcpy(device, "abc", 32, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    std::vector<std::string> hashes;
    for (const TraceRecord& record : records_of(read_runtime_trace(path), {"cudaMemcpy", "cudaMemcpyAsync"}))
        hashes.push_back(record.field("hash"));
    EXPECT_EQ(hashes, (std::vector<std::string>{"af63dc4c8601ec8c", "85944171f73967e8", "cbf29ce484222325", "-"}));
    // Ties the helper to a known vector, because EveryCallWritesItsLine builds its expected hashes
    // with it.
    EXPECT_EQ(trace_hash("foobar", 6), "85944171f73967e8");
    EXPECT_EQ(cudaFree(device), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
}

// A launch names its kernel and lists its arguments as converted to the
// parameter types; launch_kernel's own last-error query follows it.
TEST_F(TraceTest, LaunchesNameTheirKernelAndArguments)
{
    trace({{"CPU_RUNTIME_DEVICES", "2"}});
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
    float* data = nullptr;
    int* value = nullptr;
    ASSERT_EQ(cudaMallocAsync(&data, 64, stream), cudaSuccess);
    ASSERT_EQ(cudaMallocAsync(&value, 16, stream), cudaSuccess);
    // touch and trace_hidden read the ints before writing them, so the memory needs a defined
    // value first. The memset is also one of the four setup lines dropped from the trace below.
    ASSERT_EQ(cudaMemsetAsync(value, 0, 16, stream), cudaSuccess);
    // A double for the float and an int for the double show the conversion.
    EXPECT_EQ(launch_kernel(trace_mixed, dim3(2, 3), dim3(4, 1, 2), stream, data + 2, -7, 3u, 0.1, 1, true,
                            -(1LL << 40), 'A'),
              cudaSuccess);
    EXPECT_EQ(launch_kernel(trace_without_parameters, dim3(1), dim3(1), stream), cudaSuccess);
    // Offsets in the trace are in bytes: value + 1 is one int further and appears as m2+4.
    EXPECT_EQ(launch_kernel(trace_kernels::touch, dim3(1), dim3(1), stream, value + 1), cudaSuccess);
    EXPECT_EQ(launch_kernel(trace_kernels::fill<float, 3>, dim3(1), dim3(16), stream, data), cudaSuccess);
    // trace_hidden has internal linkage, so there is no exported name to find and the trace writes
    // kernel=? instead of a neighbour's name.
    EXPECT_EQ(launch_kernel(trace_hidden, dim3(1), dim3(1), stream, value), cudaSuccess);
    // Launched without launch_kernel: there is no kernel function to name, the argument list is
    // empty and no cudaGetLastError line follows.
    EXPECT_EQ(cpu_runtime_launch(dim3(1), dim3(1), nullptr, [] {}), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);

    // The arguments appear as the kernel receives them: data + 2 floats is 8 bytes into m1, the
    // double 0.1 is rounded to the float 0x1.99999ap-4, the int 1 becomes the double 0x1p+0, true
    // is 1 and 'A' is 65. Dimensions left out of dim3 are 1, so dim3(2, 3) prints as 2,3,1.
    const std::vector<std::string> expected = {
        "cudaLaunchKernel current=0 kernel=trace_mixed grid=2,3,1 block=4,1,2 stream=s0.0 "
        "args=m1+8,-7,3,0x1.99999ap-4,0x1p+0,1,-1099511627776,65 result=0",
        "cudaGetLastError current=0 result=0",
        "cudaLaunchKernel current=0 kernel=trace_without_parameters grid=1,1,1 block=1,1,1 stream=s0.0 args= result=0",
        "cudaGetLastError current=0 result=0",
        "cudaLaunchKernel current=0 kernel=trace_kernels::touch grid=1,1,1 block=1,1,1 stream=s0.0 args=m2+4 result=0",
        "cudaGetLastError current=0 result=0",
        "cudaLaunchKernel current=0 kernel=trace_kernels::fill<float,3> grid=1,1,1 block=16,1,1 stream=s0.0 "
        "args=m1 result=0",
        "cudaGetLastError current=0 result=0",
        "cudaLaunchKernel current=0 kernel=? grid=1,1,1 block=1,1,1 stream=s0.0 args=m2 result=0",
        "cudaGetLastError current=0 result=0",
        "cudaLaunchKernel current=0 kernel=? grid=1,1,1 block=1,1,1 stream=default args= result=0",
    };
    std::vector<std::string> written = lines();
    // The 5 are the four setup calls before the launches and the cudaStreamSynchronize after them.
    // The check keeps the erase within the vector and makes the resize a pure cut that drops the
    // synchronise line.
    ASSERT_GE(written.size(), 5 + expected.size());
    written.erase(written.begin(), written.begin() + 4);
    written.resize(expected.size());
    EXPECT_EQ(written, expected);
    EXPECT_EQ(cudaFree(data), cudaSuccess);
    EXPECT_EQ(cudaFree(value), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

// A refused call still has its line, with the code it returned, whether its
// own checks or an injected fault refused it.
TEST_F(TraceTest, RefusedCallsCarryTheirCode)
{
    // One refused call: the variables to start the runtime with, the call, the code it must return
    // and the end of the trace it must leave.
    struct Case {
        std::map<std::string, std::string> variables;
        std::function<cudaError_t()> call;
        cudaError_t code;
        std::vector<std::string> lines;  // the last lines of the trace
    };
    // Static, so that the lambdas of prepare and of the cases can use these variables without
    // capturing them. The cases read them when they are called, after prepare has stored fresh
    // handles.
    static char* device = nullptr;
    static cudaStream_t stream = nullptr;
    // An address outside every allocation, traced as host. One case also passes it as a pool
    // handle, which is traced as unknown.
    static char host[64];
    // Target of the launches that must be refused. It has to stay 0, which the loop checks after
    // every case.
    static int value = 0;
    // Every case starts with one 32-byte allocation (m1) on device 0 and one
    // stream on device 1.
    const auto prepare = [] {
        // The first cudaMalloc of each case, which is why the fault meant for a case's own
        // cudaMalloc is written as cudaMalloc:2.
        ASSERT_EQ(cudaMalloc(&device, 32), cudaSuccess);
        // prepare makes two cudaSetDevice calls, so the case that injects a failure into its own
        // uses cudaSetDevice:3. Another call added here would shift that number.
        ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
        ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
        ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    };
    // In CPU_RUNTIME_FAIL, name:n makes the n-th call of that function fail with its fitting code
    // and name:n:code with the given one: cudaMallocAsync:1 returns 2, cudaMalloc:2:801 returns
    // 801. An injected allocation failure stores no pointer, hence ptr=-.
    const std::vector<Case> cases = {
        {{{"CPU_RUNTIME_FAIL", "cudaMallocAsync:1"}},
         [] { return cudaMallocAsync(&device, 16, stream); },
         cudaErrorMemoryAllocation,
         {"cudaMallocAsync current=0 ptr=- size=16 stream=s1.0 kind=pool result=2"}},
        {{{"CPU_RUNTIME_FAIL", "cudaMalloc:2:801"}},
         [] { return cudaMalloc(&device, 16); },
         cudaErrorNotSupported,
         {"cudaMalloc current=0 ptr=- size=16 kind=device result=801"}},
        {{{"CPU_RUNTIME_FAIL", "cudaLaunchKernel:1"}},
         [] { return cpu_runtime_launch(dim3(1), dim3(1), nullptr, [] { value = 1; }); },
         cudaErrorLaunchFailure,
         {"cudaLaunchKernel current=0 kernel=? grid=1,1,1 block=1,1,1 stream=default args= result=719"}},
        {{},
         [] { return launch_kernel(trace_kernels::touch, dim3(0), dim3(1), nullptr, &value); },
         cudaErrorInvalidConfiguration,
         {"cudaLaunchKernel current=0 kernel=trace_kernels::touch grid=0,1,1 block=1,1,1 stream=default args=host "
          "result=9",
          "cudaGetLastError current=0 result=9"}},
        // A stream of another device than the current one.
        {{},
         [] { return launch_kernel(trace_kernels::touch, dim3(1), dim3(1), stream, &value); },
         cudaErrorInvalidResourceHandle,
         {"cudaLaunchKernel current=0 kernel=trace_kernels::touch grid=1,1,1 block=1,1,1 stream=s1.0 args=host "
          "result=400",
          "cudaGetLastError current=0 result=400"}},
        {{}, [] { return cudaSetDevice(5); }, cudaErrorInvalidDevice, {"cudaSetDevice current=0 device=5 result=101"}},
        {{}, [] { return cudaFree(host); }, cudaErrorInvalidValue, {"cudaFree current=0 ptr=host result=1"}},
        {{}, [] { return cudaFreeHost(device); }, cudaErrorInvalidValue, {"cudaFreeHost current=0 ptr=m1 result=1"}},
        {{},
         [] { return cudaMemsetAsync(device + 16, 0, 17, nullptr); },
         cudaErrorInvalidValue,
         {"cudaMemsetAsync current=0 ptr=m1+16 value=0 count=17 stream=default result=1"}},
        {{},
         [] { return cudaMemcpyAsync(device, host, 8, static_cast<cudaMemcpyKind>(7), nullptr); },
         cudaErrorInvalidMemcpyDirection,
         {"cudaMemcpyAsync current=0 dst=m1 src=host count=8 kind=7 stream=default result=21"}},
        {{},
         [] { return cudaMemcpyAsync(host, host, 8, cudaMemcpyHostToDevice, nullptr); },
         cudaErrorInvalidValue,
         {"cudaMemcpyAsync current=0 dst=host src=host count=8 kind=HostToDevice stream=default hash=- result=1"}},
        {{},
         [] { return cudaMemcpyPeerAsync(device, 0, device, 2, 8, stream); },
         cudaErrorInvalidDevice,
         {"cudaMemcpyPeerAsync current=0 dst=m1 dst_device=0 src=m1 src_device=2 count=8 stream=s1.0 result=101"}},
        {{},
         [] { return cudaStreamCreateWithPriority(nullptr, cudaStreamNonBlocking, 0); },
         cudaErrorInvalidValue,
         {"cudaStreamCreateWithPriority current=0 stream=- flags=1 priority=0 result=1"}},
        {{},
         [] { return cudaDeviceCanAccessPeer(&value, 0, 2); },
         cudaErrorInvalidDevice,
         {"cudaDeviceCanAccessPeer current=0 can_access=- device=0 peer_device=2 result=101"}},
        {{},
         [] {
             // The first call succeeds and its result is dropped. The second finds the access
             // already enabled, and only its line, the last one, is compared.
             cudaDeviceEnablePeerAccess(1, 0);
             return cudaDeviceEnablePeerAccess(1, 0);
         },
         cudaErrorPeerAccessAlreadyEnabled,
         {"cudaDeviceEnablePeerAccess current=0 peer_device=1 flags=0 result=704"}},
        {{},
         [] {
             static cudaMemPool_t pool = nullptr;
             return cudaDeviceGetDefaultMemPool(&pool, 2);
         },
         cudaErrorInvalidDevice,
         {"cudaDeviceGetDefaultMemPool current=0 mem_pool=- device=2 result=101"}},
        {{}, [] { return cudaMemPoolSetAccess(nullptr, nullptr, 1); }, cudaErrorInvalidValue,
         {"cudaMemPoolSetAccess current=0 mem_pool=null desc_list=null count=1 result=1"}},
        // Every descriptor of the list, each field as given; any other
        // address than a pool's handle is unknown.
        {{},
         [] {
             // The second descriptor is wrong on purpose: its host location prints as the number
             // 2, followed by the id -4 and the flags 2, giving 2:-4:2 after the comma.
             const cudaMemAccessDesc list[2] = {
                 {{cudaMemLocationTypeDevice, 1}, cudaMemAccessFlagsProtRead},
                 {{cudaMemLocationTypeHost, -4}, static_cast<cudaMemAccessFlags>(2)}};
             return cudaMemPoolSetAccess(reinterpret_cast<cudaMemPool_t>(host), list, 2);
         },
         cudaErrorInvalidValue,
         {"cudaMemPoolSetAccess current=0 mem_pool=unknown desc_list=device:1:1,2:-4:2 count=2 result=1"}},
        {{{"CPU_RUNTIME_FAIL", "cudaMemPoolSetAccess:1"}},
         [] {
             // The handle comes from a call that works, so both lines name pool1 and the only
             // reason for the refusal is the injected fault.
             cudaMemPool_t pool = nullptr;
             cudaDeviceGetDefaultMemPool(&pool, 1);
             const cudaMemAccessDesc access = {{cudaMemLocationTypeDevice, 0}, cudaMemAccessFlagsProtReadWrite};
             return cudaMemPoolSetAccess(pool, &access, 1);
         },
         cudaErrorInvalidDevice,
         {"cudaDeviceGetDefaultMemPool current=0 mem_pool=pool1 device=1 result=0",
          "cudaMemPoolSetAccess current=0 mem_pool=pool1 desc_list=device:0:3 count=1 result=101"}},
        {{{"CPU_RUNTIME_FAIL", "cudaStreamSynchronize:1:999"}},
         [] { return cudaStreamSynchronize(stream); },
         cudaErrorUnknown,
         {"cudaStreamSynchronize current=0 stream=s1.0 result=999"}},
        {{{"CPU_RUNTIME_FAIL", "cudaSetDevice:3"}},
         [] {
             // The injected failure leaves device 0 current. The case then returns
             // cudaGetLastError(), so the code compared is the one the failed call left behind,
             // and that query is itself traced with result=101.
             cudaSetDevice(1);
             return cudaGetLastError();
         },
         cudaErrorInvalidDevice,
         {"cudaSetDevice current=0 device=1 result=101", "cudaGetLastError current=0 result=101"}},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> variables = c.variables;
        // Two devices for every case, because prepare puts its stream on device 1. Device 2 is
        // thus the first invalid one, as the cases with device=2 expect.
        variables["CPU_RUNTIME_DEVICES"] = "2";
        trace(variables);
        // Must follow trace(), whose reset restarts the numbering: only then is prepare's
        // allocation m1 and its stream s1.0 in every case.
        prepare();
        EXPECT_EQ(c.call(), c.code) << c.lines.back();
        std::vector<std::string> written = lines();
        // Without this check a short trace would make end() minus the expected count point before
        // begin().
        ASSERT_GE(written.size(), c.lines.size()) << c.lines.back();
        // Keeps only as many lines as the case expects, counted from the end, which drops the
        // lines of prepare and of any helper call before them.
        written.erase(written.begin(), written.end() - static_cast<std::ptrdiff_t>(c.lines.size()));
        EXPECT_EQ(written, c.lines);
        EXPECT_EQ(value, 0) << c.lines.back();
    }
    // Without a device there is no current one either.
    trace({{"CPU_RUNTIME_DEVICES", "0"}});
    // The refused call writes no count, so the trace shows count=-, and current is none as there
    // is no device to name.
    int count = -1;
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaErrorNoDevice);
    EXPECT_EQ(last_line(), "cudaGetDeviceCount current=none count=- result=100");
}

// A reset truncates the trace and numbers allocations and streams from the
// first again; a new path moves the trace, and an unset or empty variable
// ends it.
TEST_F(TraceTest, ResetStartsTheTraceOverOrEndsIt)
{
    // Writes six lines: two allocations, two streams, the launch and the last-error query of
    // launch_kernel. Taking two of each shows that the numbers advance, as in m2 and s0.1.
    const auto allocate_and_create = [] {
        void* pointer = nullptr;
        cudaStream_t stream = nullptr;
        ASSERT_EQ(cudaMalloc(&pointer, 8), cudaSuccess);
        ASSERT_EQ(cudaMalloc(&pointer, 8), cudaSuccess);
        ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
        ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
        static int counter = 0;
        launch_kernel(trace_kernels::touch, dim3(1), dim3(1), nullptr, &counter);
    };
    trace();
    EXPECT_TRUE(cpu_runtime_tracing());
    allocate_and_create();
    const std::vector<std::string> first = lines();
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[1], "cudaMalloc current=0 ptr=m2 size=8 kind=device result=0");
    EXPECT_EQ(first[3], "cudaStreamCreateWithPriority current=0 stream=s0.1 flags=1 priority=0 result=0");

    trace();
    // Checked before any new call, so it is the reset itself that empties the file.
    EXPECT_TRUE(lines().empty());
    allocate_and_create();
    // Equality with the first run shows that numbering began again at m1 and s0.0.
    EXPECT_EQ(lines(), first);

    const std::string moved = directory.file("moved.txt");
    configure_runtime({{"CPU_RUNTIME_TRACE", moved}});
    allocate_and_create();
    // lines() still reads the old path: the file keeps its six lines, because the calls now go to
    // the moved one.
    EXPECT_EQ(lines(), first);
    EXPECT_EQ(read_runtime_trace(moved).size(), first.size());

    // The list type is spelled out because it cannot be deduced from a string literal and nullptr
    // together.
    for (const char* unset : std::initializer_list<const char*>{"", nullptr}) {
        // Null stands for leaving the variable unset. It needs a branch of its own, since a
        // std::string must not be built from a null pointer.
        if (unset == nullptr)
            configure_runtime({});
        else
            configure_runtime({{"CPU_RUNTIME_TRACE", unset}});
        EXPECT_FALSE(cpu_runtime_tracing());
        allocate_and_create();
        // The calls just made appear in neither file, and both keep what they held when tracing
        // ended.
        EXPECT_EQ(lines(), first);
        EXPECT_EQ(read_runtime_trace(moved).size(), first.size());
    }
}

TEST_F(TraceTest, UnwritablePathIsReportedAndNothingIsTraced)
{
    // The directory missing is not created by the test, so the file cannot be opened.
    const std::string unwritable = directory.file("missing/trace.txt");
    ::testing::internal::CaptureStderr();
    // The trace file is opened during this reset, so the capture of stderr has to enclose it.
    configure_runtime({{"CPU_RUNTIME_TRACE", unwritable}});
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 returns 0 only if err starts with the given text. Whatever follows the
    // last colon and space is left open.
    EXPECT_EQ(err.rfind("cpu_runtime: cannot open CPU_RUNTIME_TRACE file \"" + unwritable + "\": ", 0), 0u) << err;
    EXPECT_FALSE(cpu_runtime_tracing());
    void* pointer = nullptr;
    EXPECT_EQ(cudaMalloc(&pointer, 8), cudaSuccess);
    EXPECT_EQ(cudaFree(pointer), cudaSuccess);
    EXPECT_FALSE(file_exists(unwritable));
}

// The calls of one fixed workload over two devices: streams, pool memory,
// uploads, launches and peer copies.
void run_workload()
{
    // 512 floats give 8 blocks of 64 threads per launch. Results of the calls are not checked
    // here, because each traced line carries its code and the caller compares whole traces.
    constexpr int count = 512;
    std::vector<float> host(count);
    // Fixed values, so the upload hash is the same in every run.
    for (int i = 0; i < count; ++i)
        host[i] = static_cast<float>(i) * 0.5f;
    cudaStream_t streams[2] = {};
    float* fields[2] = {};
    for (int device = 0; device < 2; ++device) {
        // The device must be current before its stream is created, and it must stay current for
        // the launches, which are refused on a stream of another device.
        cudaSetDevice(device);
        cudaStreamCreateWithPriority(&streams[device], cudaStreamNonBlocking, 0);
        cudaMallocAsync(&fields[device], count * sizeof(float), streams[device]);
        cudaMemcpyAsync(fields[device], host.data(), count * sizeof(float), cudaMemcpyHostToDevice, streams[device]);
        for (int step = 0; step < 3; ++step)
            launch_kernel(double_and_add, dim3(count / 64), dim3(64), streams[device], fields[device], count,
                          0.25f * static_cast<float>(step));
        // Ends all work on the stream before the next device's turn, so fields[0] is complete when
        // the peer copy reads it. This wait is what orders the two streams.
        cudaStreamSynchronize(streams[device]);
    }
    // Copies the second half of device 0's field, 1024 bytes from byte 1024 on, to the start of
    // device 1's field.
    cudaMemcpyPeerAsync(fields[1], 1, fields[0] + count / 2, 0, count / 2 * sizeof(float), streams[1]);
    // Must come before the loop below: it frees fields[0] after synchronising device 0 only, which
    // does not wait for this copy on device 1's stream.
    cudaStreamSynchronize(streams[1]);
    for (int device = 0; device < 2; ++device) {
        cudaSetDevice(device);
        cudaDeviceSynchronize();
        cudaFree(fields[device]);
        cudaStreamDestroy(streams[device]);
    }
}

// No address or timing reaches the trace: the same calls give the same file
// in every run, queued or synchronous.
TEST_F(TraceTest, TheSameCallsGiveTheSameTraceInEveryMode)
{
    // Returns a copy of the lines, since the next run empties the same file.
    const auto traced_run = [&](bool synchronous) {
        std::map<std::string, std::string> variables = {{"CPU_RUNTIME_DEVICES", "2"}};
        if (synchronous)
            variables["CPU_RUNTIME_SYNC"] = "1";
        trace(variables);
        run_workload();
        return lines();
    };
    const std::vector<std::string> reference = traced_run(false);
    // Two devices with three launches each make 6. Without this check, traces that all lacked the
    // workload would compare equal and the test would pass.
    ASSERT_EQ(std::count_if(reference.begin(), reference.end(),
                            [](const std::string& line) { return line.rfind("cudaLaunchKernel ", 0) == 0; }),
              6);
    EXPECT_EQ(traced_run(false), reference);
    // With CPU_RUNTIME_SYNC=1 the operations finish inside their calls. The trace still has to
    // match, because lines follow the order of the calls and not that of the execution.
    EXPECT_EQ(traced_run(true), reference);
}

// Lines of calls made at the same time from several threads stay whole, and
// each carries its own thread's current device.
TEST_F(TraceTest, ConcurrentCallersWriteWholeLines)
{
    constexpr int thread_count = 4;
    constexpr int calls = 100;
    // One device per thread, so that the device number identifies the thread that wrote a line.
    trace({{"CPU_RUNTIME_DEVICES", std::to_string(thread_count)}});
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([t] {
            // The current device belongs to the calling thread, so all launches of thread t must
            // be logged with current=t.
            cudaSetDevice(t);
            // Launches on the default stream run on the calling thread before they return, so a
            // local int is enough: it outlives each launch and no other thread touches it.
            int value = 0;
            for (int i = 0; i < calls; ++i)
                launch_kernel(trace_kernels::touch, dim3(1), dim3(1), nullptr, &value);
        });
    for (std::thread& thread : threads)
        thread.join();
    int launches[thread_count] = {};
    for (const TraceRecord& record : records_of(read_runtime_trace(path), {"cudaLaunchKernel"})) {
        // A line mixed with another thread's text would have a damaged kernel field or fail the
        // range checks below, which also guard the index into launches.
        ASSERT_EQ(record.field("kernel"), "trace_kernels::touch") << record.line;
        ASSERT_GE(record.current, 0) << record.line;
        ASSERT_LT(record.current, thread_count) << record.line;
        ++launches[record.current];
    }
    for (int t = 0; t < thread_count; ++t)
        EXPECT_EQ(launches[t], calls) << "device " << t;
    // Per thread one cudaSetDevice line and two for each launch, the launch and its last-error
    // query: 4 * (1 + 2 * 100) = 804.
    EXPECT_EQ(read_runtime_trace(path).size(), static_cast<size_t>(thread_count * (1 + 2 * calls)));
}

// A process that aborts mid-run leaves every line it traced, as when a
// program's error check fires. The death test runs the test again in a new
// process, so the path is one both processes know.
TEST(TraceExitTest, LinesSurviveAnAbort)
{
    // In this style the child process starts the test from its beginning, so everything before
    // EXPECT_DEATH runs in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = std::string(TAVORIN_BIN_DIR) + "/../tests/trace_abort_test.txt";
    // Clears what an earlier run may have left, so that the lines read below can only come from
    // this child.
    std::remove(path.c_str());
    // The statement runs only in the child. The parent waits for its death, so the file is no
    // longer being written when it is read.
    EXPECT_DEATH(
        {
            configure_runtime({{"CPU_RUNTIME_TRACE", path}});
            void* pointer = nullptr;
            cudaMalloc(&pointer, 8);
            cudaSetDevice(0);
            std::abort();
        },
        "");
    std::vector<TraceRecord> records = read_runtime_trace(path);
    // abort runs no exit handlers and need not flush open streams, so both lines can be here only
    // if they had left the process's buffers before it.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].line, "cudaMalloc current=0 ptr=m1 size=8 kind=device result=0");
    EXPECT_EQ(records[1].line, "cudaSetDevice current=0 device=0 result=0");
    std::remove(path.c_str());
    // This is a plain TEST without the fixture's TearDown, so the runtime is put back to its
    // defaults by hand.
    configure_runtime({});
}

}  // namespace
