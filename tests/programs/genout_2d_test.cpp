// genout.dat of the 2D program: frame count and size, which steps the frames
// come from, their order GPU by GPU, and the points that give 0.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_2d.h"

namespace {

// A pulse in the middle of a 48 x 24 grid and receivers around it.
Case2d pulse_case(int nT, int modT)
{
    Case2d c = water_case(48, 24, nT);
    c.modT = modT;
    add_source(c, 24, 12, gaussian_pulse(nT, 2.0f, 1.5f, 1000.0f));
    add_receiver(c, 26, 12);
    add_receiver(c, 20, 14);
    add_receiver(c, 30, 10);
    return c;
}

struct FrameCase {
    int nT, modT, frames;
};

void PrintTo(const FrameCase& fc, std::ostream* os) { *os << "nT=" << fc.nT << " modT=" << fc.modT; }

class Genout2dFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Genout2dFrames, OneFramePerOutputStep)
{
    const FrameCase fc = GetParam();
    const CaseRun run = run_case(pulse_case(fc.nT, fc.modT), {"CPU_RUNTIME_DEVICES=2"});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    ASSERT_TRUE(run.genout_exists);
    EXPECT_EQ(run.genout.size(), static_cast<size_t>(fc.frames) * 3 * 4);
}

INSTANTIATE_TEST_SUITE_P(Steps, Genout2dFrames,
                         ::testing::Values(FrameCase{5, 1, 5}, FrameCase{10, 4, 3}, FrameCase{0, 1, 0},
                                           FrameCase{1, 1, 1}, FrameCase{9, 4, 3}));

TEST(Genout2d, FramesOfEveryModTthStep)
{
    const CaseRun every = run_case(pulse_case(10, 1), {"CPU_RUNTIME_DEVICES=2"});
    const CaseRun fourth = run_case(pulse_case(10, 4), {"CPU_RUNTIME_DEVICES=2"});
    ASSERT_EQ(every.genout.size(), 10u * 12);
    ASSERT_EQ(fourth.genout.size(), 3u * 12);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(fourth.genout.substr(k * 12, 12), every.genout.substr(k * 4 * 12, 12)) << "frame " << k;
    // The pulse has reached the nearest receiver by the last frame.
    EXPECT_NE(as_floats(every.genout)[9 * 3], 0.0f);
}

// outc rows not sorted by x. With one GPU the frame follows outc; with two
// (output ranges [0, 24) and [24, 48)) it holds GPU 0's points first, each
// GPU's in outc order. Points in the y margins give 0; points with y >= nY or
// x outside the grid belong to no GPU and leave zeros at the frame's end.
TEST(Genout2d, FrameOrderGpuByGpuAndPointsThatGiveZero)
{
    Case2d c = water_case(48, 24, 6);
    add_source(c, 24, 12, gaussian_pulse(6, 1.0f, 1.0f, 1000.0f));
    c.outc.clear();
    const std::vector<std::pair<int, int>> rows = {{27, 12}, {21, 12}, {25, 11}, {50, 12},
                                                   {22, 3},  {23, 13}, {26, 30}, {24, 20}};
    for (auto& r : rows)
        add_receiver(c, r.first, r.second);
    const int n = static_cast<int>(rows.size());

    const CaseRun one = run_case(c, {"CPU_RUNTIME_DEVICES=1"});
    const CaseRun two = run_case(c, {"CPU_RUNTIME_DEVICES=2"});
    ASSERT_EQ(one.result.exit_status, 0) << one.result.err;
    ASSERT_EQ(two.result.exit_status, 0) << two.result.err;
    const std::vector<float> a = as_floats(one.genout), b = as_floats(two.genout);
    ASSERT_EQ(a.size(), 6u * n);
    ASSERT_EQ(b.size(), 6u * n);

    // Frame positions with one GPU: outc order without the rows of no GPU.
    // Rows: 0 (27,12) 1 (21,12) 2 (25,11) 4 (22,3) 5 (23,13) 7 (24,20).
    const std::vector<int> one_gpu = {0, 1, 2, 4, 5, 7};
    // With two GPUs: GPU 0 holds rows 1, 4, 5, GPU 1 rows 0, 2, 7.
    const std::vector<int> two_gpus = {1, 4, 5, 0, 2, 7};
    for (int f = 0; f < 6; ++f) {
        const float* fa = &a[f * n];
        const float* fb = &b[f * n];
        auto value_of_row = [&](const float* frame, const std::vector<int>& order, int row) {
            for (size_t k = 0; k < order.size(); ++k)
                if (order[k] == row)
                    return frame[k];
            ADD_FAILURE() << "row " << row << " not in the frame";
            return 0.0f;
        };
        for (int row : one_gpu)
            EXPECT_EQ(value_of_row(fa, one_gpu, row), value_of_row(fb, two_gpus, row)) << "frame " << f << " row " << row;
        // y = 3 lies below the margin of 8, y = 20 at nY - 8 = 16 or above.
        EXPECT_EQ(value_of_row(fa, one_gpu, 4), 0.0f);
        EXPECT_EQ(value_of_row(fa, one_gpu, 7), 0.0f);
        EXPECT_EQ(fa[6], 0.0f);
        EXPECT_EQ(fa[7], 0.0f);
        EXPECT_EQ(fb[6], 0.0f);
        EXPECT_EQ(fb[7], 0.0f);
    }
    // The points next to the source carry the pulse, so the comparison above means something.
    EXPECT_NE(a[5 * n + 2], 0.0f);
    EXPECT_NE(a[5 * n + 4], 0.0f);
}

}  // namespace
