// The progress line of every program: t / (nT - 1) in every step, not only
// in the output steps, and the not-a-number of a run of one step.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "console_lines.h"
#include "program_params.h"

namespace {

struct ProgressCase {
    int nT, modT;
};

void PrintTo(const ProgressCase& p, std::ostream* os) { *os << "nT=" << p.nT << " modT=" << p.modT; }

// What the program prints for step t: computed here as the program does, so
// that 0/0 of a run of one step prints as this C library prints it.
std::string progress_value(int t, int nT)
{
    volatile double numerator = t, denominator = nT - 1;  // divided at run time, as in the program
    char text[32];
    snprintf(text, sizeof text, "\b\b\b\b\b%0.3f", numerator / denominator);
    return text;
}

using Progress = ::testing::TestWithParam<OnProgram<ProgressCase>>;

TEST_P(Progress, PrintedInEveryStep)
{
    const ProgressCase p = GetParam().row;
    const Program& program = *GetParam().program;
    Case c = varied_case(program, program.dimension == 2 ? Grid{48, 24, 1} : Grid{48, 18, 20}, p.nT);
    c.modT = p.modT;
    add_source(c, {24, c.nY / 2, 10}, gaussian_pulse(p.nT, 1.0f, 1.0f, 1000.0f));
    add_receiver(c, {26, c.nY / 2, 10});
    const CaseRun run = run_case(c, {devices(2)});
    std::string expected = loop_start;
    for (int t = 0; t < p.nT; ++t)
        expected += progress_value(t, p.nT);
    expected += "\nDone.\n";
    ASSERT_GE(run.result.out.size(), expected.size()) << run.result.out;
    EXPECT_EQ(run.result.out.substr(run.result.out.size() - expected.size()), expected);
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
}

INSTANTIATE_TEST_SUITE_P(Steps, Progress,
                         ::testing::ValuesIn(on_programs(programs_under_test(),
                                                         std::vector<ProgressCase>{{5, 2}, {4, 3}, {1, 1}})));

}  // namespace
