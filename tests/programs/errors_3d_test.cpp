// Error paths of the 3D program: required input missing or short, limits,
// bad table contents, an output file that cannot be made or written, a
// failing runtime call and a failing kernel launch.
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "case_3d.h"

namespace {

const int nX = 48, nY = 18, nZ = 20;

Case3d base_case()
{
    Case3d c = water_case_3d(nX, nY, nZ, 4);
    add_source(c, 24, 9, 10, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));
    add_source(c, 30, 8, 11, gaussian_pulse(4, 1.0f, 1.0f, 500.0f));
    add_receiver(c, 26, 9, 10);
    return c;
}

// A file removed or cut to `keep` bytes (keep < 0: removed).
struct InputFault {
    const char* file;
    int keep;
    bool scalar_phase;  // the run stops before the GPU count
};

void PrintTo(const InputFault& f, std::ostream* os)
{
    *os << f.file;
    if (f.keep < 0)
        *os << " removed";
    else
        *os << " cut to " << f.keep << " bytes";
}

class MissingInput3d : public ::testing::TestWithParam<InputFault> {};

TEST_P(MissingInput3d, NamesTheFileAndStopsBeforeGpuWork)
{
    const InputFault f = GetParam();
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=2"}, [&](const RunDirectory& dir) {
        if (f.keep < 0)
            unlink(dir.file(f.file).c_str());
        else
            ASSERT_EQ(truncate(dir.file(f.file).c_str(), f.keep), 0);
    });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_EQ(run.result.err, std::string("Error: required input file ") + f.file + " is missing or short\n");
    EXPECT_EQ(contains(run.result.out, "Number of GPUs"), !f.scalar_phase) << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "enabled peer access"));
    EXPECT_FALSE(run.genout_exists);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MissingInput3d,
    ::testing::Values(InputFault{"nZ.dat", -1, true}, InputFault{"nZ.dat", 2, true}, InputFault{"nY.dat", -1, true},
                      InputFault{"dmap.dat", 71, false}, InputFault{"dcmap.dat", -1, false},
                      InputFault{"rho.dat", -1, false}, InputFault{"K.dat", 4 * nX * nY * nZ - 4, false},
                      InputFault{"beta.dat", -1, false}, InputFault{"a_exp.dat", 100, false},
                      // Two sources of three ints: 24 bytes; one whole row and a part of the next.
                      InputFault{"icc.dat", 16, false}, InputFault{"outc.dat", 8, false},
                      InputFault{"icmat.dat", 30, false}));

// Files with a default, and the unused d.dat and c.dat, may be missing.
TEST(MissingInput3d, FilesWithDefaultsAndUnusedFilesMayBeMissing)
{
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=1"}, [](const RunDirectory& dir) {
        for (const char* name : {"nTic.dat", "modT.dat", "ncoordszero.dat", "d.dat", "c.dat"})
            unlink(dir.file(name).c_str());
    });
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(contains(run.result.out, "nTic=4\n"));
    EXPECT_TRUE(contains(run.result.out, "modT=1\n"));
    EXPECT_EQ(run.genout.size(), 4u * 4);
}

// Scalars changed from the base case (second file optional), and the error they give.
struct LimitCase {
    const char* file;
    int value;
    const char* file_2;
    int value_2;
    int gpus;
    const char* message;
};

void PrintTo(const LimitCase& l, std::ostream* os)
{
    *os << l.file << "=" << l.value;
    if (l.file_2)
        *os << " " << l.file_2 << "=" << l.value_2;
    *os << " on " << l.gpus << (l.gpus == 1 ? " GPU" : " GPUs");
}

class Limits3d : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits3d, RefusedBeforeTheDecomposition)
{
    const LimitCase l = GetParam();
    const CaseRun run =
        run_case(base_case(), {"CPU_RUNTIME_DEVICES=" + std::to_string(l.gpus)}, [&](const RunDirectory& dir) {
            write_int_scalar(dir.file(l.file), l.value);
            if (l.file_2)
                write_int_scalar(dir.file(l.file_2), l.value_2);
        });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, l.message)) << run.result.err;
    EXPECT_FALSE(contains(run.result.out, "GPU 0: global range")) << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "Allocating memory."));
    EXPECT_FALSE(run.genout_exists);
}

