// When a source sample acts: sample k replaces the pressure at the start of
// step k, and frame k holds the pressure after that step's update; from step
// nTic on the source point is updated like any other. Every program, with
// the second-order weights, so that one step of a lone sample A at P gives
// A (1 - 2 D nu^2) at P and nu^2 A at its neighbours, nu = c dT / dX.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"

namespace {

constexpr int sample_step = 3;

// One lone sample of 1 Pa at step 3 of the signal, the other samples 0.
// Receivers at P, at P + 1 and P + 2 along x, and at P + 1 along y.
Case lone_sample_case(const Program& program, int nTic)
{
    Case c = water_case(program, {40, 24, 20}, 6);
    c.floats["dmap.dat"] = coefficient_set(staggered_weights(1));
    c.nTic = nTic;
    std::vector<float> signal(nTic, 0.0f);
    signal[sample_step] = 1.0f;
    const Point p = {20, 12, 10};
    add_source(c, p, signal);
    add_receiver(c, p);
    add_receiver(c, {p.x, p.y + 1, p.z});
    add_receiver(c, {p.x + 1, p.y, p.z});
    add_receiver(c, {p.x + 2, p.y, p.z});
    return c;
}

using SourceTiming = ::testing::TestWithParam<const Program*>;

TEST_P(SourceTiming, FrameKHoldsTheStepThatSampleKStarted)
{
    const Program& program = *GetParam();
    const Case held = lone_sample_case(program, 6);
    const CaseRun run = run_case(held, {devices(2)});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    const std::vector<float> f = as_floats(run.genout);
    ASSERT_EQ(f.size(), 6u * 4);
    for (int k = 0; k < sample_step; ++k)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(f[k * 4 + r], 0.0f) << "frame " << k << " receiver " << r;
    const double nu = 1500.0 * held.dT / held.dX;
    const float* frame = &f[sample_step * 4];
    EXPECT_NEAR(frame[0], 1.0 - 2.0 * program.dimension * nu * nu, 1e-5);
    EXPECT_NEAR(frame[1], nu * nu, 1e-6);
    EXPECT_NEAR(frame[2], nu * nu, 1e-6);
    EXPECT_EQ(frame[3], 0.0f);

    // Released after the sample, the point keeps what the step left in it
    // instead of being set to the next sample, 0.
    const CaseRun released = run_case(lone_sample_case(program, sample_step + 1), {devices(2)});
    ASSERT_EQ(released.result.exit_status, 0) << released.result.err;
    const std::vector<float> g = as_floats(released.genout);
    ASSERT_EQ(g.size(), f.size());
    for (int i = 0; i < (sample_step + 1) * 4; ++i)
        EXPECT_EQ(g[i], f[i]) << "value " << i;
    const int next = (sample_step + 1) * 4;
    EXPECT_GT(std::fabs(g[next] - f[next]), 0.5f) << g[next] << " against " << f[next];
}

INSTANTIATE_TEST_SUITE_P(Programs, SourceTiming, ::testing::ValuesIn(programs_under_test()));

}  // namespace
