// genout.dat of every program: frame count and size, which steps the frames
// come from, their order GPU by GPU, and the points that give 0.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"

namespace {

// A pulse in the middle of a 48-plane grid and three receivers around it.
Case pulse_case(const Program& program, int nT, int modT)
{
    const Grid grid = program.dimension == 2 ? Grid{48, 24, 1} : Grid{48, 20, 20};
    Case c = varied_case(program, grid, nT);
    c.modT = modT;
    const int y = grid.nY / 2;
    add_source(c, {24, y, 10}, gaussian_pulse(nT, 2.0f, 1.5f, 1000.0f));
    add_receiver(c, {26, y, 10});
    add_receiver(c, {20, y + 1, 9});
    add_receiver(c, {30, y - 1, 11});
    return c;
}

struct FrameCase {
    int nT, modT, frames;
};

void PrintTo(const FrameCase& fc, std::ostream* os) { *os << "nT=" << fc.nT << " modT=" << fc.modT; }

using GenoutFrames = ::testing::TestWithParam<OnProgram<FrameCase>>;

TEST_P(GenoutFrames, OneFramePerOutputStep)
{
    const FrameCase fc = GetParam().row;
    const CaseRun run = run_case(pulse_case(*GetParam().program, fc.nT, fc.modT), {devices(2)});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    ASSERT_TRUE(run.genout_exists);
    EXPECT_EQ(run.genout.size(), static_cast<size_t>(fc.frames) * 3 * 4);
}

INSTANTIATE_TEST_SUITE_P(Steps, GenoutFrames,
                         ::testing::ValuesIn(on_programs(programs_under_test(),
                                                         std::vector<FrameCase>{{5, 1, 5},
                                                                                {10, 4, 3},
                                                                                {0, 1, 0},
                                                                                {1, 1, 1},
                                                                                {9, 4, 3}})));

using Genout = ::testing::TestWithParam<const Program*>;

// Frame k is the pressure of step k * modT, whatever modT, and a run of one
// step gives the first frame of a longer run.
TEST_P(Genout, FramesOfEveryModTthStep)
{
    const CaseRun every = run_case(pulse_case(*GetParam(), 10, 1), {devices(2)});
    const CaseRun fourth = run_case(pulse_case(*GetParam(), 10, 4), {devices(2)});
    const CaseRun single = run_case(pulse_case(*GetParam(), 1, 1), {devices(2)});
    ASSERT_EQ(every.genout.size(), 10u * 12);
    ASSERT_EQ(fourth.genout.size(), 3u * 12);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(fourth.genout.substr(k * 12, 12), every.genout.substr(k * 4 * 12, 12)) << "frame " << k;
    EXPECT_EQ(single.genout, every.genout.substr(0, 12));
    // The pulse has reached the nearest receiver by the last frame.
    EXPECT_NE(as_floats(every.genout)[9 * 3], 0.0f);
}

// outc rows not sorted by x, several in the y (and z) margins, for one
// dimension. With one GPU the frame follows outc; with two it holds GPU 0's
// points first, each GPU's in outc order. A y (z) below 8 or at nY - 8
// (nZ - 8) or above gives 0 but keeps its place; a y >= nY, z >= nZ or x
// outside the grid belongs to no GPU and leaves a 0 at the frame's end.
struct FrameRow {
    Point point;
    bool gives_value;
};

struct FrameOrder {
    Grid grid;
    Point source;
    std::vector<FrameRow> rows;
    std::vector<int> one_gpu, two_gpus;  // the rows in frame order
};

const FrameOrder& frame_order(int dimension)
{
    // 48 x 24, output ranges [0, 24) and [24, 48) on two GPUs.
    static const FrameOrder order_2d = {
        {48, 24, 1},
        {24, 12, 0},
        {{{27, 12, 0}, true},
         {{21, 12, 0}, true},
         {{25, 11, 0}, true},
         {{50, 12, 0}, false},
         {{22, 3, 0}, false},
         {{23, 13, 0}, true},
         {{26, 30, 0}, false},
         {{24, 20, 0}, false}},
        {0, 1, 2, 4, 5, 7},
        {1, 4, 5, 0, 2, 7}};
    // 40 x 20 x 20, output ranges [0, 20) and [20, 40) on two GPUs.
    static const FrameOrder order_3d = {
        {40, 20, 20},
        {20, 10, 10},
        {{{22, 7, 10}, false},
         {{18, 8, 10}, true},
         {{21, 11, 10}, true},
         {{19, 12, 10}, false},
         {{23, 10, 7}, false},
         {{17, 10, 8}, true},
         {{20, 10, 11}, true},
         {{22, 10, 12}, false},
         {{18, -1, 10}, false},
         {{20, 20, 10}, false},
         {{21, 10, 20}, false},
         {{45, 10, 10}, false},
         {{19, 10, -3}, false}},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 12},
        {1, 3, 5, 8, 12, 0, 2, 4, 6, 7}};
    return dimension == 2 ? order_2d : order_3d;
}

TEST_P(Genout, FrameOrderGpuByGpuAndMarginsGiveZero)
{
    const FrameOrder& order = frame_order(GetParam()->dimension);
    Case c = varied_case(*GetParam(), order.grid, 6);
    add_source(c, order.source, gaussian_pulse(6, 1.0f, 1.0f, 1000.0f));
    for (const FrameRow& row : order.rows)
        add_receiver(c, row.point);
    const int n = static_cast<int>(order.rows.size());

    const CaseRun one = run_case(c, {devices(1)});
    const CaseRun two = run_case(c, {devices(2)});
    ASSERT_EQ(one.result.exit_status, 0) << one.result.err;
    ASSERT_EQ(two.result.exit_status, 0) << two.result.err;
    const std::vector<float> a = as_floats(one.genout), b = as_floats(two.genout);
    ASSERT_EQ(a.size(), 6u * n);
    ASSERT_EQ(b.size(), 6u * n);

    for (int f = 0; f < 6; ++f) {
        const float* fa = &a[f * n];
        const float* fb = &b[f * n];
        for (size_t k = 0; k < order.one_gpu.size(); ++k) {
            const int row = order.one_gpu[k];
            size_t k2 = 0;
            while (order.two_gpus[k2] != row)
                ++k2;
            EXPECT_EQ(fa[k], fb[k2]) << "frame " << f << " row " << row;
            if (!order.rows[row].gives_value) {
                EXPECT_EQ(fa[k], 0.0f) << "frame " << f << " row " << row;
            }
        }
        for (int k = static_cast<int>(order.one_gpu.size()); k < n; ++k) {
            EXPECT_EQ(fa[k], 0.0f) << "frame " << f << " tail " << k;
            EXPECT_EQ(fb[k], 0.0f) << "frame " << f << " tail " << k;
        }
    }
    // The points just inside the margins carry the pulse, so the zeros above mean something.
    for (size_t k = 0; k < order.one_gpu.size(); ++k)
        if (order.rows[order.one_gpu[k]].gives_value) {
            EXPECT_NE(a[5 * n + k], 0.0f) << "row " << order.one_gpu[k];
        }
}

INSTANTIATE_TEST_SUITE_P(Programs, Genout, ::testing::ValuesIn(programs_under_test()));

}  // namespace
