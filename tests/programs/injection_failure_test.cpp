// The injection pass as each program's description says: a failed source
// injection launch printed with the run going on, or ending the run with the
// report naming the injection's call; and in which steps the pass makes every
// GPU current and waits, seen through where the n-th runtime call falls.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_case.h"
#include "program_params.h"

namespace {

// CPU_RUNTIME_FAIL=cudaLaunchKernel:launch on `gpus` GPUs.
struct FailedLaunch {
    int gpus;
    int launch;
};

void PrintTo(const FailedLaunch& f, std::ostream* os)
{
    *os << "launch " << f.launch << " fails on " << f.gpus << (f.gpus == 1 ? " GPU" : " GPUs");
}

// One GPU: launch 1 is the body injection of step 0. Three GPUs: GPU 0
// injects its halo region (1), its ghost planes (2), its body (3).
const std::vector<FailedLaunch> injection_launches = {{1, 1}, {3, 2}};

std::string fail_launch(int n)
{
    return "CPU_RUNTIME_FAIL=cudaLaunchKernel:" + std::to_string(n);
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

using PrintedInjectionFailure = ::testing::TestWithParam<OnProgram<FailedLaunch>>;

TEST_P(PrintedInjectionFailure, IsPrintedRightAfterTheLaunchAndTheRunGoesOn)
{
    const FailedLaunch f = GetParam().row;
    const CaseRun run = run_case(error_case(*GetParam().program), {devices(f.gpus), fail_launch(f.launch)});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(count_of(run.result.out, "CUDA error: "), 1u) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, "\b\b\b\b\b0.000CUDA error: unspecified launch failure\n"))
        << run.result.out;
    EXPECT_TRUE(contains(run.result.out, "\nDone.\n"));
    EXPECT_EQ(run.genout.size(), 4u * 4);
}

INSTANTIATE_TEST_SUITE_P(Launches, PrintedInjectionFailure,
                         ::testing::ValuesIn(on_programs(
                             programs_under_test_where([](const Program& program) {
                                 return program.injection_failure == InjectionFailure::printed_run_goes_on;
                             }),
                             injection_launches)));

using PrintingProgram = ::testing::TestWithParam<const Program*>;

TEST_P(PrintingProgram, SkippedInjectionChangesTheResult)
{
    const CaseRun normal = run_case(error_case(*GetParam()), {devices(1)});
    const CaseRun failed = run_case(error_case(*GetParam()), {devices(1), fail_launch(1)});
    ASSERT_EQ(normal.genout.size(), failed.genout.size());
    EXPECT_NE(normal.genout, failed.genout);
}

INSTANTIATE_TEST_SUITE_P(Programs, PrintingProgram,
                         ::testing::ValuesIn(programs_under_test_where([](const Program& program) {
                             return program.injection_failure == InjectionFailure::printed_run_goes_on;
                         })));

using FatalInjectionFailure = ::testing::TestWithParam<OnProgram<FailedLaunch>>;

TEST_P(FatalInjectionFailure, EndsTheRunNamingTheInjectionsCall)
{
    const Program& program = *GetParam().program;
    const FailedLaunch f = GetParam().row;
    ASSERT_GT(source_line_of(program.driver_source, "inject_pressure_"), 0);
    const CaseRun run = run_case(error_case(program), {devices(f.gpus), fail_launch(f.launch)});
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_EQ(run.result.err,
              check_cuda_report(program, "inject_pressure_", "main", 719, "unspecified launch failure"));
    EXPECT_FALSE(contains(run.result.out, "CUDA error: "));
    EXPECT_FALSE(contains(run.result.out, "Done."));
}

INSTANTIATE_TEST_SUITE_P(Launches, FatalInjectionFailure,
                         ::testing::ValuesIn(on_programs(programs_under_test_where([](const Program& program) {
                                                             return program.injection_failure ==
                                                                    InjectionFailure::ends_run;
                                                         }),
                                                         injection_launches)));

// Runs the error case without zero points with a runtime call failing at
// each of `calls`, once with the sources acting in every step and once with
// them stopping after step 0, and counts the calls at which both runs got
// equally far (progress) and gave the same report. A pass that acts in every
// step makes the same calls either way; one that acts only in injecting
// steps makes fewer once the sources stop, which shifts every later call.
int agreeing_reports(const Program& program, int gpus, const std::string& call, const std::vector<int>& calls)
{
    Case acting = error_case(program);
    if (has_zero_points(program))
        set_rows(acting, "icczero.dat", {});
    Case stopped = acting;
    stopped.nTic = 1;
    // The signal values do not matter here; the file only has to be as long
    // as read, as a longer one is warned about.
    stopped.floats["icmat.dat"].resize(ncoords(stopped));
    int agreeing = 0;
    for (int n : calls) {
        const std::string fault = "CPU_RUNTIME_FAIL=" + call + ":" + std::to_string(n);
        const CaseRun a = run_case(acting, {devices(gpus), fault});
        const CaseRun b = run_case(stopped, {devices(gpus), fault});
        EXPECT_TRUE(contains(a.result.err, "CUDA Error: ")) << call << " " << n;
        auto progress = [](const CaseRun& run) {
            const size_t at = run.result.out.find("Progress :");
            return at == std::string::npos ? std::string() : run.result.out.substr(at);
        };
        agreeing += a.result.err == b.result.err && progress(a) == progress(b);
    }
    return agreeing;
}

using InjectionSteps = ::testing::TestWithParam<const Program*>;

// About eleven cudaSetDevice calls a step on one GPU: these land in steps 1
// and 2, the first ones without injection.
TEST_P(InjectionSteps, GpusAreMadeCurrentInTheStepsTheProgramSays)
{
    const std::vector<int> calls = {17, 23, 27};
    const int agreeing = agreeing_reports(*GetParam(), 1, "cudaSetDevice", calls);
    if (GetParam()->gpus_made_current == StepSet::every_step)
        EXPECT_EQ(agreeing, static_cast<int>(calls.size()));
    else
        EXPECT_LT(agreeing, static_cast<int>(calls.size()));
}

// About thirty stream waits a step on two GPUs: these land in steps 1 and 2.
TEST_P(InjectionSteps, InjectionsAreWaitedForInTheStepsTheProgramSays)
{
    const std::vector<int> calls = {38, 48, 62};
    const int agreeing = agreeing_reports(*GetParam(), 2, "cudaStreamSynchronize", calls);
    if (GetParam()->injection_wait == StepSet::every_step)
        EXPECT_EQ(agreeing, static_cast<int>(calls.size()));
    else
        EXPECT_LT(agreeing, static_cast<int>(calls.size()));
}

INSTANTIATE_TEST_SUITE_P(Programs, InjectionSteps, ::testing::ValuesIn(programs_under_test()));

}  // namespace
