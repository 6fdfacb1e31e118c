// Error paths of the 2D program: required input missing or short, limits,
// bad table contents, an output file that cannot be made or written, and a
// failing runtime call.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "case_2d.h"

namespace {

// Drives the 2D program into each failure and checks how far it got before stopping. The tests
// start from this small valid case and pass it to run_case with the number of simulated GPUs,
// often with a callback that damages the run directory before the program starts. They then judge
// the exit status, the text on stderr and genout.dat. Progress lines on stdout serve as markers:
// one that is absent shows the program stopped before that stage, so rewording such a line in the
// program would weaken these checks.
Case2d base_case()
{
    // 48 planes in x give up to three GPUs the 16 planes each that the program demands, so the one
    // and two GPU runs pass that limit.
    Case2d c = water_case(48, 24, 4);
    add_source(c, 24, 12, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));
    add_source(c, 30, 10, gaussian_pulse(4, 1.0f, 1.0f, 500.0f));
    // One receiver makes a frame of one 4-byte float, so the four steps give the 16 bytes that the
    // successful runs below expect of genout.dat.
    add_receiver(c, 26, 12);
    return c;
}

// A file removed or cut to `keep` bytes (keep < 0: removed).
struct InputFault {
    const char* file;
    // Must be less than the file's real size, since truncate would pad a shorter file with zero
    // bytes and nothing would be short.
    int keep;
    // Differs from `file` when losing one file only shows up as another being too short for the
    // counts in use.
    const char* named;  // the file the error names
    bool scalar_phase;  // the run stops before the GPU count
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct; otherwise the parameter would be printed as raw bytes.
void PrintTo(const InputFault& f, std::ostream* os)
{
    *os << f.file;
    if (f.keep < 0)
        *os << " removed";
    else
        *os << " cut to " << f.keep << " bytes";
    if (std::string(f.named) != f.file)
        *os << ", names " << f.named;
}

class MissingInput2d : public ::testing::TestWithParam<InputFault> {};

TEST_P(MissingInput2d, NamesTheFileAndStopsBeforeGpuWork)
{
    const InputFault f = GetParam();
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=2"}, [&](const RunDirectory& dir) {
        if (f.keep < 0)
            unlink(dir.file(f.file).c_str());
        else
            ASSERT_EQ(truncate(dir.file(f.file).c_str(), f.keep), 0);
    });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, std::string("Error: required input file ") + f.named +
                                             " is missing or short\n"))
        << run.result.err;
    // Works in both directions: a scalar fault must stop the run before the GPU count is printed,
    // while an array fault must let it get that far.
    EXPECT_EQ(contains(run.result.out, "Number of GPUs"), !f.scalar_phase) << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "enabled peer access"));
    EXPECT_FALSE(run.genout_exists);
}

// The cuts leave part of the data in place, so an existence check alone would not catch them. For
// example, icc.dat holds two sources of two ints, 16 bytes, and 12 bytes keep one whole row and
// half of the next; outc.dat keeps one of its two ints.
INSTANTIATE_TEST_SUITE_P(
    Files, MissingInput2d,
    ::testing::Values(InputFault{"nX.dat", -1, "nX.dat", true}, InputFault{"dT.dat", 2, "dT.dat", true},
                      InputFault{"ncoordsout.dat", -1, "ncoordsout.dat", true},
                      InputFault{"ndmap.dat", -1, "ndmap.dat", true}, InputFault{"rho.dat", -1, "rho.dat", false},
                      InputFault{"a_exp.dat", 100, "a_exp.dat", false},
                      InputFault{"dcmap.dat", -1, "dcmap.dat", false},
                      InputFault{"dmap.dat", 71, "dmap.dat", false}, InputFault{"icc.dat", 12, "icc.dat", false},
                      InputFault{"outc.dat", 4, "outc.dat", false}, InputFault{"icmat.dat", 30, "icmat.dat", false},
                      // Without ncoords.dat the default of 1344684 sources is not in icc.dat.
                      InputFault{"ncoords.dat", -1, "icc.dat", false}));

// Files with a default, and the unused d.dat and c.dat, may be missing.
TEST(MissingInput2d, FilesWithDefaultsAndUnusedFilesMayBeMissing)
{
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=1"}, [](const RunDirectory& dir) {
        for (const char* name : {"nTic.dat", "modT.dat", "ncoordszero.dat", "d.dat", "c.dat"})
            unlink(dir.file(name).c_str());
    });
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(contains(run.result.out, "nTic=4\n"));
    EXPECT_TRUE(contains(run.result.out, "modT=1\n"));
    // Four steps with modT=1 give four frames of one float, so the defaults reproduce the output
    // size of the full case.
    EXPECT_EQ(run.genout.size(), 4u * 4);
}

// A scalar changed from the base case, and the error it gives.
struct LimitCase {
    const char* file;
    int value;
    int gpus;
    // Only has to occur somewhere in stderr, so an entry may stop after the computed value and
    // leave the rest of the wording open.
    const char* message;
};

