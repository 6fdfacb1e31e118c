// Zero points of the low-memory programs: their pressure is set to 0 after
// the source injection of every step, so a source that is also a zero point
// never acts, on any GPU count and across a GPU boundary.
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"

namespace {

struct ZeroRun {
    int gpus;
    int x, y;    // of the source and zero point; y = -1: the middle row
    int nY, nZ;  // of the 3D grid
};

void PrintTo(const ZeroRun& r, std::ostream* os)
{
    *os << "x=" << r.x;
    if (r.y >= 0)
        *os << " y=" << r.y << " (3D: nY=" << r.nY << ", nZ=" << r.nZ << ")";
    *os << " on " << r.gpus << (r.gpus == 1 ? " GPU" : " GPUs");
}

using ZeroPoints = ::testing::TestWithParam<OnProgram<ZeroRun>>;

TEST_P(ZeroPoints, SourceThatIsAlsoAZeroPointNeverActs)
{
    const ZeroRun r = GetParam().row;
    const Program& program = *GetParam().program;
    Case c = varied_case(program, program.dimension == 2 ? Grid{48, 24, 1} : Grid{48, r.nY, r.nZ}, 8);
    const Point point = {r.x, r.y < 0 ? c.nY / 2 : r.y, 10};
    add_source(c, point, gaussian_pulse(8, 2.0f, 1.5f, 1.0e5f));
    add_zero_point(c, point);
    for (int x = 8; x < c.nX - 8; x += 2)
        add_receiver(c, {x, point.y, 10});
    const CaseRun run = run_case(c, {devices(r.gpus)});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    const std::vector<float> values = as_floats(run.genout);
    ASSERT_EQ(values.size(), static_cast<size_t>(c.nT * ncoordsout(c)));
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], 0.0f) << "value " << i;
}

INSTANTIATE_TEST_SUITE_P(Runs, ZeroPoints,
                         // Two GPUs: output ranges [0, 24) and [24, 48); x = 21 lies in GPU 1's ghost planes.
                         // In 3D, y = 21 with nY > nZ is a row in [nZ, nY), where only y's own extent allows it.
                         ::testing::ValuesIn(on_programs(programs_under_test_where(has_zero_points),
                                                         std::vector<ZeroRun>{{1, 24, -1, 18, 20},
                                                                              {2, 21, -1, 18, 20},
                                                                              {2, 24, -1, 18, 20},
                                                                              {1, 24, 21, 24, 18}})));

// Empty as long as no program with zero points is under test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ZeroPoints);

}  // namespace
