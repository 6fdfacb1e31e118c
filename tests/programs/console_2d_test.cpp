// Whole console transcripts of the 2D program for one GPU and for three.
#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "case_2d.h"

namespace {

// Runs small water cases through the 2D program and compares what it printed with text rebuilt
// from the same case. small_case makes the input, run_case executes it, and the expected output is
// joined in print order: scalars, GPU count and decomposition, arrays, peer access, then the
// progress of the time loop. The decomposition lines are written out by hand for nX = 48 and nX =
// 100, so changing either size means recomputing them. Floats are echoed with %e, which turns
// 0.002 into 2.000000e-03.
std::string format_float(const char* name, float value)
{
    char text[64];
    snprintf(text, sizeof text, "%s=%e\n", name, static_cast<double>(value));
    return text;
}

// Everything the program prints up to "Number of GPUs" for a case written by
// write_case, which writes every scalar file.
std::string scalar_transcript(const Case2d& c)
{
    // Each scalar is read and echoed before the next file is opened, so the 4-byte read lines and
    // the echo alternate instead of forming two blocks.
    auto scalar = [](const std::string& name, const std::string& echo) {
        return read_lines(name + ".dat", 4) + echo;
    };
    // The point tables are flat lists with two values per point, so the row count is half the
    // size: two receivers give 4 values and ncoordsout=2.
    const int ncoords = static_cast<int>(c.icc.size() / 2);
    const int ncoordsout = static_cast<int>(c.outc.size() / 2);
    return scalar("nX", "nX=" + std::to_string(c.nX) + "\n") + scalar("nY", "nY=" + std::to_string(c.nY) + "\n") +
           scalar("nT", "nT=" + std::to_string(c.nT) + "\n") +
           scalar("nTic", "nTic=" + std::to_string(c.nTic) + "\n") +
           scalar("modT", "modT=" + std::to_string(c.modT) + "\n") + scalar("dX", format_float("dX", c.dX)) +
           scalar("dY", format_float("dY", c.dY)) + scalar("dT", format_float("dT", c.dT)) +
           scalar("c0", format_float("c0", c.c0)) + scalar("ncoords", "ncoords=" + std::to_string(ncoords) + "\n") +
           scalar("ncoordszero", "ncoordszero=0\n") +
           scalar("ncoordsout", "ncoordsout=" + std::to_string(ncoordsout) + "\n") +
           scalar("ndmap", "ndmap=" + std::to_string(c.ndmap) + "\n");
}

// The order of the files is part of the expectation. Sizes are in bytes at 4 per value, so a 48 x
// 24 map is reported as 4608; dmap.dat grows with ndmap while d.dat does not.
std::string array_transcript(const Case2d& c)
{
    const int points = c.nX * c.nY * 4;
    return "Allocating memory.\n" + read_lines("d.dat", 72) + read_lines("dmap.dat", 72 * c.ndmap) +
           read_lines("dcmap.dat", points) + read_lines("c.dat", points) + read_lines("rho.dat", points) +
           read_lines("K.dat", points) + read_lines("beta.dat", points) + read_lines("a_exp.dat", points) +
           read_lines("icc.dat", static_cast<int>(c.icc.size()) * 4) +
           read_lines("outc.dat", static_cast<int>(c.outc.size()) * 4) +
           read_lines("icmat.dat", static_cast<int>(c.icmat.size()) * 4);
}

// For nX = 48 the source is at x = 24 and the receivers at 26 and 3. For nX = 100 they are at 50,
// 52 and 3, so with three GPUs the receivers fall into the output ranges of GPU 1 and GPU 0, and
// GPU 2 has none.
Case2d small_case(int nX, int nT)
{
    Case2d c = water_case(nX, 24, nT);
    add_source(c, nX / 2, 12, gaussian_pulse(nT, 1.0f, 1.0f, 1000.0f));
    add_receiver(c, nX / 2 + 2, 12);
    add_receiver(c, 3, 12);
    return c;
}

// The blanks after the colon give the five backspaces before the first progress value something to
// step back over; changing their number breaks each transcript here.
const std::string loop_start = "Starting time stepping loop...\nProgress :      ";

// Three steps give the progress values 0/2, 1/2 and 2/2. The body leaves out 8 planes at each end
// of the grid, 48 - 2 * 8 = 32, and a single GPU has no neighbour and so no halo lines.
TEST(Console2d, OneGpuTranscript)
{
    const Case2d c = small_case(48, 3);
    const CaseRun run = run_case(c, {"CPU_RUNTIME_DEVICES=1"});
    const std::string expected = scalar_transcript(c) + "Number of GPUs: 1\n" +
                                 "GPU 0: global range [0, 48), gpu_domain_local_nx = 48\n"
                                 "Output GPU 0: global range [0, 48), gpu_domain_local_nx = 48\n"
                                 "Body region 0: global range [8, 40), body_local_nx = 32\n" +
                                 array_transcript(c) + loop_start +
                                 "\b\b\b\b\b0.000\b\b\b\b\b0.500\b\b\b\b\b1.000\nDone.\n";
    EXPECT_EQ(run.result.out, expected);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.exit_status, 0);
}