INSTANTIATE_TEST_SUITE_P(
    Scalars, Limits3d,
    ::testing::Values(
        LimitCase{"nX.dat", 47, nullptr, 0, 3, "Error: nX = 47 is below 16 planes for each of the 3 GPUs"},
        LimitCase{"nY.dat", 0, nullptr, 0, 1, "Error: nY = 0 must be at least 1\n"},
        LimitCase{"nZ.dat", 0, nullptr, 0, 1, "Error: nZ = 0 must be at least 1\n"},
        LimitCase{"nZ.dat", -3, nullptr, 0, 2, "Error: nZ = -3 must be at least 1\n"},
        LimitCase{"modT.dat", 0, nullptr, 0, 1, "Error: modT = 0 must be at least 1\n"},
        LimitCase{"ndmap.dat", 0, nullptr, 0, 1, "Error: ndmap = 0 must be at least 1\n"},
        LimitCase{"ncoords.dat", -1, nullptr, 0, 1, "Error: ncoords = -1 must not be negative\n"},
        LimitCase{"ncoordsout.dat", -1, nullptr, 0, 1, "Error: ncoordsout = -1 must not be negative\n"},
        LimitCase{"nY.dat", 50000000, nullptr, 0, 1, "Error: nX * nY (2400000000)"},
        LimitCase{"nZ.dat", 3000000, nullptr, 0, 1, "Error: nX * nY * nZ (2592000000)"},
        LimitCase{"nZ.dat", 1500000, nullptr, 0, 1, "Error: two time levels of a field on one GPU (2592000000)"},
        // On two GPUs the widest domain is 24 + 8 planes: 2 * 32 * 18 * nZ.
        LimitCase{"nZ.dat", 2000000, nullptr, 0, 2, "Error: two time levels of a field on one GPU (2304000000)"},
        LimitCase{"nTic.dat", 1100000000, nullptr, 0, 1, "Error: ncoords * nTic (2200000000)"},
        LimitCase{"ndmap.dat", 200000000, nullptr, 0, 1, "Error: 18 * ndmap (3600000000)"},
        LimitCase{"ncoords.dat", 800000000, "nTic.dat", 0, 1, "Error: 3 * ncoords (2400000000)"},
        LimitCase{"ncoordsout.dat", 540000000, nullptr, 0, 1, "Error: 4 * ncoordsout (2160000000)"},
        LimitCase{"nZ.dat", 524281, nullptr, 0, 1,
                  "Error: nZ = 524281 needs 65536 blocks of 8, above the 65535 that one launch allows\n"}));

TEST(Limits3d, MoreThanEightGpusUseTheFirstEight)
{
    Case3d c = water_case_3d(128, nY, nZ, 2);
    add_source(c, 64, 9, 10, gaussian_pulse(2, 1.0f, 1.0f, 1000.0f));
    add_receiver(c, 127, 9, 10);
    const CaseRun run = run_case(c, {"CPU_RUNTIME_DEVICES=9"});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_TRUE(contains(run.result.out, "Number of GPUs: 8\n"));
    EXPECT_TRUE(contains(run.result.out, "GPU 7: global range [104, 128), gpu_domain_local_nx = 24\n"))
        << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "GPU 8"));
    EXPECT_TRUE(contains(run.result.out, "GPU 7 enabled peer access to GPU 6\n"));
    EXPECT_EQ(run.genout.size(), 2u * 4);
}

// Table contents: a raw file replaced, and the error it gives.
struct TableCase {
    const char* file;
    std::vector<int32_t> (*contents)();
    const char* message;
};

// The file and the place the error names, e.g. "icc.dat row 1 has y = 18".
void PrintTo(const TableCase& tc, std::ostream* os)
{
    std::string text = tc.message;
    if (text.rfind("Error: ", 0) == 0)
        text.erase(0, 7);
    size_t cut = text.find(" is outside");
    if (cut == std::string::npos)
        cut = text.find(" outside");
    *os << text.substr(0, cut);
}

std::vector<int32_t> dcmap_with_bad_value()
{
    std::vector<int32_t> d(nX * nY * nZ, 0);
    d[(3 * nY + 5) * nZ + 2] = 1;
    d[(10 * nY + 2) * nZ + 0] = -1;
    return d;
}
std::vector<int32_t> dcmap_with_negative_last_value()
{
    std::vector<int32_t> d(nX * nY * nZ, 0);
    d.back() = -1;
    return d;
}
std::vector<int32_t> icc_with_large_y() { return {24, 9, 10, 30, 18, 11}; }
std::vector<int32_t> icc_with_large_z() { return {24, 9, 10, 30, 8, 20}; }
std::vector<int32_t> icc_with_negative_z() { return {24, 9, -1, 30, 300, 11}; }

class Tables3d : public ::testing::TestWithParam<TableCase> {};

