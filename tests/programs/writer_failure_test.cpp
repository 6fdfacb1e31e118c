// A genout.dat that cannot be created or written, for every program.
#include <string>

#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "error_case.h"
#include "program_params.h"

namespace {

using WriterFailure = ::testing::TestWithParam<const Program*>;

// The preparation callback receives the run directory and puts the obstacle in place before the
// program starts.
TEST_P(WriterFailure, GenoutThatCannotBeCreatedStopsBeforeTheLoop)
{
    const CaseRun run = run_case(error_case(*GetParam()), {devices(2)}, [](const RunDirectory& dir) {
        // A directory of that name makes opening the file for writing fail even for root, whom
        // permission bits would not stop.
        ASSERT_EQ(mkdir(dir.file("genout.dat").c_str(), 0755), 0);
    });
    EXPECT_EQ(run.result.exit_status, 1);
    // The text after the colon is left open, so the test does not depend on how the cause is
    // worded.
    EXPECT_TRUE(contains(run.result.err, "Failed to initialize float writer: ")) << run.result.err;
    // The GPUs were prepared first.
    EXPECT_TRUE(contains(run.result.out, "GPU 1 enabled peer access to GPU 0\n"));
    EXPECT_FALSE(contains(run.result.out, "Starting time stepping loop..."));
}

TEST_P(WriterFailure, GenoutThatCannotBeWrittenEndsWithStatusOne)
{
    // The device is a Linux feature, so the test is skipped where it is absent.
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Opening the link succeeds, but data sent to it fails with "no space left", so the error
    // arises after set-up and not during it.
    const CaseRun run = run_case(error_case(*GetParam()), {devices(2)}, [](const RunDirectory& dir) {
        ASSERT_EQ(symlink("/dev/full", dir.file("genout.dat").c_str()), 0);
    });
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_TRUE(contains(run.result.err, "Error: genout.dat could not be written completely\n")) << run.result.err;
    // The run and its teardown went through.
    EXPECT_TRUE(contains(run.result.out, "\nDone.\n"));
}

INSTANTIATE_TEST_SUITE_P(Programs, WriterFailure, ::testing::ValuesIn(programs_under_test()));

}  // namespace
