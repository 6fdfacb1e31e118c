// A point source in homogeneous water: the pulse's amplitude falls as 1/r,
// the spreading of a spherical wave, in every 3D program.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"

namespace {

using SphericalSpreading = ::testing::TestWithParam<const Program*>;

// Receivers 4 to 16 cells from the source along x; the faces are 12.5 cells
// away across, so their echoes reach the farthest receiver only after its
// pulse has passed. r times the peak pressure stays within 5 % of its mean.
TEST_P(SphericalSpreading, AmplitudeFallsAsOneOverDistance)
{
    const int nT = 130;
    Case c = water_case(*GetParam(), {56, 40, 40}, nT);
    add_source(c, {20, 20, 20}, gaussian_pulse(nT, 25.0f, 8.0f, 1000.0f));
    const std::vector<int> distances = {4, 6, 8, 12, 16};
    for (int r : distances)
        add_receiver(c, {20 + r, 20, 20});
    const CaseRun run = run_case(c, {devices(2)});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    const std::vector<float> frames = as_floats(run.genout);
    const size_t receivers = distances.size();
    ASSERT_EQ(frames.size(), nT * receivers);
    std::vector<double> r_times_peak;
    for (size_t k = 0; k < receivers; ++k) {
        double peak = 0.0;
        for (int t = 0; t < nT; ++t)
            peak = std::max(peak, static_cast<double>(frames[t * receivers + k]));
        r_times_peak.push_back(distances[k] * peak);
    }
    double mean = 0.0;
    for (double v : r_times_peak)
        mean += v / r_times_peak.size();
    for (size_t k = 0; k < receivers; ++k)
        EXPECT_NEAR(r_times_peak[k], mean, 0.05 * mean) << "r = " << distances[k];
}

INSTANTIATE_TEST_SUITE_P(Programs, SphericalSpreading, ::testing::ValuesIn(programs_under_test(3)));

}  // namespace
