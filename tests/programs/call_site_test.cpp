// A failed runtime call inside any shared driver step is reported as made at
// the step's call in main: "CUDA Error: <program>.cu:<line> in function
// main(), ..." with the line of that call in the driver source; a failed
// peer copy names the update phase whose exchange made it. One table of
// (failed call, the step's call in main) over the programs.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_case.h"
#include "program_params.h"

namespace {

// Where the count of a failing call starts.
enum class CountFrom {
    start,            // the n-th call of the run
    after_uploads,    // the n-th after the set-up uploads of every GPU
    after_injection,  // the n-th launch after step 0's injections (one GPU)
    after_velocity    // the n-th after the peer copies of the first velocity exchange (two GPUs)
};

struct FailedCall {
    const char* call;       // the runtime function made to fail
    int n;
    CountFrom from;
    int gpus;
    int code;               // the error it fails with
    const char* step;       // the text of the step's call in main
    const char* function;   // the function the report names
    bool loop_started;      // "Starting time stepping loop..." printed
    bool done;              // "\nDone." printed
    const char* out_has;    // a line standard output holds, or nullptr
    const char* out_lacks;  // a text standard output lacks, or nullptr
};

void PrintTo(const FailedCall& f, std::ostream* os)
{
    *os << f.call << " #" << f.n;
    if (f.from == CountFrom::after_uploads)
        *os << " after the uploads";
    else if (f.from == CountFrom::after_injection)
        *os << " after the injection";
    else if (f.from == CountFrom::after_velocity)
        *os << " after the velocity exchange";
    *os << " on " << f.gpus << (f.gpus == 1 ? " GPU" : " GPUs");
}

int call_number(const FailedCall& f, const Program& program)
{
    switch (f.from) {
    case CountFrom::after_uploads: return f.n + uploads_per_gpu(program) * f.gpus;
    // The error case's sources, and its zero point in a program with zero points.
    case CountFrom::after_injection: return f.n + (has_zero_points(program) ? 2 : 1);
    // Two copies per velocity component between two GPUs.
    case CountFrom::after_velocity: return f.n + 2 * program.dimension;
    default: return f.n;
    }
}

const char* reason_of(int code)
{
    switch (code) {
    case 1: return "invalid argument";
    case 2: return "out of memory";
    case 100: return "no CUDA-capable device is detected";
    case 101: return "invalid device ordinal";
    case 719: return "unspecified launch failure";
    default: return "?";
    }
}

using From = CountFrom;
const char* const velocity = "run_update_phase(CALL_SITE, velocity_update";
const char* const pressure = "run_update_phase(CALL_SITE, pressure_update";

const std::vector<FailedCall> failed_calls = {
    {"cudaGetDeviceCount", 1, From::start, 1, 101, "start_run(CALL_SITE", "main", false, false, nullptr,
     "Number of GPUs"},
    {"cudaStreamCreateWithPriority", 1, From::start, 1, 1, "create_gpu_streams(CALL_SITE", "main", false, false,
     nullptr, nullptr},
    // The second stream of GPU 1.
    {"cudaStreamCreateWithPriority", 7, From::start, 2, 1, "create_gpu_streams(CALL_SITE", "main", false, false,
     "GPU 0 enabled peer access to GPU 1\n", nullptr},
    {"cudaDeviceCanAccessPeer", 1, From::start, 2, 101, "enable_peer_access(CALL_SITE", "main", false, false,
     nullptr, "enabled peer access"},
    // A pair whose enabling failed is not reported as enabled.
    {"cudaDeviceEnablePeerAccess", 1, From::start, 2, 101, "enable_peer_access(CALL_SITE", "main", false, false,
     nullptr, "enabled peer access"},
    {"cudaDeviceEnablePeerAccess", 2, From::start, 2, 101, "enable_peer_access(CALL_SITE", "main", false, false,
     "GPU 0 enabled peer access to GPU 1\n", "GPU 1 enabled peer access to GPU 0"},
    // Nor is a pair whose access to the peer's pool was not granted: the
    // grants of GPU 0 to GPU 1's pool, then of GPU 1 to GPU 0's.
    {"cudaDeviceGetDefaultMemPool", 1, From::start, 2, 101, "enable_peer_access(CALL_SITE", "main", false, false,
     nullptr, "enabled peer access"},
    {"cudaMemPoolSetAccess", 1, From::start, 2, 101, "enable_peer_access(CALL_SITE", "main", false, false, nullptr,
     "enabled peer access"},
    {"cudaMemPoolSetAccess", 2, From::start, 2, 101, "enable_peer_access(CALL_SITE", "main", false, false,
     "GPU 0 enabled peer access to GPU 1\n", "GPU 1 enabled peer access to GPU 0"},
    {"cudaMallocAsync", 1, From::start, 1, 2, "allocate_async(CALL_SITE", "main", false, false, nullptr, nullptr},
    {"cudaMemsetAsync", 1, From::start, 1, 1, "zero_async(CALL_SITE", "main", false, false, nullptr, nullptr},
    {"cudaMemcpyAsync", 1, From::start, 1, 1, "upload_async(CALL_SITE", "main", false, false, nullptr, nullptr},
    // Every upload names its own line: the second is K.
    {"cudaMemcpyAsync", 2, From::start, 2, 1, "upload_async(CALL_SITE, stream, K_d[i]", "main", false, false,
     nullptr, nullptr},
    // The first two make GPUs 0 and 1 current for their set-up.
    {"cudaSetDevice", 3, From::start, 2, 101, "wait_for_streams(CALL_SITE", "main", false, false, nullptr, nullptr},
    {"cudaStreamSynchronize", 1, From::start, 1, 1, "wait_for_streams(CALL_SITE", "main", false, false, nullptr,
     nullptr},
    // The float writer makes two unchecked pinned allocations of its own first.
    {"cudaMallocHost", 3, From::start, 1, 2, "start_float_writer(CALL_SITE", "main", true, false, nullptr, nullptr},
    {"cudaMallocHost", 4, From::start, 1, 2, "build_output_records_", "main", true, false, nullptr, nullptr},
    {"cudaMalloc", 1, From::start, 1, 2, "build_output_records_", "main", true, false, nullptr, nullptr},
    {"cudaMemcpy", 1, From::start, 1, 1, "build_output_records_", "main", true, false, nullptr, nullptr},
    // After the set-up, the output records and the set-up wait: step 0's injection.
    {"cudaSetDevice", 4, From::start, 1, 101, "inject_pressure_", "main", true, false, nullptr, nullptr},
    // After step 0's injections: fd_u, fd_p, the gather, the time advance.
    {"cudaLaunchKernel", 1, From::after_injection, 1, 719, velocity, "main", true, false, nullptr, nullptr},
    {"cudaLaunchKernel", 2, From::after_injection, 1, 719, pressure, "main", true, false, nullptr, nullptr},
    {"cudaLaunchKernel", 3, From::after_injection, 1, 719, "run_output_step_", "main", true, false, nullptr,
     nullptr},
    {"cudaLaunchKernel", 4, From::after_injection, 1, 719, "advance_time_levels(CALL_SITE", "main", true, false,
     nullptr, nullptr},
    // Two set-up waits, then the wait that ends the velocity update.
    {"cudaStreamSynchronize", 3, From::start, 1, 1, velocity, "main", true, false, nullptr, nullptr},
    {"cudaMemcpyPeerAsync", 2, From::start, 2, 1, velocity, "exchange_halos_async", true, false, nullptr, nullptr},
    {"cudaMemcpyPeerAsync", 1, From::after_velocity, 2, 1, pressure, "exchange_halos_async", true, false, nullptr,
     nullptr},
    {"cudaMemcpyAsync", 1, From::after_uploads, 1, 1, "run_output_step_", "main", true, false, nullptr, nullptr},
    {"cudaDeviceSynchronize", 1, From::start, 1, 1, "synchronize_gpus(CALL_SITE", "main", true, false, nullptr,
     nullptr},
    {"cudaFree", 1, From::start, 1, 1, "free_arrays(CALL_SITE", "main", true, true, nullptr, nullptr},
    {"cudaStreamDestroy", 1, From::start, 1, 1, "destroy_gpu_streams(CALL_SITE", "main", true, true, nullptr,
     nullptr},
};

using CallSite = ::testing::TestWithParam<OnProgram<FailedCall>>;

TEST_P(CallSite, ReportNamesTheStepsCallInMain)
{
    const Program& program = *GetParam().program;
    const FailedCall f = GetParam().row;
    ASSERT_GT(source_line_of(program.driver_source, f.step), 0) << f.step;
    const std::string fault = std::string(f.call) + ":" + std::to_string(call_number(f, program)) + ":" +
                              std::to_string(f.code);
    const CaseRun run = run_case(error_case(program), {devices(f.gpus), "CPU_RUNTIME_FAIL=" + fault});
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_EQ(run.result.err, check_cuda_report(program, f.step, f.function, f.code, reason_of(f.code)));
    EXPECT_EQ(contains(run.result.out, "Starting time stepping loop..."), f.loop_started) << run.result.out;
    EXPECT_EQ(contains(run.result.out, "\nDone.\n"), f.done) << run.result.out;
    if (f.out_has) {
        EXPECT_TRUE(contains(run.result.out, f.out_has)) << run.result.out;
    }
    if (f.out_lacks) {
        EXPECT_FALSE(contains(run.result.out, f.out_lacks)) << run.result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, CallSite, ::testing::ValuesIn(on_programs(programs_under_test(), failed_calls)));

using NoDevice = ::testing::TestWithParam<const Program*>;

TEST_P(NoDevice, EndsAtTheCountQuery)
{
    const CaseRun run = run_case(error_case(*GetParam()), {devices(0)});
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_EQ(run.result.err, check_cuda_report(*GetParam(), "start_run(CALL_SITE", "main", 100, reason_of(100)));
    EXPECT_FALSE(contains(run.result.out, "Number of GPUs"));
}

INSTANTIATE_TEST_SUITE_P(Programs, NoDevice, ::testing::ValuesIn(programs_under_test()));

}  // namespace
