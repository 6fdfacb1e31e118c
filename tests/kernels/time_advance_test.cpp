// Time advance: nothing copied for a count <= 0; a whole level copied bit for
// bit, and nothing outside the two levels touched.
#include "kernel_launch.h"
#include "kernel_test_support.h"
#include "time_advance.h"

#include <climits>
#include <limits>
#include <vector>

namespace {

constexpr float guard_value = 123.5f;
constexpr int guard = 64;  // floats before level 0 and after level 1

// guard | level 0 | level 1 | guard, level 1 holding the special values.
std::vector<float> guarded_field(int level)
{
    std::vector<float> f(static_cast<size_t>(2 * guard + 2 * level), guard_value);
    const float specials[] = {-0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), float_from_bits(0xffc0beefu),
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                              -1.5e-38f};
    for (int i = 0; i < level; ++i) {
        f[guard + i] = static_cast<float>(i) + 0.5f;
        f[guard + level + i] = i < 7 ? specials[i] : -static_cast<float>(i);
    }
    return f;
}

class TimeAdvanceTest : public KernelParamTest<int> {};

TEST_P(TimeAdvanceTest, CopiesLevelOneOntoLevelZeroBitForBit)
{
    const int block = GetParam();
    const int level = 3 * 5 * 7;  // not a multiple of any block size used
    const std::vector<float> before = guarded_field(level);
    auto field = upload(before);
    float* level0 = field.get() + guard;
    launch_kernel(proceed_time, dim3(blocks_for(level, block)), dim3(block), stream, level0, level0 + level, level);
    synchronize();

    std::vector<float> expected = before;
    std::copy(before.begin() + guard + level, before.begin() + guard + 2 * level, expected.begin() + guard);
    EXPECT_TRUE(same_bits(expected, download(field, before.size())));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, TimeAdvanceTest, testing::Values(32, 1, 7));

TEST_F(KernelTest, TimeAdvanceWithCountAtMostZeroCopiesNothing)
{
    const int level = 40;
    const std::vector<float> before = guarded_field(level);
    auto field = upload(before);
    float* level0 = field.get() + guard;
    for (int count : {0, -1, -level, INT_MIN})
        launch_kernel(proceed_time, dim3(2), dim3(32), stream, level0, level0 + level, count);
    synchronize();
    EXPECT_TRUE(same_bits(before, download(field, before.size())));
}

}  // namespace