TEST_P(Tables3d, FirstBadRowIsNamed)
{
    const TableCase tc = GetParam();
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=1"},
                                 [&](const RunDirectory& dir) { write_int_dat(dir.file(tc.file), tc.contents()); });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_EQ(run.result.err, tc.message);
    EXPECT_FALSE(contains(run.result.out, "Starting time stepping loop..."));
    EXPECT_FALSE(run.genout_exists);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, Tables3d,
    ::testing::Values(TableCase{"dcmap.dat", dcmap_with_bad_value,
                                "Error: dcmap.dat value 1 at point (3, 5, 2) is outside [0, 1)\n"},
                      TableCase{"dcmap.dat", dcmap_with_negative_last_value,
                                "Error: dcmap.dat value -1 at point (47, 17, 19) is outside [0, 1)\n"},
                      TableCase{"icc.dat", icc_with_large_y, "Error: icc.dat row 1 has y = 18 outside [0, 18)\n"},
                      TableCase{"icc.dat", icc_with_large_z, "Error: icc.dat row 1 has z = 20 outside [0, 20)\n"},
                      TableCase{"icc.dat", icc_with_negative_z,
                                "Error: icc.dat row 0 has z = -1 outside [0, 20)\n"}));

TEST(Tables3d, SourceOutsideEveryRegionIsAllowed)
{
    Case3d c = base_case();
    add_source(c, 3, 9, 10, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));    // fixed border
    add_source(c, 200, 9, 10, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));  // beyond the grid
    add_source(c, -4, 9, 10, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));
    const CaseRun run = run_case(c, {"CPU_RUNTIME_DEVICES=2"});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_EQ(run.genout.size(), 4u * 4);
}

TEST(Writer3d, GenoutThatCannotBeCreatedStopsBeforeTheLoop)
{
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=2"}, [](const RunDirectory& dir) {
        ASSERT_EQ(mkdir(dir.file("genout.dat").c_str(), 0755), 0);
    });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, "Failed to initialize float writer: ")) << run.result.err;
    EXPECT_TRUE(contains(run.result.out, "GPU 1 enabled peer access to GPU 0\n"));
    EXPECT_FALSE(contains(run.result.out, "Starting time stepping loop..."));
}

TEST(Writer3d, GenoutThatCannotBeWrittenEndsWithStatusOne)
{
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=2"}, [](const RunDirectory& dir) {
        ASSERT_EQ(symlink("/dev/full", dir.file("genout.dat").c_str()), 0);
    });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, "Error: genout.dat could not be written completely\n")) << run.result.err;
    EXPECT_TRUE(contains(run.result.out, "\nDone.\n"));
}

// Line number of the first line of the driver's source that holds `text`.
int driver_line_of(const std::string& text)
{
    return source_line_of("tavorin_3d_exp_attenuation_multi_gpu/tavorin_3d_exp_attenuation_multi_gpu.cu", text);
}

// A runtime call of the driver made to fail (CPU_RUNTIME_FAIL call:n:code),
// the source text of that call, and whether the loop had started.
struct FailedCall {
    const char* fault;
    int gpus;
    const char* call_text;
    const char* reason;
    int code;
    bool in_loop;
};

void PrintTo(const FailedCall& f, std::ostream* os)
{
    *os << f.fault << " on " << f.gpus << (f.gpus == 1 ? " GPU" : " GPUs");
}

class CheckCuda3d : public ::testing::TestWithParam<FailedCall> {};

TEST_P(CheckCuda3d, ReportNamesTheDriverLineAndMain)
{
    const FailedCall f = GetParam();
    const int line = driver_line_of(f.call_text);
    ASSERT_GT(line, 0) << f.call_text;
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=" + std::to_string(f.gpus),
                                               std::string("CPU_RUNTIME_FAIL=") + f.fault});
    EXPECT_NE(run.result.exit_status, 0);
    EXPECT_EQ(run.result.err, "CUDA Error: tavorin_3d_exp_attenuation_multi_gpu.cu:" + std::to_string(line) +
                                  " in function main(), code: " + std::to_string(f.code) + ", reason: " + f.reason +
                                  "\n");
    EXPECT_EQ(contains(run.result.out, "Starting time stepping loop..."), f.in_loop);
    EXPECT_FALSE(contains(run.result.out, "Done."));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CheckCuda3d,
    ::testing::Values(FailedCall{"cudaMallocAsync:1:2", 1, "allocate_async(CALL_SITE, stream, 2 * points",
                                 "out of memory", 2, false},
                      // The fifth upload of GPU 0 is dcmap.
                      FailedCall{"cudaMemcpyAsync:5", 2, "upload_async(CALL_SITE, stream, dcmap_d[i]",
                                 "invalid argument", 1, false},
                      FailedCall{"cudaDeviceSynchronize:1", 1, "synchronize_gpus(CALL_SITE", "invalid argument", 1,
                                 true},
                      // The second launch of one GPU is the first fd_u, which the velocity phase checks.
                      FailedCall{"cudaLaunchKernel:2", 1, "run_update_phase(CALL_SITE, velocity_update",
                                 "unspecified launch failure", 719, true}));

