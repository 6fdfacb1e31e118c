// Runs in which some device or pinned arrays have no values: no sources, no
// source samples, no output points, output points on no GPU or not on every
// GPU, and the zero points of the low-memory programs. Such an array is
// never allocated (some CUDA versions leave the pointer unset for a 0-byte
// allocation, and the release of an unset pointer fails), and no copy or fill
// of 0 bytes is issued. Every run ends with status 0 and the right genout.dat,
// holds no device memory at exit and no pinned memory but the output records,
// which are kept until exit.
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"
#include "runtime_trace.h"

namespace {

// 60 planes: output ranges [0, 20), [20, 40) and [40, 60) on three GPUs. A
// pulse on GPU 1 and a receiver in each range, in x order, so that a frame
// holds them in outc order on any GPU count.
const int source_x = 30;
const std::vector<int> receiver_x = {14, 33, 46};
const int steps = 6;

Case full_case(const Program& program)
{
    const Grid grid = program.dimension == 2 ? Grid{60, 24, 1} : Grid{60, 20, 20};
    Case c = varied_case(program, grid, steps);
    add_source(c, {source_x, grid.nY / 2, 9}, gaussian_pulse(steps, 1.5f, 1.5f, 1.0e5f));
    for (int x : receiver_x)
        add_receiver(c, {x, grid.nY / 2 + 1, 9});
    return c;
}

// What genout.dat must hold, given the full case's genout.dat on one GPU.
enum class Expected {
    full,              // that file
    without_receiver_1, // that file without the column of the receiver at x = 33
    zeros,             // steps frames of ncoordsout zeros
    empty              // an existing, empty file
};

struct EmptyRow {
    std::string name;
    std::function<void(Case&)> edit;
    Expected expected;
    bool zero_points_only;
};

const std::vector<EmptyRow>& empty_rows()
{
    static const std::vector<EmptyRow> rows = {
        {"output points on every GPU, no zero points", [](Case&) {}, Expected::full, false},
        {"no output point on GPU 1",
         [](Case& c) { set_rows(c, "outc.dat", {{receiver_x[0], c.nY / 2 + 1, 9}, {receiver_x[2], c.nY / 2 + 1, 9}}); },
         Expected::without_receiver_1, false},
        {"no sources",
         [](Case& c) {
             set_rows(c, "icc.dat", {});
             c.floats.at("icmat.dat").clear();
         },
         Expected::zeros, false},
        {"no source samples",
         [](Case& c) {
             c.nTic = 0;
             c.floats.at("icmat.dat").clear();
         },
         Expected::zeros, false},
        {"no output points", [](Case& c) { set_rows(c, "outc.dat", {}); }, Expected::empty, false},
        // x = nX and y = nY: in no GPU's output range.
        {"output points on no GPU",
         [](Case& c) { set_rows(c, "outc.dat", {{c.nX, c.nY / 2, 9}, {receiver_x[0], c.nY, 9}}); }, Expected::zeros,
         false},
        {"a zero point at the source", [](Case& c) { add_zero_point(c, {source_x, c.nY / 2, 9}); }, Expected::zeros,
         true},
    };
    return rows;
}

struct EmptyRun {
    const EmptyRow* row;
    int gpus;
};

void PrintTo(const EmptyRun& r, std::ostream* os)
{
    *os << r.row->name << " on " << r.gpus << (r.gpus == 1 ? " GPU" : " GPUs");
}

std::vector<EmptyRun> empty_runs()
{
    std::vector<EmptyRun> runs;
    for (const EmptyRow& row : empty_rows())
        for (int gpus : {1, 3})
            runs.push_back({&row, gpus});
    return runs;
}

// The full case's genout.dat on one GPU, once per program.
const std::vector<float>& full_genout(const Program& program)
{
    static std::map<std::string, std::vector<float>> runs;
    const auto found = runs.find(program.name);
    if (found != runs.end())
        return found->second;
    const CaseRun run = run_case(full_case(program), {devices(1)});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    return runs[program.name] = as_floats(run.genout);
}

struct MemoryUse {
    std::vector<size_t> device_current, device_peak;
    long long pinned_current = -1;
    std::string other_lines;  // everything on standard error but the report
};

// The CPU_RUNTIME_REPORT lines of a run's standard error.
MemoryUse memory_report(const std::string& err)
{
    MemoryUse use;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        int device = 0;
        size_t current = 0, peak = 0;
        if (sscanf(line.c_str(), "cpu_runtime: device %d: current %zu bytes, peak %zu bytes", &device, &current,
                   &peak) == 3) {
            use.device_current.push_back(current);
            use.device_peak.push_back(peak);
        } else if (sscanf(line.c_str(), "cpu_runtime: pinned: current %zu bytes, peak %zu bytes", &current, &peak) ==
                   2) {
            use.pinned_current = static_cast<long long>(current);
        } else if (line.rfind("cpu_runtime: ", 0) != 0) {
            use.other_lines += line + "\n";
        }
    }
    return use;
}

