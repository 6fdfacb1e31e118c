// genout.dat of every program does not depend on the number of GPUs, nor on
// whether the runtime runs the streams concurrently or one call at a time;
// of more than eight GPUs the first eight are used.
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"

namespace {

// The first planes of the output ranges of GPUs 1 .. gpus - 1 of nX planes.
std::vector<int> gpu_boundaries(int nX, int gpus)
{
    std::vector<int> starts;
    for (int i = 1; i < gpus; ++i)
        starts.push_back(i * (nX / gpus) + (i < nX % gpus ? i : nX % gpus));
    return starts;
}

// A varied medium on nX planes, so that a map uploaded at the wrong planes
// changes the result. Sources sit on, next to and across the GPU boundaries
// of 2, 3 and 8 GPUs, within the neighbours' ghost planes, in the fixed
// border and in a y margin; their signals stop four steps before the end.
// Zero points (programs with them) sit near the boundaries too. Receivers
// along two lines, sorted by x.
Case boundary_case(const Program& program, int nX)
{
    const Grid grid = program.dimension == 2 ? Grid{nX, 24, 1} : Grid{nX, 18, 20};
    const int nT = program.dimension == 2 ? 24 : 12;
    Case c = varied_case(program, grid, nT);
    c.nTic = nT - 4;
    std::set<int> xs = {5};
    for (int gpus : {2, 3, 8})
        if (nX >= 16 * gpus)
            for (int boundary : gpu_boundaries(nX, gpus))
                for (int d : {-9, -8, -1, 0, 1, 7, 8})
                    xs.insert(boundary + d);
    int n = 0;
    for (int x : xs) {
        if (x < 0 || x >= nX)
            continue;
        const Point point = {x, 8 + n % (grid.nY - 16), 8 + n % (grid.nZ - 16)};
        add_source(c, point, gaussian_pulse(c.nTic, 1.0f + 0.25f * (n % 5), 1.0f, 1000.0f + 10.0f * n));
        ++n;
    }
    add_source(c, {nX / 2 - 4, 2, 9}, gaussian_pulse(c.nTic, 2.0f, 1.0f, 500.0f));
    if (has_zero_points(program))
        for (int boundary : gpu_boundaries(nX, 3)) {
            add_zero_point(c, {boundary - 3, 9, 9});
            add_zero_point(c, {boundary + 2, 9, 10});
        }
    for (int x = 0; x < nX; ++x) {
        add_receiver(c, {x, 8, 8});
        add_receiver(c, {x, grid.nY - 9, grid.nZ - 9});
    }
    return c;
}

struct CountCase {
    int nX, gpus;
    bool synchronous;
};

// e.g. "nX=136 on 3 GPUs, synchronous"
void PrintTo(const CountCase& cc, std::ostream* os)
{
    *os << "nX=" << cc.nX << " on " << cc.gpus << (cc.gpus == 1 ? " GPU" : " GPUs")
        << (cc.synchronous ? ", synchronous" : "");
}

using GpuCount = ::testing::TestWithParam<OnProgram<CountCase>>;

TEST_P(GpuCount, GenoutBitIdenticalToOneGpu)
{
    const CountCase cc = GetParam().row;
    const Case c = boundary_case(*GetParam().program, cc.nX);
    const CaseRun reference = run_case(c, {devices(1)});
    ASSERT_EQ(reference.result.exit_status, 0) << reference.result.err;
    const size_t per_frame = static_cast<size_t>(ncoordsout(c));
    const std::vector<float> a = as_floats(reference.genout);
    ASSERT_EQ(a.size(), c.nT * per_frame);
    // The last frame carries the waves of the sources across the boundaries
    // to nearly every receiver off the fixed border: the equality below is
    // not one of zeros.
    const float* last = &a[a.size() - per_frame];
    size_t inside = 0, nonzero = 0;
    for (size_t k = 0; k < per_frame; ++k) {
        const int x = c.ints.at("outc.dat")[c.program->dimension * k];
        if (x >= 8 && x < c.nX - 8) {
            ++inside;
            nonzero += last[k] != 0.0f;
        }
    }
    ASSERT_GT(nonzero, inside * 3 / 4);

    std::vector<std::string> environment = {devices(cc.gpus)};
    if (cc.synchronous)
        environment.push_back("CPU_RUNTIME_SYNC=1");
    const CaseRun run = run_case(c, environment);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    // Eight GPUs of 16 planes have empty bodies: a launch over no plane would
    // be refused and show up as an error.
    EXPECT_FALSE(contains(run.result.out, "CUDA error"));
    EXPECT_EQ(run.result.err, "");
    const std::vector<float> b = as_floats(run.genout);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (memcmp(&a[i], &b[i], 4) != 0) {
            const size_t point = i % per_frame;
            ADD_FAILURE() << "first difference at frame " << i / per_frame << ", point " << point
                          << " (x = " << c.ints.at("outc.dat")[c.program->dimension * point] << "): " << a[i]
                          << " vs " << b[i];
            break;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, GpuCount,
    ::testing::ValuesIn(on_programs(programs_under_test(),
                                    std::vector<CountCase>{{136, 2, false},
                                                           {136, 3, false},
                                                           {136, 8, false},
                                                           {136, 3, true},
                                                           {136, 8, true},
                                                           {128, 1, true},
                                                           // Output ranges of 16 planes: empty body regions.
                                                           {128, 8, false},
                                                           {32, 2, false},
                                                           {48, 3, false}})));

using GpuLimit = ::testing::TestWithParam<const Program*>;

TEST_P(GpuLimit, OnlyTheFirstEightOfMoreGpusAreUsed)
{
    const Program& program = *GetParam();
    Case c = varied_case(program, program.dimension == 2 ? Grid{128, 24, 1} : Grid{128, 18, 20}, 2);
    add_source(c, {64, 9, 10}, gaussian_pulse(2, 1.0f, 1.0f, 1000.0f));
    add_receiver(c, {127, 9, 10});
    const CaseRun run = run_case(c, {devices(9)});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_TRUE(contains(run.result.out, "Number of GPUs: 8\n"));
    EXPECT_TRUE(contains(run.result.out, "GPU 7: global range [104, 128), gpu_domain_local_nx = 24\n"))
        << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "GPU 8"));
    EXPECT_TRUE(contains(run.result.out, "GPU 7 enabled peer access to GPU 6\n"));
    EXPECT_EQ(run.genout.size(), 2u * 4);
}

INSTANTIATE_TEST_SUITE_P(Programs, GpuLimit, ::testing::ValuesIn(programs_under_test()));

}  // namespace