// Every step makes each GPU current in the same calls, whether or not it
// injects: the n-th cudaSetDevice of a run with sources acting in every step
// fails at the same place as in a run whose sources stop after step 0.
TEST(CheckCuda3d, StepsWithoutInjectionMakeTheGpusCurrentAlike)
{
    Case3d quiet = base_case();
    quiet.nTic = 1;  // icmat.dat is then longer than read: its rest is ignored
    // About eleven calls a step: these land in steps 1 and 2, the first
    // without injection, and a skipped call would shift every later one.
    for (int n : {16, 20, 24, 28, 32}) {
        const std::string fault = "CPU_RUNTIME_FAIL=cudaSetDevice:" + std::to_string(n);
        const CaseRun acting = run_case(base_case(), {"CPU_RUNTIME_DEVICES=1", fault});
        const CaseRun stopped = run_case(quiet, {"CPU_RUNTIME_DEVICES=1", fault});
        EXPECT_EQ(acting.result.err, stopped.result.err) << "call " << n;
    }
}

TEST(CheckCuda3d, FailedPeerCopyIsReportedFromTheExchange)
{
    const CaseRun run =
        run_case(base_case(), {"CPU_RUNTIME_DEVICES=2", "CPU_RUNTIME_FAIL=cudaMemcpyPeerAsync:2"});
    EXPECT_NE(run.result.exit_status, 0);
    EXPECT_TRUE(contains(run.result.err, " in function exchange_halos_async(), code: ")) << run.result.err;
    EXPECT_FALSE(contains(run.result.out, "Done."));
}

TEST(CheckCuda3d, NoDeviceEndsAtTheCountQuery)
{
    const CaseRun run = run_case(base_case(), {"CPU_RUNTIME_DEVICES=0"});
    EXPECT_NE(run.result.exit_status, 0);
    EXPECT_TRUE(contains(run.result.err, "CUDA Error: tavorin_3d_exp_attenuation_multi_gpu.cu:")) << run.result.err;
    EXPECT_FALSE(contains(run.result.out, "Number of GPUs"));
}

// A failed injection launch (CPU_RUNTIME_FAIL=cudaLaunchKernel:n) is
// reported right after it and the run goes on; a failure of any other
// launch ends the run (CheckCuda3d).
struct FailedLaunch {
    int gpus;
    int launch;
    int nT;
    int reports;
};

void PrintTo(const FailedLaunch& f, std::ostream* os)
{
    *os << "launch " << f.launch << " fails on " << f.gpus << (f.gpus == 1 ? " GPU, " : " GPUs, ") << f.nT
        << (f.nT == 1 ? " step" : " steps");
}

class LaunchError3d : public ::testing::TestWithParam<FailedLaunch> {};

TEST_P(LaunchError3d, InjectionLaunchFailureIsPrintedAndTheRunGoesOn)
{
    const FailedLaunch f = GetParam();
    Case3d c = base_case();
    c.nT = f.nT;
    const CaseRun run = run_case(c, {"CPU_RUNTIME_DEVICES=" + std::to_string(f.gpus),
                                     "CPU_RUNTIME_FAIL=cudaLaunchKernel:" + std::to_string(f.launch)});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    size_t reports = 0;
    for (size_t at = run.result.out.find("CUDA error: "); at != std::string::npos;
         at = run.result.out.find("CUDA error: ", at + 1))
        ++reports;
    EXPECT_EQ(reports, static_cast<size_t>(f.reports)) << run.result.out;
    if (f.reports > 0) {
        EXPECT_TRUE(contains(run.result.out, "\b\b\b\b\b0.000CUDA error: unspecified launch failure\n"))
            << run.result.out;
    }
    EXPECT_TRUE(contains(run.result.out, "\nDone.\n"));
    EXPECT_EQ(run.genout.size(), static_cast<size_t>(f.nT) * 4);
}

INSTANTIATE_TEST_SUITE_P(
    Launches, LaunchError3d,
    // One GPU: launch 1 is the body injection of step 0.
    // Three GPUs: GPU 0 injects its halo region (1), its ghost planes (2), its body (3).
    ::testing::Values(FailedLaunch{1, 1, 4, 1}, FailedLaunch{3, 2, 4, 1}));

TEST(LaunchError3d, SkippedInjectionChangesTheResult)
{
    const CaseRun normal = run_case(base_case(), {"CPU_RUNTIME_DEVICES=1"});
    const CaseRun failed = run_case(base_case(), {"CPU_RUNTIME_DEVICES=1", "CPU_RUNTIME_FAIL=cudaLaunchKernel:1"});
    ASSERT_EQ(normal.genout.size(), failed.genout.size());
    EXPECT_NE(normal.genout, failed.genout);
}

}  // namespace
