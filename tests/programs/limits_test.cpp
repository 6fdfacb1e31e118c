// Limits of the data model, checked by every program before it splits the
// grid: counts, sizes formed in 32 bits and launch extents; a negative step
// count is a run of no step.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_case.h"
#include "program_params.h"

namespace {

// Scalars changed from the error case (second file optional), and the error
// they give. The sizes are those of the error case's grid.
struct LimitCase {
    const char* file;
    int value;
    // nullptr when a case changes a single file; value_2 is then neither written nor printed.
    const char* file_2;
    int value_2;
    int gpus;
    // Looked for as a substring of standard error. Messages ending in a newline are checked to the
    // end of their line, the size messages only up to the offending product.
    const char* message;
    int dimension;  // 0: programs of either dimension
};

// GoogleTest finds this overload by argument type and shows its text for a failing row in place of
// the raw bytes of the struct.
void PrintTo(const LimitCase& l, std::ostream* os)
{
    *os << l.file << "=" << l.value;
    if (l.file_2)
        *os << " " << l.file_2 << "=" << l.value_2;
    *os << " on " << l.gpus << (l.gpus == 1 ? " GPU" : " GPUs");
}

// Each value has to get past the limits that share its factors. With 48 planes, nY = 30000000
// gives nX * nY = 1440000000, which still fits in 31 bits, and only the doubling for two time
// levels reaches 2880000000. In the same way 3 * 600000000 fits while 4 * 600000000 does not, and
// nTic = 0 makes ncoords * nTic zero so that 3 * ncoords is what fails. The block limits are hit
// by one cell: 65535 * 16 + 1 = 1048561 and 65535 * 8 + 1 = 524281.
const std::vector<LimitCase> limit_cases = {
    {"nX.dat", 47, nullptr, 0, 3, "Error: nX = 47 is below 16 planes for each of the 3 GPUs (at least 48)\n", 0},
    {"nX.dat", 15, nullptr, 0, 1, "Error: nX = 15 is below 16 planes for the 1 GPU (at least 16)\n", 0},
    {"nY.dat", 0, nullptr, 0, 1, "Error: nY = 0 must be at least 1\n", 0},
    {"modT.dat", 0, nullptr, 0, 1, "Error: modT = 0 must be at least 1\n", 0},
    {"ndmap.dat", 0, nullptr, 0, 1, "Error: ndmap = 0 must be at least 1\n", 0},
    {"ncoords.dat", -1, nullptr, 0, 1, "Error: ncoords = -1 must not be negative\n", 0},
    {"nTic.dat", -2, nullptr, 0, 1, "Error: nTic = -2 must not be negative\n", 0},
    {"ncoordsout.dat", -1, nullptr, 0, 1, "Error: ncoordsout = -1 must not be negative\n", 0},
    {"ncoordszero.dat", -5, nullptr, 0, 1, "Error: ncoordszero = -5 must not be negative\n", 0},
    // The 2D grid, or the rows of the 3D one.
    {"nY.dat", 50000000, nullptr, 0, 1, "Error: nX * nY (2400000000)", 0},
    {"nTic.dat", 1100000000, nullptr, 0, 1, "Error: ncoords * nTic (2200000000)", 0},
    {"ndmap.dat", 200000000, nullptr, 0, 1, "Error: 18 * ndmap (3600000000)", 0},
    {"nY.dat", 30000000, nullptr, 0, 1, "Error: two time levels of a field on one GPU (2880000000)", 2},
    {"ncoordsout.dat", 800000000, nullptr, 0, 1, "Error: 3 * ncoordsout (2400000000)", 2},
    {"ncoordsout.dat", 600000000, nullptr, 0, 1, "Error: the bytes of one frame (ncoordsout * 4) (2400000000)", 2},
    {"nY.dat", 1048561, nullptr, 0, 1,
     "Error: nY = 1048561 needs 65536 blocks of 16, above the 65535 that one launch allows\n", 2},
    {"nZ.dat", 0, nullptr, 0, 1, "Error: nZ = 0 must be at least 1\n", 3},
    {"nZ.dat", -3, nullptr, 0, 2, "Error: nZ = -3 must be at least 1\n", 3},
    {"nZ.dat", 3000000, nullptr, 0, 1, "Error: nX * nY * nZ (2592000000)", 3},
    {"nZ.dat", 1500000, nullptr, 0, 1, "Error: two time levels of a field on one GPU (2592000000)", 3},
    // On two GPUs the widest domain is 24 + 8 planes: 2 * 32 * 18 * nZ.
    {"nZ.dat", 2000000, nullptr, 0, 2, "Error: two time levels of a field on one GPU (2304000000)", 3},
    {"ncoords.dat", 800000000, "nTic.dat", 0, 1, "Error: 3 * ncoords (2400000000)", 3},
    {"ncoordsout.dat", 540000000, nullptr, 0, 1, "Error: 4 * ncoordsout (2160000000)", 3},
    {"nZ.dat", 524281, nullptr, 0, 1,
     "Error: nZ = 524281 needs 65536 blocks of 8, above the 65535 that one launch allows\n", 3},
};

using Limits = ::testing::TestWithParam<OnProgram<LimitCase>>;

TEST_P(Limits, RefusedBeforeTheDecomposition)
{
    const LimitCase l = GetParam().row;
    // Only the scalar files change. The array files keep the sizes of the error case, so no huge
    // input has to be written for a huge nY or nZ.
    const CaseRun run = run_case(error_case(*GetParam().program), {devices(l.gpus)}, [&](const RunDirectory& dir) {
        write_int_scalar(dir.file(l.file), l.value);
        if (l.file_2)
            write_int_scalar(dir.file(l.file_2), l.value_2);
    });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, l.message)) << run.result.err;
    // The absence of these two lines and of the output file shows how early the run stopped; the
    // exit status alone would not tell a refusal here from a later error.
    EXPECT_FALSE(contains(run.result.out, "GPU 0: global range")) << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "Allocating memory."));
    EXPECT_FALSE(run.genout_exists);
}

INSTANTIATE_TEST_SUITE_P(Scalars, Limits,
                         ::testing::ValuesIn(on_programs(programs_under_test(), limit_cases,
                                                         [](const Program& program, const LimitCase& l) {
                                                             // Rows for one dimension go only to programs of that
                                                             // dimension: a 2D program has no nZ.dat among its
                                                             // inputs, and products such as 3 * ncoordsout are
                                                             // expected of the 2D programs only.
                                                             return l.dimension == 0 ||
                                                                    l.dimension == program.dimension;
                                                         })));

using StepCount = ::testing::TestWithParam<const Program*>;

TEST_P(StepCount, NegativeStepCountIsARunOfNoStep)
{
    // Unlike a negative nTic or ncoords, which the table above expects to be refused, a negative
    // nT has to end normally.
    const CaseRun run = run_case(error_case(*GetParam()), {devices(1)},
                                 [](const RunDirectory& dir) { write_int_scalar(dir.file("nT.dat"), -3); });
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    // The output file must exist and be empty. A refused run leaves no file at all, so checking
    // the size alone would not separate the two outcomes.
    EXPECT_TRUE(run.genout_exists);
    EXPECT_EQ(run.genout.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, StepCount, ::testing::ValuesIn(programs_under_test()));

}  // namespace
