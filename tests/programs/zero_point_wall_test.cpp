// Zero points as a wall: planes of them hold the pressure at 0, a
// pressure-release boundary that sends a pulse back with the opposite sign
// and nearly its full amplitude. The echo is what a run with the wall gives
// minus what the same run without it gives.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"

namespace {

// Every point of the planes [first, first + planes) is a zero point.
void add_wall(Case& c, int first, int planes)
{
    for (int x = first; x < first + planes; ++x)
        for (int y = 0; y < c.nY; ++y)
            for (int z = 0; z < (c.program->dimension == 3 ? c.nZ : 1); ++z)
                add_zero_point(c, {x, y, z});
}

std::vector<float> pressures(const Case& c, int gpus)
{
    const CaseRun run = run_case(c, {devices(gpus)});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    return as_floats(run.genout);
}

// The value of largest magnitude in frames [first, last).
float extreme(const std::vector<float>& p, size_t first, size_t last)
{
    float value = 0.0f;
    for (size_t t = first; t < std::min(last, p.size()); ++t)
        if (std::fabs(p[t]) > std::fabs(value))
            value = p[t];
    return value;
}

std::vector<const Program*> programs_with_zero_points(int dimension)
{
    std::vector<const Program*> kept;
    for (const Program* program : programs_under_test(dimension))
        if (has_zero_points(*program))
            kept.push_back(program);
    return kept;
}

using ZeroPointWall2d = ::testing::TestWithParam<const Program*>;

// A line of sources across the grid at x = 30 sends a plane pulse along x;
// a wall of 8 planes at x = 60 sends it back to the receiver at x = 45: the
// pulse passes at step 98 and its echo at 245 (15 and 45 cells at 5 steps a
// cell), long before the echo of the left border. Measured: an echo of
// -0.90 of the pulse.
TEST_P(ZeroPointWall2d, SendsAPlanePulseBackInverted)
{
    const int nT = 300;
    Case open = water_case(*GetParam(), {96, 40, 1}, nT);
    for (int y = 8; y < open.nY - 8; ++y)
        add_source(open, {30, y, 0}, gaussian_pulse(nT, 25.0f, 8.0f, 1000.0f));
    add_receiver(open, {45, open.nY / 2, 0});
    Case walled = open;
    add_wall(walled, 60, 8);
    const std::vector<float> without = pressures(open, 1), with = pressures(walled, 2);
    ASSERT_EQ(with.size(), static_cast<size_t>(nT));
    ASSERT_EQ(without.size(), with.size());
    std::vector<float> echo(with.size());
    for (size_t t = 0; t < with.size(); ++t)
        echo[t] = with[t] - without[t];
    const float pulse = extreme(without, 0, 180), reflected = extreme(echo, 180, nT);
    EXPECT_GT(pulse, 900.0f);
    EXPECT_LT(reflected / pulse, -0.85f) << reflected << " against " << pulse;
    EXPECT_GT(reflected / pulse, -1.05f) << reflected << " against " << pulse;
    // Nothing comes back before the pulse could have reached the wall.
    EXPECT_LT(std::fabs(extreme(echo, 0, 170)), 0.01f * pulse);
}

INSTANTIATE_TEST_SUITE_P(Programs, ZeroPointWall2d, ::testing::ValuesIn(programs_with_zero_points(2)));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ZeroPointWall2d);

using ZeroPointWall3d = ::testing::TestWithParam<const Program*>;

// A point source 8 cells in front of a wall: its echo is that of the image
// source behind the wall with the opposite sign, so at a receiver 4 cells
// from the source and 12 from the image the echo is -4/12 of the direct
// pulse (spherical spreading). Measured: -0.338.
TEST_P(ZeroPointWall3d, ActsAsAnInvertedImageSource)
{
    const int nT = 120;
    Case open = water_case(*GetParam(), {56, 40, 40}, nT);
    add_source(open, {30, 20, 20}, gaussian_pulse(nT, 25.0f, 8.0f, 1000.0f));
    add_receiver(open, {34, 20, 20});
    Case walled = open;
    add_wall(walled, 38, 8);
    const std::vector<float> without = pressures(open, 1), with = pressures(walled, 2);
    ASSERT_EQ(with.size(), static_cast<size_t>(nT));
    ASSERT_EQ(without.size(), with.size());
    std::vector<float> echo(with.size());
    for (size_t t = 0; t < with.size(); ++t)
        echo[t] = with[t] - without[t];
    const float pulse = extreme(without, 0, nT), reflected = extreme(echo, 0, nT);
    EXPECT_NEAR(reflected / pulse, -4.0f / 12.0f, 0.03f) << reflected << " against " << pulse;
}

INSTANTIATE_TEST_SUITE_P(Programs, ZeroPointWall3d, ::testing::ValuesIn(programs_with_zero_points(3)));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ZeroPointWall3d);

}  // namespace
