// Registered block functions: which copy a launch runs under each
// CPU_RUNTIME_KERNELS setting, every thread's indices on every path, and
// the rounding of fmaf and of separate operations in every copy.
#include "runtime_fixture.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// seen[g] = g, with g the thread's global linear index over the whole grid
// (x fastest), from every index the kernel can read.
__global__ void record_global_index(int* seen)
{
    // Each thread gets a slot of its own. In a 5x3 grid of 16x16 blocks, block (2, 1) is number 1
    // * 5 + 2 = 7 and thread (3, 2) is number 2 * 16 + 3 = 35, so the global index is 7 * 256 + 35
    // = 1827.
    const int block_linear =
        (static_cast<int>(blockIdx.z) * static_cast<int>(gridDim.y) + static_cast<int>(blockIdx.y)) *
            static_cast<int>(gridDim.x) +
        static_cast<int>(blockIdx.x);
    const int thread_linear =
        (static_cast<int>(threadIdx.z) * static_cast<int>(blockDim.y) + static_cast<int>(threadIdx.y)) *
            static_cast<int>(blockDim.x) +
        static_cast<int>(threadIdx.x);
    const int global = block_linear * static_cast<int>(blockDim.x * blockDim.y * blockDim.z) + thread_linear;
    seen[global] = global;
}
CPU_RUNTIME_REGISTER_KERNEL(record_global_index);

// The same kernel without a registration.
__global__ void record_global_index_unregistered(int* seen)
{
    // Calling the kernel as a plain function makes both write the same values, so the registration
    // is the only difference a test can see.
    record_global_index(seen);
}

// fused[i] = fmaf(a, b, c), separate[i] = a * b + c, rounded twice.
__global__ void fused_and_separate(const float* a, const float* b, const float* c, float* fused, float* separate,
                                   int count)
{
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    // The last block may reach past the arrays: a count of 100 with blocks of 64 starts 128
    // threads, and the last 28 stop here.
    if (i >= count)
        return;
    fused[i] = fmaf(a[i], b[i], c[i]);
    // This must stay a plain multiply and add; if it were contracted into one operation, its bits
    // would no longer match the twice-rounded expectation.
    separate[i] = a[i] * b[i] + c[i];
}
CPU_RUNTIME_REGISTER_KERNEL(fused_and_separate);

// Pairs a setting with the path expected for registered kernels. Unregistered kernels are expected
// on the generic path whatever the setting, so they need no field.
struct Choice {
    const char* setting;  // CPU_RUNTIME_KERNELS, "" for unset
    cpu_runtime_block_path registered;  // the path of a registered kernel
};

// The default runs the AVX2+FMA copy where the processor has it.
std::vector<Choice> choices()
{
    return {{"", cpu_runtime_fma_copy_available() ? cpu_runtime_block_path::fma : cpu_runtime_block_path::baseline},
            {"baseline", cpu_runtime_block_path::baseline},
            {"generic", cpu_runtime_block_path::generic}};
}

void configure_choice(const Choice& choice)
{
    // The default is configured by passing no entry at all, which differs from passing the
    // variable with an empty value.
    if (*choice.setting == '\0')
        configure_runtime({});
    else
        configure_runtime({{"CPU_RUNTIME_KERNELS", choice.setting}});
}

unsigned long long launches_on(const cpu_runtime_launch_counts& counts, cpu_runtime_block_path path)
{
    switch (path) {
    case cpu_runtime_block_path::generic:
        return counts.generic;
    case cpu_runtime_block_path::baseline:
        return counts.baseline;
    case cpu_runtime_block_path::fma:
        return counts.fma;
    }
    return 0;
}

using BlockFunctionTest = RuntimeTest;

TEST_F(BlockFunctionTest, EachSettingRunsItsPathAndUnregisteredKernelsTheGenericOne)
{
    int seen[4] = {};
    for (const Choice& choice : choices()) {
        SCOPED_TRACE(std::string("CPU_RUNTIME_KERNELS=") + choice.setting);
        configure_choice(choice);
        // The path is looked up by the kernel's address before any launch, so the lookup and the
        // launch counts are checked independently.
        EXPECT_EQ(cpu_runtime_block_copy_of(reinterpret_cast<const void*>(record_global_index)).path,
                  choice.registered);
        EXPECT_EQ(cpu_runtime_block_copy_of(reinterpret_cast<const void*>(record_global_index_unregistered)).path,
                  cpu_runtime_block_path::generic);
        ASSERT_EQ(launch_kernel(record_global_index, dim3(1), dim3(4), nullptr, seen), cudaSuccess);
        ASSERT_EQ(launch_kernel(record_global_index, dim3(1), dim3(4), nullptr, seen), cudaSuccess);
        ASSERT_EQ(launch_kernel(record_global_index_unregistered, dim3(1), dim3(4), nullptr, seen), cudaSuccess);
        // The totals below are the same in each pass, so they hold only if configure_choice makes
        // the counters start again from zero.
        const cpu_runtime_launch_counts counts = cpu_runtime_launches();
        EXPECT_EQ(counts.generic + counts.baseline + counts.fma, 3u);
        // Two registered launches against one unregistered tell the paths apart: under "baseline"
        // the counts are baseline 2 and generic 1, under "generic" all 3 fall on the generic path.
        EXPECT_EQ(launches_on(counts, choice.registered), choice.registered == cpu_runtime_block_path::generic ? 3u : 2u);
        EXPECT_EQ(counts.generic, choice.registered == cpu_runtime_block_path::generic ? 3u : 1u);
    }
}