// The decomposition of nX = 100 on three GPUs, and the peer-access lines
// with every pair reachable or with GPU 1 unable to reach GPU 0.
struct PeerCase {
    // Passed on as the value of CPU_RUNTIME_NO_PEER, in the form "from:to"; empty when no pair is
    // blocked.
    const char* no_peer;
    const char* peer_lines;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a parameter, instead
// of dumping the bytes of the struct.
void PrintTo(const PeerCase& c, std::ostream* os)
{
    if (*c.no_peer)
        *os << "no peer " << c.no_peer;
    else
        *os << "every peer";
}

class Console2dThreeGpus : public ::testing::TestWithParam<PeerCase> {};

// The 100 planes are split 34 + 33 + 33, and each GPU also holds 8 planes of each neighbour: GPU 1
// outputs [34, 67) and stores [26, 75), 49 planes. The 8 planes on either side of the cuts at 34
// and 67 form the four halo regions. Bodies and halos together cover [8, 92) without overlap: 18 +
// 17 + 17 + 4 * 8 = 84.
TEST_P(Console2dThreeGpus, Transcript)
{
    const Case2d c = small_case(100, 2);
    const CaseRun run =
        run_case(c, {"CPU_RUNTIME_DEVICES=3", std::string("CPU_RUNTIME_NO_PEER=") + GetParam().no_peer});
    const std::string expected = scalar_transcript(c) + "Number of GPUs: 3\n" +
                                 "GPU 0: global range [0, 42), gpu_domain_local_nx = 42\n"
                                 "GPU 1: global range [26, 75), gpu_domain_local_nx = 49\n"
                                 "GPU 2: global range [59, 100), gpu_domain_local_nx = 41\n"
                                 "Output GPU 0: global range [0, 34), gpu_domain_local_nx = 34\n"
                                 "Output GPU 1: global range [34, 67), gpu_domain_local_nx = 33\n"
                                 "Output GPU 2: global range [67, 100), gpu_domain_local_nx = 33\n"
                                 "Body region 0: global range [8, 26), body_local_nx = 18\n"
                                 "Body region 1: global range [42, 59), body_local_nx = 17\n"
                                 "Body region 2: global range [75, 92), body_local_nx = 17\n"
                                 "Halo region 0: global range [26, 34), halo_local_nx = 8\n"
                                 "Halo region 1: global range [34, 42), halo_local_nx = 8\n"
                                 "Halo region 2: global range [59, 67), halo_local_nx = 8\n"
                                 "Halo region 3: global range [67, 75), halo_local_nx = 8\n" +
                                 array_transcript(c) + GetParam().peer_lines + loop_start +
                                 "\b\b\b\b\b0.000\b\b\b\b\b1.000\nDone.\n";
    EXPECT_EQ(run.result.out, expected);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.exit_status, 0);
}

// Three GPUs have six ordered pairs. Blocking 1:0 removes just that line; the opposite direction,
// 0 to 1, is still enabled and the run still ends normally.
INSTANTIATE_TEST_SUITE_P(PeerAccess, Console2dThreeGpus,
                         ::testing::Values(PeerCase{"", "GPU 0 enabled peer access to GPU 1\n"
                                                        "GPU 0 enabled peer access to GPU 2\n"
                                                        "GPU 1 enabled peer access to GPU 0\n"
                                                        "GPU 1 enabled peer access to GPU 2\n"
                                                        "GPU 2 enabled peer access to GPU 0\n"
                                                        "GPU 2 enabled peer access to GPU 1\n"},
                                           PeerCase{"1:0", "GPU 0 enabled peer access to GPU 1\n"
                                                           "GPU 0 enabled peer access to GPU 2\n"
                                                           "GPU 1 enabled peer access to GPU 2\n"
                                                           "GPU 2 enabled peer access to GPU 0\n"
                                                           "GPU 2 enabled peer access to GPU 1\n"}));

// With nT = 0 no progress value is printed, so the newline and "Done." follow the label directly.
// A search is enough here, as the earlier lines are covered by the full transcripts.
TEST(Console2d, NoStepRunPrintsDoneRightAfterProgressLabel)
{
    const Case2d c = small_case(48, 0);
    const CaseRun run = run_case(c, {"CPU_RUNTIME_DEVICES=1"});
    EXPECT_NE(run.result.out.find(loop_start + "\nDone.\n"), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.exit_status, 0);
}

}  // namespace
