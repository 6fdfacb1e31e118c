// genout.dat of the 3D program: frame count and size, which steps the frames
// come from, their order GPU by GPU, and the points in the y and z margins.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_3d.h"

namespace {

// A pulse in the middle of a 40 x 20 x 20 grid and receivers around it.
Case3d pulse_case(int nT, int modT)
{
    Case3d c = water_case_3d(40, 20, 20, nT);
    c.modT = modT;
    add_source(c, 20, 10, 10, gaussian_pulse(nT, 2.0f, 1.5f, 1000.0f));
    add_receiver(c, 21, 10, 10);
    add_receiver(c, 18, 11, 9);
    add_receiver(c, 23, 9, 11);
    return c;
}

struct FrameCase {
    int nT, modT, frames;
};

void PrintTo(const FrameCase& fc, std::ostream* os) { *os << "nT=" << fc.nT << " modT=" << fc.modT; }

class Genout3dFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Genout3dFrames, OneFramePerOutputStep)
{
    const FrameCase fc = GetParam();
    const CaseRun run = run_case(pulse_case(fc.nT, fc.modT), {"CPU_RUNTIME_DEVICES=2"});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    ASSERT_TRUE(run.genout_exists);
    EXPECT_EQ(run.genout.size(), static_cast<size_t>(fc.frames) * 3 * 4);
}

INSTANTIATE_TEST_SUITE_P(Steps, Genout3dFrames,
                         ::testing::Values(FrameCase{5, 1, 5}, FrameCase{10, 4, 3}, FrameCase{0, 1, 0},
                                           FrameCase{1, 1, 1}));

// Frame k is the pressure of step k * modT, whatever modT, and a run of one
// step gives the first frame of a longer run.
TEST(Genout3d, FramesOfEveryModTthStep)
{
    const CaseRun every = run_case(pulse_case(10, 1), {"CPU_RUNTIME_DEVICES=2"});
    const CaseRun fourth = run_case(pulse_case(10, 4), {"CPU_RUNTIME_DEVICES=2"});
    const CaseRun single = run_case(pulse_case(1, 1), {"CPU_RUNTIME_DEVICES=2"});
    ASSERT_EQ(every.genout.size(), 10u * 12);
    ASSERT_EQ(fourth.genout.size(), 3u * 12);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(fourth.genout.substr(k * 12, 12), every.genout.substr(k * 4 * 12, 12)) << "frame " << k;
    EXPECT_EQ(single.genout, every.genout.substr(0, 12));
    // The pulse has reached the nearest receiver by the last frame.
    EXPECT_NE(as_floats(every.genout)[9 * 3], 0.0f);
}

// outc rows not sorted by x, several in the y and z margins. With one GPU
// the frame follows outc; with two (output ranges [0, 20) and [20, 40)) it
// holds GPU 0's points first, each GPU's in outc order. A y or z below 8 or
// at nY - 8 (nZ - 8) or above gives 0 but keeps its place; a y >= nY,
// z >= nZ or x outside the grid belongs to no GPU and leaves a 0 at the end.
TEST(Genout3d, MarginsGiveZeroAndFrameOrderIsGpuByGpu)
{
    Case3d c = water_case_3d(40, 20, 20, 6);
    add_source(c, 20, 10, 10, gaussian_pulse(6, 1.0f, 1.0f, 1000.0f));
    struct Row {
        int x, y, z;
        bool gives_value;
    };
    const std::vector<Row> rows = {
        {22, 7, 10, false},  {18, 8, 10, true},  {21, 11, 10, true}, {19, 12, 10, false},
        {23, 10, 7, false},  {17, 10, 8, true},  {20, 10, 11, true}, {22, 10, 12, false},
        {18, -1, 10, false}, {20, 20, 10, false}, {21, 10, 20, false}, {45, 10, 10, false},
        {19, 10, -3, false},
    };
    for (const Row& r : rows)
        add_receiver(c, r.x, r.y, r.z);
    const int n = static_cast<int>(rows.size());
    // Frame positions: rows 9 (y = nY), 10 (z = nZ) and 11 (x = 45) belong to no GPU.
    const std::vector<int> one_gpu = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12};
    const std::vector<int> two_gpus = {1, 3, 5, 8, 12, 0, 2, 4, 6, 7};

    const CaseRun one = run_case(c, {"CPU_RUNTIME_DEVICES=1"});
    const CaseRun two = run_case(c, {"CPU_RUNTIME_DEVICES=2"});
    ASSERT_EQ(one.result.exit_status, 0) << one.result.err;
    ASSERT_EQ(two.result.exit_status, 0) << two.result.err;
    const std::vector<float> a = as_floats(one.genout), b = as_floats(two.genout);
    ASSERT_EQ(a.size(), 6u * n);
    ASSERT_EQ(b.size(), 6u * n);

    for (int f = 0; f < 6; ++f) {
        const float* fa = &a[f * n];
        const float* fb = &b[f * n];
        for (size_t k = 0; k < one_gpu.size(); ++k) {
            const int row = one_gpu[k];
            size_t k2 = 0;
            while (two_gpus[k2] != row)
                ++k2;
            EXPECT_EQ(fa[k], fb[k2]) << "frame " << f << " row " << row;
            if (!rows[row].gives_value) {
                EXPECT_EQ(fa[k], 0.0f) << "frame " << f << " row " << row;
            }
        }
        for (int k = static_cast<int>(one_gpu.size()); k < n; ++k) {
            EXPECT_EQ(fa[k], 0.0f) << "frame " << f << " tail " << k;
            EXPECT_EQ(fb[k], 0.0f) << "frame " << f << " tail " << k;
        }
    }
    // The points just inside the margins carry the pulse, so the zeros above mean something.
    for (size_t k = 0; k < one_gpu.size(); ++k) {
        if (rows[one_gpu[k]].gives_value) {
            EXPECT_NE(a[5 * n + k], 0.0f) << "row " << one_gpu[k];
        }
    }
}

}  // namespace