TEST_F(BlockFunctionTest, MalformedSettingIsReportedAndLeavesTheDefault)
{
    ::testing::internal::CaptureStderr();
    // The message is expected while the setting is being read, so the capture has to enclose this
    // call.
    configure_runtime({{"CPU_RUNTIME_KERNELS", "avx512"}});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "cpu_runtime: ignoring malformed CPU_RUNTIME_KERNELS entry \"avx512\"\n");
    // Entry 0 is the unset setting, so the expected path follows the processor: fma where
    // available, otherwise baseline.
    EXPECT_EQ(cpu_runtime_block_copy_of(reinterpret_cast<const void*>(record_global_index)).path,
              choices()[0].registered);
}

struct Shape {
    dim3 grid;
    dim3 block;
};

TEST_F(BlockFunctionTest, EveryThreadSeesItsOwnIndicesOnEveryPath)
{
    // Unequal extents make a swapped axis or a wrong stride show up as a wrong index. Extents left
    // out are 1; the fifth shape has 6 blocks of 15 threads, so 90 indices.
    const Shape shapes[] = {
        {dim3(1), dim3(1)},
        {dim3(37), dim3(32)},
        {dim3(5, 3), dim3(16, 16)},
        {dim3(3, 2, 4), dim3(8, 8, 8)},
        {dim3(2, 1, 3), dim3(1, 3, 5)},
        {dim3(7, 5, 3), dim3(4, 4, 4)},
        {dim3(40, 30), dim3(16, 16)},  // spread over the pool in slabs
        {dim3(300), dim3(64)},
        {dim3(9, 8, 7), dim3(8, 8, 8)},
    };
    for (const Choice& choice : choices()) {
        configure_choice(choice);
        cudaStream_t stream = nullptr;
        // The stream is created after configure_choice and destroyed before the next pass, so it
        // does not live across a change of setting.
        ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, 0), cudaSuccess);
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string("CPU_RUNTIME_KERNELS=") + choice.setting + ", grid " +
                         std::to_string(shape.grid.x) + "x" + std::to_string(shape.grid.y) + "x" +
                         std::to_string(shape.grid.z) + ", block " + std::to_string(shape.block.x) + "x" +
                         std::to_string(shape.block.y) + "x" + std::to_string(shape.block.z));
            const int total = static_cast<int>(shape.grid.x * shape.grid.y * shape.grid.z * shape.block.x *
                                               shape.block.y * shape.block.z);
            int* seen = nullptr;
            ASSERT_EQ(cudaMalloc(&seen, total * sizeof(int)), cudaSuccess);
            // Every int becomes -1, which is no valid index, so a thread that never ran is
            // noticed. The host can touch the allocation directly only because this runtime keeps
            // device memory in host memory.
            std::memset(seen, 0xff, total * sizeof(int));
            // On a queued stream, run by its worker and the block pool.
            ASSERT_EQ(launch_kernel(record_global_index, shape.grid, shape.block, stream, seen), cudaSuccess);
            // The launch is only queued; reading seen before this returns would race with the
            // threads still writing it.
            ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
            for (int i = 0; i < total; ++i)
                ASSERT_EQ(seen[i], i);
            EXPECT_EQ(cudaFree(seen), cudaSuccess);
        }
        EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    }
}

// fmaf rounds once in every copy, a separate multiply and add twice: the
// AVX2+FMA copy contracts nothing that the source does not write as fmaf.
TEST_F(BlockFunctionTest, EveryPathRoundsFmafOnceAndSeparateOperationsTwice)
{
    // A multiple of 64, so the count / 64 = 64 blocks launched below cover every element exactly.
    constexpr int count = 4096;
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 random(14);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    std::vector<float> a(count), b(count), c(count);
    for (int i = 0; i < count; ++i) {
        a[i] = uniform(random);
        b[i] = uniform(random);
        // c near -a*b, where the rounding of the product shows most.
        c[i] = -a[i] * b[i] * (1.0f + uniform(random) * 1e-3f);
    }
    std::vector<float> fused_expected(count), separate_expected(count);
    int differing = 0;
    for (int i = 0; i < count; ++i) {
        fused_expected[i] = std::fma(a[i], b[i], c[i]);
        // Here the product is rounded to float before the addition. If c were exactly the negated
        // rounded product, the separate result would be 0, while fmaf would return the rounding
        // error of the product.
        const float product = a[i] * b[i];
        separate_expected[i] = product + c[i];
        // Comparing bytes allows no tolerance, so a difference in the last bit counts, and so does
        // +0 against -0.
        differing += std::memcmp(&fused_expected[i], &separate_expected[i], 4) != 0;
    }
    // More than 1024 of the 4096 inputs must tell the two roundings apart; otherwise a copy that
    // rounds wrongly could pass the comparisons below.
    ASSERT_GT(differing, count / 4);

    for (const Choice& choice : choices()) {
        SCOPED_TRACE(std::string("CPU_RUNTIME_KERNELS=") + choice.setting);
        configure_choice(choice);
        std::vector<float> fused(count), separate(count);
        // The vectors are compared without a synchronise, so the test relies on a launch on the
        // null stream having finished when it returns.
        ASSERT_EQ(launch_kernel(fused_and_separate, dim3(count / 64), dim3(64), nullptr, a.data(), b.data(),
                                c.data(), fused.data(), separate.data(), count),
                  cudaSuccess);
        // Shows that the intended copy produced the results; the same bits from another path would
        // prove nothing about this one.
        EXPECT_EQ(launches_on(cpu_runtime_launches(), choice.registered), 1u);
        EXPECT_EQ(std::memcmp(fused.data(), fused_expected.data(), count * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(separate.data(), separate_expected.data(), count * sizeof(float)), 0);
    }
}

}  // namespace
