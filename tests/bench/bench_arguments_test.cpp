// bench_programs refuses a bad argument with its usage line and status 2
// before it measures or runs anything.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

struct BadArguments {
    std::vector<std::string> arguments;
};

void PrintTo(const BadArguments& b, std::ostream* os)
{
    for (const std::string& argument : b.arguments)
        *os << "[" << argument << "]";
}

using BenchArguments = ::testing::TestWithParam<BadArguments>;

TEST_P(BenchArguments, UsageAndStatus2BeforeAnyRun)
{
    RunDirectory dir;
    const ProgramResult result = run_program(program_path("bench_programs"), dir.path(), {}, GetParam().arguments);
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_EQ(result.err.rfind("usage: bench_programs [timed steps", 0), 0u) << result.err;
    // The bandwidth line comes first in a run.
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Bad, BenchArguments,
                         ::testing::Values(BadArguments{{"--help"}}, BadArguments{{"0"}}, BadArguments{{"-1"}},
                                           BadArguments{{"4x"}}, BadArguments{{"+4"}}, BadArguments{{"--steps=4"}},
                                           BadArguments{{"4", "--only"}}, BadArguments{{"4", "", "0"}},
                                           BadArguments{{"4", "", "2x"}}, BadArguments{{"4", "", "1", "more"}}));

}  // namespace
