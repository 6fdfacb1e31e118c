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
    int x;  // of the source and zero point
};

void PrintTo(const ZeroRun& r, std::ostream* os)
{
    *os << "x=" << r.x << " on " << r.gpus << (r.gpus == 1 ? " GPU" : " GPUs");
}

using ZeroPoints = ::testing::TestWithParam<OnProgram<ZeroRun>>;

TEST_P(ZeroPoints, SourceThatIsAlsoAZeroPointNeverActs)
{
    const ZeroRun r = GetParam().row;
    const Program& program = *GetParam().program;
    Case c = varied_case(program, program.dimension == 2 ? Grid{48, 24, 1} : Grid{48, 18, 20}, 8);
    const Point point = {r.x, c.nY / 2, 10};
    add_source(c, point, gaussian_pulse(8, 2.0f, 1.5f, 1.0e5f));
    add_zero_point(c, point);
    for (int x = 8; x < c.nX - 8; x += 2)
        add_receiver(c, {x, c.nY / 2, 10});
    const CaseRun run = run_case(c, {devices(r.gpus)});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    const std::vector<float> values = as_floats(run.genout);
    ASSERT_EQ(values.size(), static_cast<size_t>(c.nT * ncoordsout(c)));
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], 0.0f) << "value " << i;
}

INSTANTIATE_TEST_SUITE_P(Runs, ZeroPoints,
                         // Two GPUs: output ranges [0, 24) and [24, 48); x = 21 lies in GPU 1's ghost planes.
                         ::testing::ValuesIn(on_programs(programs_under_test_where(has_zero_points),
                                                         std::vector<ZeroRun>{{1, 24}, {2, 21}, {2, 24}})));

// Empty as long as no program with zero points is under test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ZeroPoints);

}  // namespace
