// Whole console transcripts of every program: one GPU, three GPUs with every
// pair reachable or one pair not (skipped or the end of the run, as the
// program's peer-access rule says), and a run of no step.
#include <string>

#include <gtest/gtest.h>

#include "case_media.h"
#include "console_lines.h"
#include "program_params.h"

namespace {

Case small_case(const Program& program, int nX, int nT)
{
    // The z of 10 used below lies inside the 20 layers of the 3D grid and is ignored in 2D.
    const Grid grid = program.dimension == 2 ? Grid{nX, 24, 1} : Grid{nX, 18, 20};
    Case c = varied_case(program, grid, nT);
    const int y = grid.nY / 2;
    // The pulse peaks at step 1, so even a run of two steps has a strong signal. With nT = 0 it is
    // empty.
    add_source(c, {nX / 2, y, 10}, gaussian_pulse(nT, 1.0f, 1.0f, 1000.0f));
    // On three GPUs with nX = 100 the receivers sit at x = 52 and x = 3, in the output ranges of
    // GPU 1 and GPU 0, and are listed against the order of the GPUs.
    add_receiver(c, {nX / 2 + 2, y, 10});
    add_receiver(c, {3, y, 10});
    return c;
}

using Console = ::testing::TestWithParam<const Program*>;

TEST_P(Console, OneGpuTranscript)
{
    const Case c = small_case(*GetParam(), 48, 3);
    const CaseRun run = run_case(c, {devices(1)});
    // A single GPU owns the whole range, so no halo region or peer-access line appears; the body
    // still leaves out 8 points at each end. The three steps report 0/2, 1/2 and 2/2, each
    // preceded by five backspaces that move back over the five characters of the previous value.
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

TEST_P(Console, NoStepRunPrintsDoneRightAfterProgressLabel)
{
    // Without a step no progress value comes between the label and the closing line. Only this end
    // of the output is compared, as the lines before it are covered by the full transcript.
    const CaseRun run = run_case(small_case(*GetParam(), 48, 0), {devices(1)});
    EXPECT_TRUE(contains(run.result.out, loop_start + "\nDone.\n")) << run.result.out;
    EXPECT_EQ(run.result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, Console, ::testing::ValuesIn(programs_under_test()));

// Follows the line naming the unreachable pair on standard error when the run stops there.
const std::string multi_gpu_text =
    "The Multi-GPU feature requires peer access to the GPUs.\nPeer access not supported. Exiting.\n";

using ConsoleThreeGpus = ::testing::TestWithParam<OnProgram<PeerCase>>;

// The decomposition of nX = 100 on three GPUs, and the peer-access lines in
// pair order: an unreachable pair is skipped or ends the run with status 1.
TEST_P(ConsoleThreeGpus, Transcript)
{
    const Program& program = *GetParam().program;
    const PeerCase pc = GetParam().row;
    const Case c = small_case(program, 100, 2);
    const CaseRun run = run_case(c, {devices(3), no_peer_entry(pc)});

    // The expected outcome comes from the program's own rule: which pairs get enabled, in order,
    // and whether the unreachable pair ends the run. The same table of peer cases therefore serves
    // programs that skip and programs that stop.
    const PeerSetup peers = peer_setup(program, 3, pc.from, pc.to);
    const bool stopped = peers.stopped;
    std::string peer_lines;
    for (const auto& [i, j] : peers.enabled)
        peer_lines += "GPU " + std::to_string(i) + " enabled peer access to GPU " + std::to_string(j) + "\n";
    const std::string err = stopped ? "GPU " + std::to_string(pc.from) + " cannot access GPU " +
                                          std::to_string(pc.to) + "\n" + multi_gpu_text
                                    : "";
    // The 100 columns split into 34 + 33 + 33 output columns, and each domain reaches 8 further
    // across an inner border: GPU 1 owns [34, 67) and holds [26, 75), 49 columns. Its body [42,
    // 59) leaves out the 8 owned columns next to each border, which form halo regions 1 and 2.
    // Peer lines come after the array files, and a stopped run ends with them.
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
                                 array_transcript(c) + peer_lines +
                                 (stopped ? "" : loop_start + "\b\b\b\b\b0.000\b\b\b\b\b1.000\nDone.\n");
    // Standard output is compared even for a stopped run, so pairs enabled before the stop must
    // still be reported.
    EXPECT_EQ(run.result.out, expected);
    EXPECT_EQ(run.result.err, err);
    EXPECT_EQ(run.result.exit_status, stopped ? 1 : 0);
    // A run stopped at peer access has not started the writer.
    EXPECT_EQ(run.genout_exists, !stopped);
}

// Runs each peer case on each program under test.
INSTANTIATE_TEST_SUITE_P(PeerCases, ConsoleThreeGpus,
                         ::testing::ValuesIn(on_programs(programs_under_test(), three_gpu_peer_cases())));

}  // namespace
