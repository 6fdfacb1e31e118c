// A pulse in homogeneous water reaches receivers when distance / c0 says:
// every 2D program.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"

namespace {

// Step of the largest |p| of receiver r among `receivers` per frame.
int peak_step(const std::vector<float>& frames, int receivers, int r)
{
    int best = -1;
    float peak = 0.0f;
    for (size_t f = 0; f * receivers < frames.size(); ++f)
        if (std::fabs(frames[f * receivers + r]) > peak) {
            peak = std::fabs(frames[f * receivers + r]);
            best = static_cast<int>(f);
        }
    return best;
}

// First step at which |p| of receiver r exceeds `fraction` of its peak.
int onset_step(const std::vector<float>& frames, int receivers, int r, float fraction)
{
    float peak = 0.0f;
    for (size_t f = 0; f * receivers < frames.size(); ++f)
        peak = std::fmax(peak, std::fabs(frames[f * receivers + r]));
    for (size_t f = 0; f * receivers < frames.size(); ++f)
        if (std::fabs(frames[f * receivers + r]) > fraction * peak)
            return static_cast<int>(f);
    return -1;
}

using Pulse2d = ::testing::TestWithParam<const Program*>;

TEST_P(Pulse2d, ArrivesAfterDistanceOverSoundSpeed)
{
    // 0.2 cells per step: a wave crosses one cell in 5 steps.
    const int nT = 220;
    Case c = water_case(*GetParam(), {120, 72, 1}, nT);
    // About two cells wide: resolved well enough by the grid to keep its speed.
    const float centre = 25.0f, width = 8.0f;
    c.nTic = 60;
    add_source(c, {30, 36, 0}, gaussian_pulse(c.nTic, centre, width, 1000.0f));
    const int near_cells = 10, far_cells = 30;
    // Sorted by x, so that the frame keeps this order on any GPU count.
    add_receiver(c, {30, 36 + near_cells, 0});  // the near distance along y
    add_receiver(c, {30 + near_cells, 36, 0});
    add_receiver(c, {30 + far_cells, 36, 0});

    const CaseRun run = run_case(c, {devices(2)});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    const std::vector<float> frames = as_floats(run.genout);
    ASSERT_EQ(frames.size(), static_cast<size_t>(nT) * 3);

    const double steps_per_cell = (c.dX / c.c0) / c.dT;
    ASSERT_NEAR(steps_per_cell, 5.0, 1e-3);
    const int side_peak = peak_step(frames, 3, 0);
    const int near_peak = peak_step(frames, 3, 1);
    const int far_peak = peak_step(frames, 3, 2);
    // Peak to peak between the receivers: (30 - 10) cells at 5 steps each.
    EXPECT_NEAR(far_peak - near_peak, (far_cells - near_cells) * steps_per_cell, 3.0);
    // From the source's peak to the near receiver's.
    EXPECT_NEAR(near_peak - centre, near_cells * steps_per_cell, 4.0);
    // x and y are the same to the scheme.
    EXPECT_NEAR(side_peak, near_peak, 1.0);
    // Nothing arrives before the wave could: the onset follows distance / c0.
    // The source is above 5 % of its peak from centre - 1.73 width on.
    const int far_onset = onset_step(frames, 3, 2, 0.05f);
    EXPECT_GE(far_onset, static_cast<int>(centre - 1.73f * width + far_cells * steps_per_cell) - 5);
    // Spreading in 2D: the far pulse is weaker.
    EXPECT_LT(std::fabs(frames[far_peak * 3 + 2]), std::fabs(frames[near_peak * 3 + 1]));
}

INSTANTIATE_TEST_SUITE_P(Programs, Pulse2d, ::testing::ValuesIn(programs_under_test(2)));

}  // namespace