void PrintTo(const LimitCase& l, std::ostream* os)
{
    *os << l.file << "=" << l.value << " on " << l.gpus << (l.gpus == 1 ? " GPU" : " GPUs");
}

class Limits2d : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits2d, RefusedBeforeTheDecomposition)
{
    const LimitCase l = GetParam();
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=" + std::to_string(l.gpus)},
                                 [&](const RunDirectory& dir) { write_int_scalar(dir.file(l.file), l.value); });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, l.message)) << run.result.err;
    EXPECT_FALSE(contains(run.result.out, "GPU 0: global range")) << run.result.out;
    EXPECT_FALSE(run.genout_exists);
}

// The large values are picked so that the named product passes the 32-bit int limit of 2147483647
// while earlier checks still pass. With nY = 30000000, nX * nY is 1440000000 and fits, but two
// time levels need 2880000000. With ncoordsout = 600000000, three times the count is 1800000000
// and fits, but four bytes each make 2400000000. For the launch limit, 65535 blocks of 16 cover
// 1048560 points, so 1048561 is the first nY to need one more.
INSTANTIATE_TEST_SUITE_P(
    Scalars, Limits2d,
    ::testing::Values(LimitCase{"nX.dat", 47, 3, "Error: nX = 47 is below 16 planes for each of the 3 GPUs"},
                      LimitCase{"nX.dat", 15, 1, "Error: nX = 15 is below 16 planes for each of the 1 GPUs"},
                      LimitCase{"nY.dat", 0, 1, "Error: nY = 0 must be at least 1\n"},
                      LimitCase{"modT.dat", 0, 1, "Error: modT = 0 must be at least 1\n"},
                      LimitCase{"ndmap.dat", 0, 1, "Error: ndmap = 0 must be at least 1\n"},
                      LimitCase{"ncoords.dat", -1, 1, "Error: ncoords = -1 must not be negative\n"},
                      LimitCase{"nTic.dat", -2, 1, "Error: nTic = -2 must not be negative\n"},
                      LimitCase{"ncoordsout.dat", -1, 1, "Error: ncoordsout = -1 must not be negative\n"},
                      LimitCase{"ncoordszero.dat", -5, 1, "Error: ncoordszero = -5 must not be negative\n"},
                      LimitCase{"nY.dat", 50000000, 1, "Error: nX * nY (2400000000)"},
                      LimitCase{"nY.dat", 30000000, 1, "Error: two time levels of a field on one GPU (2880000000)"},
                      LimitCase{"nTic.dat", 1100000000, 1, "Error: ncoords * nTic (2200000000)"},
                      LimitCase{"ndmap.dat", 200000000, 1, "Error: 18 * ndmap (3600000000)"},
                      LimitCase{"ncoordsout.dat", 800000000, 1, "Error: 3 * ncoordsout (2400000000)"},
                      LimitCase{"ncoordsout.dat", 600000000, 1,
                                "Error: the bytes of one frame (ncoordsout * 4) (2400000000)"},
                      LimitCase{"nY.dat", 1048561, 1,
                                "Error: nY = 1048561 needs 65536 blocks of 16, above the 65535 that one launch "
                                "allows\n"}));

TEST(Limits2d, NegativeStepCountIsARunOfNoStep)
{
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=1"},
                                 [](const RunDirectory& dir) { write_int_scalar(dir.file("nT.dat"), -3); });
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_TRUE(run.genout_exists);
    EXPECT_EQ(run.genout.size(), 0u);
}

// Table contents: a raw file replaced, and the error it gives.
struct TableCase {
    const char* file;
    // A plain function pointer, so the table entry stays small and the file's values are built
    // only when its test runs.
    std::vector<int32_t> (*contents)();
    const char* message;
};

// The file and the place the error names, e.g. "icc.dat row 1 has y = 300".
void PrintTo(const TableCase& tc, std::ostream* os)
{
    std::string text = tc.message;
    if (text.rfind("Error: ", 0) == 0)
        text.erase(0, 7);
    // The longer phrase is tried first so that no trailing "is" remains: the first dcmap.dat entry
    // becomes "dcmap.dat value 7 at point (3, 5)". The icc.dat messages lack the "is" and take the
    // second search; with neither phrase, substr keeps the whole text.
    size_t cut = text.find(" is outside");
    if (cut == std::string::npos)
        cut = text.find(" outside");
    *os << text.substr(0, cut);
}

std::vector<int32_t> dcmap_with_bad_value()
{
    std::vector<int32_t> d(48 * 24, 0);
    // Point (x, y) is stored at x * 24 + y, so this is index 77 and the -1 below is index 242.
    // Both are out of range, and the expected message names the one with the lower index.
    d[3 * 24 + 5] = 7;
    d[10 * 24 + 2] = -1;
    return d;
}
std::vector<int32_t> dcmap_with_negative_value()
{
    std::vector<int32_t> d(48 * 24, 0);
    // Index 1151, the last of the 1152 values, so the check has to scan to the very end of the
    // table to find it.
    d[47 * 24 + 23] = -1;
    return d;
}
// Rows are x, y pairs: row 0 is good and row 1 has the bad y, which shows that rows are counted
// from 0 and that later ones are checked too.
std::vector<int32_t> icc_with_large_y() { return {24, 12, 30, 300}; }
std::vector<int32_t> icc_with_negative_y() { return {24, -1, 30, 10}; }

