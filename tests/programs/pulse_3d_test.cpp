// A pulse in homogeneous water reaches receivers when distance / c0 says:
// every 3D program.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"

namespace {

// Step of the largest positive p of receiver r among `receivers` per frame:
// the pulse is positive, the lobe behind it negative.
int peak_step(const std::vector<float>& frames, int receivers, int r)
{
    int best = -1;
    float peak = 0.0f;
    for (size_t f = 0; f * receivers < frames.size(); ++f)
        if (frames[f * receivers + r] > peak) {
            peak = frames[f * receivers + r];
            best = static_cast<int>(f);
        }
    return best;
}

using Pulse3d = ::testing::TestWithParam<const Program*>;

TEST_P(Pulse3d, ArrivesAfterDistanceOverSoundSpeed)
{
    // 0.2 cells per step: a wave crosses one cell in 5 steps. The faces
    // (p held at 0 within 8 of them) are far enough for their echoes to come
    // after the run.
    const int nT = 80;
    Case c = water_case(*GetParam(), {48, 34, 34}, nT);
    const float centre = 10.0f;
    c.nTic = 24;
    add_source(c, {16, 17, 17}, gaussian_pulse(c.nTic, centre, 3.0f, 1000.0f));
    const int near_cells = 3, far_cells = 11;
    // Sorted by x, so that the frame order is outc order on two GPUs too.
    add_receiver(c, {16, 17 - near_cells, 17});  // along -y
    add_receiver(c, {16, 17, 17 + near_cells});  // along +z
    add_receiver(c, {16 + near_cells, 17, 17});
    add_receiver(c, {16 + far_cells, 17, 17});  // on the second GPU

    const CaseRun run = run_case(c, {devices(2)});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    const std::vector<float> frames = as_floats(run.genout);
    ASSERT_EQ(frames.size(), static_cast<size_t>(nT) * 4);

    const double steps_per_cell = (c.dX / 1500.0) / c.dT;
    ASSERT_NEAR(steps_per_cell, 5.0, 1e-3);
    const int near_peak = peak_step(frames, 4, 2);
    const int far_peak = peak_step(frames, 4, 3);
    // Peak to peak between the receivers: (11 - 3) cells at 5 steps each.
    EXPECT_NEAR(far_peak - near_peak, (far_cells - near_cells) * steps_per_cell, 3.0);
    // From the source's peak to the near receiver's.
    EXPECT_NEAR(near_peak - centre, near_cells * steps_per_cell, 4.0);
    // x, y and z are the same to the scheme.
    EXPECT_NEAR(peak_step(frames, 4, 0), near_peak, 1.0);
    EXPECT_NEAR(peak_step(frames, 4, 1), near_peak, 1.0);
    // Halfway through the travel time the far receiver is still at rest.
    const float far_amplitude = frames[far_peak * 4 + 3];
    const int halfway = static_cast<int>(centre + far_cells * steps_per_cell / 2);
    for (int f = 0; f < halfway; ++f)
        EXPECT_LT(std::fabs(frames[f * 4 + 3]), 0.02f * far_amplitude) << "step " << f;
    // Spherical spreading: the far pulse is weaker.
    EXPECT_LT(far_amplitude, frames[near_peak * 4 + 2]);
}

INSTANTIATE_TEST_SUITE_P(Programs, Pulse3d, ::testing::ValuesIn(programs_under_test(3)));

}  // namespace
