// genout.dat of every program is the same bit for bit whichever way the CPU
// runtime runs the blocks of its kernels: the generic per-thread call, the
// baseline block functions or the AVX2+FMA ones, on one GPU and on three.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <cpu_runtime_testing.h>
#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"

namespace {

// A varied medium (every map its own function of the point, two coefficient
// sets) on a grid whose extents leave partial blocks along every axis, with
// sources on both sides of the GPU boundaries of three GPUs and receivers
// along two lines, sorted by x.
Case heterogeneous_case(const Program& program)
{
    const Grid grid = program.dimension == 2 ? Grid{58, 37, 1} : Grid{54, 21, 27};
    const int nT = program.dimension == 2 ? 16 : 10;
    Case c = varied_case(program, grid, nT);
    c.nTic = nT - 2;
    const int sources[][3] = {{17, 12, 9}, {20, 24, 15}, {37, 9, 11}, {40, 27, 12}};
    int n = 0;
    for (const auto& s : sources) {
        add_source(c, {s[0], s[1] % (grid.nY - 16) + 8, s[2] % (grid.nZ - 16) + 8},
                   gaussian_pulse(c.nTic, 1.5f + 0.5f * n, 1.0f, 1000.0f + 100.0f * n));
        ++n;
    }
    if (has_zero_points(program))
        add_zero_point(c, {29, 10, 10});
    for (int x = 0; x < grid.nX; ++x) {
        add_receiver(c, {x, 9, 9});
        add_receiver(c, {x, grid.nY - 10, grid.nZ - 10});
    }
    return c;
}

struct LaunchCounts {
    unsigned long long generic = 0, baseline = 0, fma = 0;
    bool found = false;
};

// The launch line of CPU_RUNTIME_REPORT in a run's standard error.
LaunchCounts launch_counts(const std::string& err)
{
    LaunchCounts counts;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line))
        if (std::sscanf(line.c_str(), "cpu_runtime: kernel launches: generic %llu, baseline %llu, fma %llu",
                        &counts.generic, &counts.baseline, &counts.fma) == 3)
            counts.found = true;
    return counts;
}

enum class Path { generic, baseline, fma };

struct PathRun {
    int gpus;
    Path path;
};

using BlockPaths = ::testing::TestWithParam<const Program*>;

TEST_P(BlockPaths, GenoutBitIdenticalOnEveryPathAndGpuCount)
{
    const Program& program = *GetParam();
    const Case c = heterogeneous_case(program);
    const size_t per_frame = static_cast<size_t>(ncoordsout(c));
    std::string reference;
    const PathRun runs[] = {{1, Path::generic}, {1, Path::baseline}, {1, Path::fma},
                            {3, Path::generic}, {3, Path::baseline}, {3, Path::fma}};
    for (const PathRun& run : runs) {
        const char* names[] = {"generic", "baseline", "fma"};
        SCOPED_TRACE(std::to_string(run.gpus) + " GPU(s), " + names[static_cast<int>(run.path)]);
        if (run.path == Path::fma && !cpu_runtime_fma_copy_available()) {
            std::printf("this processor lacks AVX2 or FMA: the fma copy is not run\n");
            continue;
        }
        std::vector<std::string> environment = {devices(run.gpus), "CPU_RUNTIME_REPORT=1"};
        if (run.path != Path::fma)
            environment.push_back(std::string("CPU_RUNTIME_KERNELS=") + names[static_cast<int>(run.path)]);
        const CaseRun result = run_case(c, environment);
        ASSERT_EQ(result.result.exit_status, 0) << result.result.err;

        // Every launch of the run took the path asked for: every kernel of
        // the programs is registered.
        const LaunchCounts counts = launch_counts(result.result.err);
        ASSERT_TRUE(counts.found) << result.result.err;
        const unsigned long long total = counts.generic + counts.baseline + counts.fma;
        EXPECT_GT(total, 0u);
        EXPECT_EQ(run.path == Path::generic ? counts.generic : run.path == Path::baseline ? counts.baseline
                                                                                          : counts.fma,
                  total)
            << result.result.err;

        if (reference.empty()) {
            reference = result.genout;
            const std::vector<float> values = as_floats(reference);
            ASSERT_EQ(values.size(), c.nT * per_frame);
            // The waves reach most receivers off the fixed border by the last
            // frame: the comparisons below are not of zeros.
            size_t nonzero = 0;
            for (size_t k = values.size() - per_frame; k < values.size(); ++k)
                nonzero += values[k] != 0.0f;
            ASSERT_GT(nonzero, per_frame / 2);
            continue;
        }
        ASSERT_EQ(result.genout.size(), reference.size());
        if (std::memcmp(result.genout.data(), reference.data(), reference.size()) != 0) {
            const std::vector<float> a = as_floats(reference), b = as_floats(result.genout);
            for (size_t i = 0; i < a.size(); ++i)
                if (std::memcmp(&a[i], &b[i], 4) != 0) {
                    ADD_FAILURE() << "first difference at frame " << i / per_frame << ", receiver " << i % per_frame
                                  << ": " << a[i] << " vs " << b[i];
                    break;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, BlockPaths, ::testing::ValuesIn(programs_under_test()));

}  // namespace