class Tables2d : public ::testing::TestWithParam<TableCase> {};

TEST_P(Tables2d, FirstBadRowIsNamed)
{
    const TableCase tc = GetParam();
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=1"},
                                 [&](const RunDirectory& dir) { write_int_dat(dir.file(tc.file), tc.contents()); });
    EXPECT_EQ(run.result.exit_status, 1);
    // Compares the whole of stderr, so a second message about a later bad value would fail the
    // test as well.
    EXPECT_EQ(run.result.err, tc.message);
    EXPECT_FALSE(contains(run.result.out, "enabled peer access"));
    EXPECT_FALSE(run.genout_exists);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, Tables2d,
    ::testing::Values(TableCase{"dcmap.dat", dcmap_with_bad_value,
                                "Error: dcmap.dat value 7 at point (3, 5) is outside [0, 1)\n"},
                      TableCase{"dcmap.dat", dcmap_with_negative_value,
                                "Error: dcmap.dat value -1 at point (47, 23) is outside [0, 1)\n"},
                      TableCase{"icc.dat", icc_with_large_y, "Error: icc.dat row 1 has y = 300 outside [0, 24)\n"},
                      TableCase{"icc.dat", icc_with_negative_y,
                                "Error: icc.dat row 0 has y = -1 outside [0, 24)\n"}));

// Only y is held to the grid for sources. An x outside it, even a negative one, leaves the run
// successful with a full-sized genout.dat, whereas a bad y in the table above ends it.
TEST(Tables2d, SourceOutsideEveryRegionIsAllowed)
{
    Case2d c = base_case();
    add_source(c, 3, 12, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));   // fixed border
    add_source(c, 200, 12, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f)); // beyond the grid
    add_source(c, -4, 12, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));
    const CaseRun run = run_case(c, {"CPU_RUNTIME_DEVICES=2"});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_EQ(run.genout.size(), 4u * 4);
}

TEST(Writer2d, GenoutThatCannotBeCreatedStopsBeforeTheLoop)
{
    // A directory already holding the name makes opening genout.dat for writing fail, whatever
    // rights the user running the tests has.
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=2"},
                                 [](const RunDirectory& dir) { ASSERT_EQ(mkdir(dir.file("genout.dat").c_str(), 0755), 0); });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, "Failed to initialize float writer: ")) << run.result.err;
    // The GPUs were prepared first.
    EXPECT_TRUE(contains(run.result.out, "GPU 1 enabled peer access to GPU 0\n"));
    EXPECT_FALSE(contains(run.result.out, "Starting time stepping loop..."));
}

TEST(Writer2d, GenoutThatCannotBeWrittenEndsWithStatusOne)
{
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=2"}, [](const RunDirectory& dir) {
        // Opening /dev/full succeeds but writing to it fails with no space left, so this reaches
        // the write error and not the creation error above. The program still finishes its loop
        // and must turn the failure into its exit status.
        ASSERT_EQ(symlink("/dev/full", dir.file("genout.dat").c_str()), 0);
    });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, "Error: genout.dat could not be written completely\n")) << run.result.err;
    // The run and its teardown went through.
    EXPECT_TRUE(contains(run.result.out, "\nDone.\n"));
}

TEST(CheckCuda2d, FailedRuntimeCallIsReportedFromMain)
{
    // Makes the third cudaSetDevice call fail. The absent loop message below ties that call to the
    // setup phase, so adding or removing earlier calls can move the fault elsewhere.
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=2", "CPU_RUNTIME_FAIL=cudaSetDevice:3"});
    EXPECT_NE(run.result.exit_status, 0);
    EXPECT_TRUE(contains(run.result.err, "CUDA Error: tavorin_2d_exponential_attenuation_gpu.cu:")) << run.result.err;
    EXPECT_TRUE(contains(run.result.err, " in function main(), code: ")) << run.result.err;
    EXPECT_FALSE(contains(run.result.out, "Starting time stepping loop..."));
}

TEST(CheckCuda2d, NoDeviceEndsAtTheCountQuery)
{
    // With no device the run must end with a reported CUDA error before it prints a GPU count, not
    // carry on with zero GPUs.
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=0"});
    EXPECT_NE(run.result.exit_status, 0);
    EXPECT_TRUE(contains(run.result.err, "CUDA Error: tavorin_2d_exponential_attenuation_gpu.cu:")) << run.result.err;
    EXPECT_FALSE(contains(run.result.out, "Number of GPUs"));
}

}  // namespace
