// The shared driver steps where a program run cannot reach them: no usable
// GPU, the 3D limits and table checks, and a writer thread that cannot start.
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "check_cuda.h"
#include "float_writer.h"
#include "program_run.h"
#include "run_limits.h"
#include "table_checks.h"
#include "writer_start.h"

namespace {

// Calls the driver's helper functions directly with input that a program run on emulated GPUs
// would not deliver. The limit and table checks return 1 and write one error to stderr on refusal,
// so these tests capture stderr around the call and compare both. The last test replaces
// pthread_create for the whole executable and lets a flag decide whether it fails; that flag must
// be set just around the call under test. A GPU count of 0 passes through select_gpu_count
// unchanged and is refused later by check_run_limits_3d.
TEST(RunLimits, GpuCountIsCappedAtEight)
{
    EXPECT_EQ(select_gpu_count(1), 1);
    EXPECT_EQ(select_gpu_count(8), 8);
    EXPECT_EQ(select_gpu_count(9), 8);
    EXPECT_EQ(select_gpu_count(16), 8);
    EXPECT_EQ(select_gpu_count(0), 0);
}

// One call of check_run_limits_3d and the start of the error it should give. A refused row should
// break no limit that is checked earlier, or a different message comes first.
struct Limit3d {
    int ngpu, nX, nY, nZ, modT, ndmap, ncoords, nTic, ncoordsout, ncoordszero;
    const char* message;  // nullptr: accepted
};

void PrintTo(const Limit3d& l, std::ostream* os)
{
    *os << "ngpu=" << l.ngpu << " " << l.nX << "x" << l.nY << "x" << l.nZ << " modT=" << l.modT
        << " ndmap=" << l.ndmap << " ncoords=" << l.ncoords << " nTic=" << l.nTic << " ncoordsout=" << l.ncoordsout
        << " ncoordszero=" << l.ncoordszero;
}

class RunLimits3d : public ::testing::TestWithParam<Limit3d> {};

TEST_P(RunLimits3d, FirstBrokenLimitIsReported)
{
    const Limit3d l = GetParam();
    ::testing::internal::CaptureStderr();
    const int refused = check_run_limits_3d(l.ngpu, l.nX, l.nY, l.nZ, l.modT, l.ndmap, l.ncoords, l.nTic,
                                            l.ncoordsout, l.ncoordszero);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (l.message == nullptr) {
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(refused, 1);
        // rfind with position 0 matches only at the start, so the rest of the message may change
        // without touching the table.
        EXPECT_EQ(err.rfind(l.message, 0), 0u) << err;
    }
}

// Products are chosen around the largest int, 2147483647. 1024 * 1024 * 2048 is 2147483648, one
// too many. For two GPUs and nX = 32, a domain has 16 + 8 = 24 planes, and 2 * 24 * 8000 * 6000 =
// 2304000000 is too large although the whole grid of 1536000000 points fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunLimits3d,
    ::testing::Values(Limit3d{1, 64, 32, 32, 1, 1, 10, 10, 10, 0, nullptr},
                      Limit3d{8, 128, 32, 32, 1, 1, 0, 0, 0, 0, nullptr},
                      Limit3d{0, 64, 32, 32, 1, 1, 10, 10, 10, 0, "Error: no usable GPU"},
                      Limit3d{-1, 64, 32, 32, 1, 1, 10, 10, 10, 0, "Error: no usable GPU"},
                      Limit3d{1, 64, 32, 0, 1, 1, 10, 10, 10, 0, "Error: nZ = 0 must be at least 1"},
                      Limit3d{1, 64, 32, 32, 1, 1, 10, 10, 10, -1, "Error: ncoordszero = -1 must not be negative"},
                      // The grid fits, its rows do not.
                      Limit3d{1, 60000, 60000, 1, 1, 1, 0, 0, 0, 0, "Error: nX * nY (3600000000)"},
                      Limit3d{1, 1024, 1024, 2048, 1, 1, 0, 0, 0, 0, "Error: nX * nY * nZ (2147483648)"},
                      // The grid fits, two levels of a GPU domain of 24 planes do not.
                      Limit3d{2, 32, 8000, 6000, 1, 1, 0, 0, 0, 0, "Error: two time levels of a field on one GPU (2304000000)"},
                      Limit3d{1, 64, 32, 32, 1, 1, 800000000, 1, 0, 0, "Error: 3 * ncoords (2400000000)"},
                      Limit3d{1, 64, 32, 32, 1, 1, 0, 0, 600000000, 0, "Error: 4 * ncoordsout (2400000000)"}));

TEST(TableChecks, ThreeDimensionalPointsAndSets)
{
    std::vector<int> dcmap(4 * 3 * 2, 1);
    // The map is stored [x][y][z] with z fastest, so point (2, 1, 1) of a 4 x 3 x 2 grid is at (2
    // * 3 + 1) * 2 + 1 = 15.
    dcmap[(2 * 3 + 1) * 2 + 1] = 5;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check_dcmap_values_3d(dcmap.data(), 4, 3, 2, 2), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: dcmap.dat value 5 at point (2, 1, 1) is outside [0, 2)\n");
    // The same map passes once there are 6 sets, because 5 is then the highest valid index.
    EXPECT_EQ(check_dcmap_values_3d(dcmap.data(), 4, 3, 2, 6), 0);

    // Three rows of (x, y, z): the second has x = -9 and the third z = 4, which is one past the
    // end for nZ = 4. Checking two rows leaves the third out.
    const std::vector<int> rows = {5, 1, 1, -9, 2, 3, 7, 1, 4};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check_point_rows_3d("icczero.dat", rows.data(), 3, 3, 4), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: icczero.dat row 2 has z = 4 outside [0, 4)\n");
    EXPECT_EQ(check_point_rows_3d("icczero.dat", rows.data(), 2, 3, 4), 0);  // x is never checked
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer intercepts pthread_create itself, so the replacement below is left out under it.
// GCC announces it with this macro, Clang through __has_feature.
#define THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define THREAD_SANITIZER 1
#endif
#endif

#ifndef THREAD_SANITIZER
// Thread creation that fails on request, in place of the C library's: the
// only way to see the writer start without its thread.
static bool refuse_threads = false;

// Name, signature and C linkage must match the library's function, so that calls from the linked
// code resolve to this definition first.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    using create_function = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT looks past this executable for the next definition; calling pthread_create by name
    // here would recurse without end.
    static create_function real = reinterpret_cast<create_function>(dlsym(RTLD_NEXT, "pthread_create"));
    // pthread functions return the error code itself and do not report it through errno.
    if (refuse_threads)
        return EAGAIN;
    return real(thread, attributes, start, argument);
}

namespace {

TEST(WriterStart, ThreadThatCannotStartIsAnErrorNotAHang)
{
    RunDirectory dir;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // Files the call opens by relative name then land in the temporary directory, not where the
    // tests were started.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    FloatWriterContext writer;
    pthread_t thread;
    float* staging_frame = nullptr;
    refuse_threads = true;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int status = start_float_writer(CALL_SITE, &writer, &thread, 4, &staging_frame);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Reset before the first assertion after the call: a failing ASSERT leaves the test at once
    // and would keep threads refused for later tests.
    refuse_threads = false;
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.rfind("Error: could not start the float writer thread: ", 0), 0u) << err;
    // The loop label must not appear, as the caller is not to enter the time loop without a
    // writer.
    EXPECT_EQ(out.find("Starting time stepping loop..."), std::string::npos);
}

}  // namespace
#endif
