// The CUDA error check: silent success, the two texts and the failure status.
#include "check_cuda.h"

#include <cpu_runtime_testing.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::string report(const char* file, int line, const char* function, cudaError_t code)
{
    return std::string("CUDA Error: ") + file + ":" + std::to_string(line) + " in function " + function +
           "(), code: " + std::to_string(static_cast<int>(code)) + ", reason: " + cudaGetErrorString(code) + "\n";
}

TEST(CheckCuda, SuccessReturnsAndPrintsNothing)
{
    CaptureStderr();
    // The code is handed back on success, so a checked call can still be used as an expression.
    EXPECT_EQ(__check_cuda(cudaSuccess, "tavorin_2d_exponential_attenuation_gpu.cu", 10, "main"), cudaSuccess);
    EXPECT_EQ(CHECK_CUDA(cudaGetLastError()), cudaSuccess);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(CheckCudaDeathTest, FailureIsReportedOnOneLineAndEndsWithStatusOne)
{
    // This style runs the child as a fresh start of the test binary instead of a bare fork, which
    // matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<cudaError_t> codes = {cudaErrorInvalidValue, cudaErrorMemoryAllocation, cudaErrorInvalidDevice,
                                            cudaErrorLaunchFailure, cudaErrorUnknown};
    for (cudaError_t code : codes) {
        SCOPED_TRACE(static_cast<int>(code));
        // The Matcher built from a string demands equality with the child's whole error output. A
        // bare string would be taken as a regular expression, in which the dots and parentheses
        // have a meaning of their own.
        EXPECT_EXIT(__check_cuda(code, "tavorin_3d_exp_attenuation_multi_gpu.cu", 321, "main"),
                    ::testing::ExitedWithCode(1),
                    ::testing::Matcher<const std::string&>(
                        report("tavorin_3d_exp_attenuation_multi_gpu.cu", 321, "main", code)));
    }
}

// Runs only in the child of the death test, so the changed environment does not reach other tests.
// The variable is set before the reset so that the reset runtime finds it.
void fail_the_first_set_device()
{
    setenv("CPU_RUNTIME_FAIL", "cudaSetDevice:1", 1);
    cpu_runtime_reset();
}

// Shaped like a driver's first call: make GPU 0 current, checked; the check
// sits on the line after the constant.
constexpr int set_device_line = __LINE__ + 1;
void select_first_gpu() { fail_the_first_set_device(); CHECK_CUDA(cudaSetDevice(0)); fprintf(stderr, "went on\n"); }

TEST(CheckCudaDeathTest, FailedSetDeviceNamesItsCallSite)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Equality also proves that the check did not return: otherwise "went on" would follow the
    // report. The line number holds only while the function stays directly below the constant.
    EXPECT_EXIT(select_first_gpu(), ::testing::ExitedWithCode(1),
                ::testing::Matcher<const std::string&>(
                    report(__FILE__, set_device_line, "select_first_gpu", cudaErrorInvalidDevice)));
}

} // namespace