// Output records of the rows of outc inside the grid: each is in one GPU's
// output range.
int records_in_grid(const Case& c)
{
    const int columns = c.program->dimension;
    const std::vector<int32_t>& rows = c.ints.at("outc.dat");
    int count = 0;
    for (size_t r = 0; r < rows.size(); r += columns)
        count += rows[r] >= 0 && rows[r] < c.nX && rows[r + 1] < c.nY && (columns == 2 || rows[r + 2] < c.nZ);
    return count;
}

using EmptyArrays = ::testing::TestWithParam<OnProgram<EmptyRun>>;

TEST_P(EmptyArrays, NoEmptyAllocationsOrCopiesAndTheRightGenout)
{
    const Program& program = *GetParam().program;
    const EmptyRun r = GetParam().row;
    Case c = full_case(program);
    r.row->edit(c);
    RunDirectory trace_dir;
    const std::string trace = trace_dir.file("trace.txt");
    const CaseRun run = run_case(c, {devices(r.gpus), "CPU_RUNTIME_REPORT=1", "CPU_RUNTIME_TRACE=" + trace});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    ASSERT_TRUE(run.genout_exists);

    const std::vector<float>& full = full_genout(program);
    const size_t n = receiver_x.size();
    ASSERT_EQ(full.size(), steps * n);
    // The pulse reaches every receiver, so the zeros below mean something.
    for (size_t k = 0; k < n; ++k)
        ASSERT_NE(full[(steps - 1) * n + k], 0.0f) << "receiver " << k;
    std::vector<float> expected;
    switch (r.row->expected) {
    case Expected::full: expected = full; break;
    case Expected::without_receiver_1:
        for (size_t v = 0; v < full.size(); ++v)
            if (v % n != 1)
                expected.push_back(full[v]);
        break;
    case Expected::zeros: expected.assign(static_cast<size_t>(steps) * ncoordsout(c), 0.0f); break;
    case Expected::empty: break;
    }
    EXPECT_EQ(as_floats(run.genout), expected);

    const MemoryUse use = memory_report(run.result.err);
    EXPECT_EQ(use.other_lines, "");
    ASSERT_EQ(use.device_current.size(), static_cast<size_t>(r.gpus)) << run.result.err;
    for (int gpu = 0; gpu < r.gpus; ++gpu) {
        EXPECT_GT(use.device_peak[gpu], 0u) << "GPU " << gpu;
        EXPECT_EQ(use.device_current[gpu], 0u) << "GPU " << gpu;
    }
    EXPECT_EQ(use.pinned_current, 4LL * (program.dimension + 1) * records_in_grid(c));

    for (const TraceRecord& record : read_runtime_trace(trace)) {
        if (record.call == "cudaMalloc" || record.call == "cudaMallocAsync" || record.call == "cudaMallocHost") {
            EXPECT_NE(record.field("size"), "0") << record.line;
            EXPECT_EQ(record.result, 0) << record.line;
        } else if (record.call == "cudaMemcpy" || record.call == "cudaMemcpyAsync" ||
                   record.call == "cudaMemsetAsync" || record.call == "cudaMemcpyPeerAsync") {
            EXPECT_NE(record.field("count"), "0") << record.line;
        } else if (record.call == "cudaFree" || record.call == "cudaFreeHost") {
            EXPECT_EQ(record.result, 0) << record.line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, EmptyArrays,
                         ::testing::ValuesIn(on_programs(programs_under_test(), empty_runs(),
                                                         [](const Program& program, const EmptyRun& r) {
                                                             return !r.row->zero_points_only ||
                                                                    has_zero_points(program);
                                                         })));

}  // namespace
