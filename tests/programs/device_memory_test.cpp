// Every program releases every device array it allocated: with
// CPU_RUNTIME_REPORT=1 the CPU runtime reports each GPU's memory in use at
// exit, which must be 0 bytes. Pinned memory is left aside: the output
// records are kept until exit by design.
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "error_case.h"
#include "program_params.h"

namespace {

struct MemoryRun {
    int gpus;
    bool unwritable_genout;  // genout.dat is /dev/full: the teardown still runs
};

void PrintTo(const MemoryRun& r, std::ostream* os)
{
    *os << r.gpus << (r.gpus == 1 ? " GPU" : " GPUs") << (r.unwritable_genout ? ", genout.dat unwritable" : "");
}

struct DeviceUse {
    int device;
    size_t current, peak;
};

// The "cpu_runtime: device %d: current %zu bytes, peak %zu bytes" lines.
std::vector<DeviceUse> device_report(const std::string& err)
{
    std::vector<DeviceUse> report;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        DeviceUse use{};
        if (sscanf(line.c_str(), "cpu_runtime: device %d: current %zu bytes, peak %zu bytes", &use.device,
                   &use.current, &use.peak) == 3)
            report.push_back(use);
    }
    return report;
}

using DeviceMemory = ::testing::TestWithParam<OnProgram<MemoryRun>>;

TEST_P(DeviceMemory, EveryGpuEndsWithNothingInUse)
{
    const MemoryRun r = GetParam().row;
    if (r.unwritable_genout && !file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Output points on every GPU of three, so that every GPU has output arrays.
    Case c = error_case(*GetParam().program);
    add_receiver(c, {10, c.nY / 2, 10});
    add_receiver(c, {40, c.nY / 2, 10});
    const CaseRun run = run_case(c, {devices(r.gpus), "CPU_RUNTIME_REPORT=1"}, [&](const RunDirectory& dir) {
        if (r.unwritable_genout) {
            ASSERT_EQ(symlink("/dev/full", dir.file("genout.dat").c_str()), 0);
        }
    });
    EXPECT_EQ(run.result.exit_status, r.unwritable_genout ? 1 : 0) << run.result.err;
    EXPECT_TRUE(contains(run.result.out, "\nDone.\n"));
    const std::vector<DeviceUse> report = device_report(run.result.err);
    ASSERT_EQ(report.size(), static_cast<size_t>(r.gpus)) << run.result.err;
    for (const DeviceUse& use : report) {
        EXPECT_GT(use.peak, 0u) << "device " << use.device;
        EXPECT_EQ(use.current, 0u) << "device " << use.device << " still holds " << use.current << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, DeviceMemory,
                         ::testing::ValuesIn(on_programs(programs_under_test(),
                                                         std::vector<MemoryRun>{{1, false}, {3, false}, {2, true}})));

}  // namespace
