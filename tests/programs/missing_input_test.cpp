// Required input files of every program missing or short: each is named on
// standard error, missing or short with both sizes in bytes, and the run
// stops before any GPU work; files with a default or whose values the run
// does not use may be missing.
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "console_lines.h"
#include "error_case.h"
#include "program_params.h"

namespace {

enum class Cut { removed, to_bytes, one_value_short };

// A file removed or cut short, and the file the error names.
struct InputFault {
    std::string file;
    Cut cut;
    int bytes;          // for Cut::to_bytes
    std::string named;
    int dimension;      // 0: programs of either dimension
};

void PrintTo(const InputFault& f, std::ostream* os)
{
    *os << f.file;
    switch (f.cut) {
    case Cut::removed: *os << " removed"; break;
    case Cut::to_bytes: *os << " cut to " << f.bytes << " bytes"; break;
    case Cut::one_value_short: *os << " one value short"; break;
    }
    if (f.named != f.file)
        *os << ", names " << f.named;
}

// Faults of scalar files and cuts of particular sizes; every required array
// file removed comes from the program's description.
const std::vector<InputFault> listed_faults = {
    {"nX.dat", Cut::removed, 0, "nX.dat", 0},
    {"nY.dat", Cut::removed, 0, "nY.dat", 0},
    {"nZ.dat", Cut::removed, 0, "nZ.dat", 0},
    {"nZ.dat", Cut::to_bytes, 2, "nZ.dat", 0},
    {"dT.dat", Cut::to_bytes, 2, "dT.dat", 0},
    {"ncoordsout.dat", Cut::removed, 0, "ncoordsout.dat", 0},
    {"ndmap.dat", Cut::removed, 0, "ndmap.dat", 0},
    {"dmap.dat", Cut::to_bytes, 71, "dmap.dat", 0},
    {"a_exp.dat", Cut::to_bytes, 100, "a_exp.dat", 0},
    {"K.dat", Cut::one_value_short, 0, "K.dat", 0},
    {"icmat.dat", Cut::to_bytes, 30, "icmat.dat", 0},
    // Two sources: one whole row and a part of the next.
    {"icc.dat", Cut::to_bytes, 12, "icc.dat", 2},
    {"icc.dat", Cut::to_bytes, 16, "icc.dat", 3},
    {"outc.dat", Cut::to_bytes, 4, "outc.dat", 2},
    {"outc.dat", Cut::to_bytes, 8, "outc.dat", 3},
    // Without ncoords.dat the default of 1344684 sources is not in icc.dat.
    {"ncoords.dat", Cut::removed, 0, "icc.dat", 0},
};

std::vector<OnProgram<InputFault>> input_faults()
{
    std::vector<OnProgram<InputFault>> faults;
    for (const Program* program : programs_under_test()) {
        const Case c = error_case(*program);
        for (const InputFile& input : program->array_inputs)
            if (input.role != InputRole::unused && element_count(c, input) > 0)
                faults.push_back({program, {input.name, Cut::removed, 0, input.name, 0}});
        for (const InputFault& fault : listed_faults)
            if (reads_file(*program, fault.file) && (fault.dimension == 0 || fault.dimension == program->dimension))
                faults.push_back({program, fault});
    }
    return faults;
}

// Bytes the program needs from the file the error names.
long long needed_bytes(const Program& program, const InputFault& f)
{
    if (f.file == "ncoords.dat")
        return 4LL * program.dimension * 1344684;
    for (const InputFile& input : program.array_inputs)
        if (input.name == f.named)
            return 4LL * element_count(error_case(program), input);
    return 4;
}

// A scalar without a default: its absence is found before the GPU count.
bool is_required_scalar(const Program& program, const std::string& file)
{
    for (const ScalarInput& scalar : scalar_inputs(program.dimension))
        if (scalar.name + ".dat" == file)
            return !scalar.has_default;
    return false;
}

using MissingInput = ::testing::TestWithParam<OnProgram<InputFault>>;

TEST_P(MissingInput, NamesTheFileAndStopsBeforeGpuWork)
{
    const Program& program = *GetParam().program;
    const InputFault f = GetParam().row;
    long long named_bytes = -1;
    const CaseRun run = run_case(error_case(program), {devices(2)}, [&](const RunDirectory& dir) {
        const std::string path = dir.file(f.file);
        if (f.cut == Cut::removed)
            ASSERT_EQ(unlink(path.c_str()), 0);
        else
            ASSERT_EQ(truncate(path.c_str(), f.cut == Cut::to_bytes ? f.bytes : file_size(path) - 4), 0);
        named_bytes = file_size(dir.file(f.named));
    });
    const std::string start = "Error: required input file " + f.named;
    const std::string line = named_bytes < 0 ? start + " is missing (it cannot be opened)\n"
                                             : start + " is short: it has " + std::to_string(named_bytes) +
                                                   " bytes, " + std::to_string(needed_bytes(program, f)) +
                                                   " expected\n";
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, line)) << run.result.err;
    if (f.named == f.file) {
        EXPECT_EQ(run.result.err, line);
    }
    EXPECT_EQ(contains(run.result.out, "Number of GPUs"), !is_required_scalar(program, f.file)) << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "enabled peer access"));
    EXPECT_FALSE(run.genout_exists);
}

INSTANTIATE_TEST_SUITE_P(Files, MissingInput, ::testing::ValuesIn(input_faults()));

using OptionalInput = ::testing::TestWithParam<const Program*>;

// The scalar files with a default (but ncoords.dat: its default of 1344684
// sources is not in icc.dat), the files read but never used (d.dat, c.dat)
// and, without ncoordszero.dat, the zero-point table may be missing.
TEST_P(OptionalInput, FilesWithDefaultsAndUnusedFilesMayBeMissing)
{
    const Program& program = *GetParam();
    const Case c = error_case(program);
    std::vector<std::string> removed;
    for (const ScalarInput& scalar : scalar_inputs(program.dimension))
        if (scalar.has_default && scalar.name != "ncoords")
            removed.push_back(scalar.name + ".dat");
    for (const InputFile& input : program.array_inputs)
        if (input.role == InputRole::unused || input.role == InputRole::zero_points)
            removed.push_back(input.name);
    const CaseRun run = run_case(c, {devices(1)}, [&](const RunDirectory& dir) {
        for (const std::string& name : removed)
            ASSERT_EQ(unlink(dir.file(name).c_str()), 0) << name;
    });
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(contains(run.result.out, "nTic=4\n"));
    EXPECT_TRUE(contains(run.result.out, "modT=1\n"));
    EXPECT_TRUE(contains(run.result.out, "ncoordszero=0\n"));
    // The unused files are still opened, and their absence reported.
    EXPECT_TRUE(contains(run.result.out, missing_lines("d.dat", 72))) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, missing_lines("c.dat", 4 * grid_points(c)))) << run.result.out;
    EXPECT_EQ(run.genout.size(), 4u * 4);
}

INSTANTIATE_TEST_SUITE_P(Programs, OptionalInput, ::testing::ValuesIn(programs_under_test()));

}  // namespace
