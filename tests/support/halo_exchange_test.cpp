// Halo exchange on emulated GPUs: ghost planes after the copies, copy order,
// the sender's stream, and the reaction to a refused copy. Built twice, against
// the checked form (HALO_CHECKED 1: the place of the call given) and the
// unchecked one.
#include "halo_exchange.h"
#include "program_run.h"

#include <cpu_kernel_launch.h>
#include <cpu_runtime_testing.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int halo = 8;

// A field spread over ngpu emulated GPUs: GPU k owns owned[k] x planes and
// carries halo ghost planes at each side that has a neighbour.
struct SplitField {
    int ngpu = 0;
    int plane = 0; // floats per x plane
    std::vector<int> owned_start, domain_start, local_nx;
    std::vector<float*> device;
    std::vector<cudaStream_t> streams;
    std::vector<std::vector<uint32_t>> initial; // per GPU, both levels
};

// Asynchronous streams (the stream test holds one of them), the given device
// count and at most one refused call.
void configure_runtime(int devices, const char* fail)
{
    unsetenv("CPU_RUNTIME_SYNC");
    setenv("CPU_RUNTIME_DEVICES", std::to_string(devices).c_str(), 1);
    if (fail != nullptr)
        setenv("CPU_RUNTIME_FAIL", fail, 1);
    else
        unsetenv("CPU_RUNTIME_FAIL");
    cpu_runtime_reset();
}

// Distinct bit patterns for every (GPU, level, plane, point), NaN payloads included.
uint32_t pattern(int k, int level, int j, int plane, int i)
{
    const uint32_t base = (k % 2 == 0) ? 0x3F000000u : 0x7F800000u;
    return base + (static_cast<uint32_t>(k) << 18) + (static_cast<uint32_t>(level) << 17) +
           static_cast<uint32_t>(j * plane + i) + 1;
}

SplitField make_field(const std::vector<int>& owned, int plane)
{
    SplitField f;
    f.ngpu = static_cast<int>(owned.size());
    f.plane = plane;
    int start = 0;
    for (int k = 0; k < f.ngpu; ++k) {
        const int left = k > 0 ? halo : 0;
        const int right = k < f.ngpu - 1 ? halo : 0;
        f.owned_start.push_back(start);
        f.domain_start.push_back(start - left);
        f.local_nx.push_back(owned[k] + left + right);
        start += owned[k];
    }
    for (int k = 0; k < f.ngpu; ++k) {
        const int L = f.local_nx[k];
        std::vector<uint32_t> words(2 * L * plane);
        for (int level = 0; level < 2; ++level)
            for (int j = 0; j < L; ++j)
                for (int i = 0; i < plane; ++i)
                    words[(level * L + j) * plane + i] = pattern(k, level, j, plane, i);
        EXPECT_EQ(cudaSetDevice(k), cudaSuccess);
        float* device = nullptr;
        EXPECT_EQ(cudaMalloc(&device, words.size() * 4), cudaSuccess);
        EXPECT_EQ(cudaMemcpy(device, words.data(), words.size() * 4, cudaMemcpyHostToDevice), cudaSuccess);
        cudaStream_t stream = nullptr;
        EXPECT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, -1), cudaSuccess);
        f.device.push_back(device);
        f.streams.push_back(stream);
        f.initial.push_back(std::move(words));
    }
    return f;
}

std::vector<uint32_t> read_back(const SplitField& f, int k)
{
    std::vector<uint32_t> words(f.initial[k].size());
    cudaSetDevice(k);
    EXPECT_EQ(cudaMemcpy(words.data(), f.device[k], words.size() * 4, cudaMemcpyDeviceToHost), cudaSuccess);
    return words;
}

void synchronize_all(const SplitField& f)
{
    for (int k = 0; k < f.ngpu; ++k)
        EXPECT_EQ(cudaStreamSynchronize(f.streams[k]), cudaSuccess);
}

// The line the checked form is called from.
constexpr int exchange_line = 1234;

void exchange(SplitField& f, int nY, int nZ)
{
#if HALO_CHECKED
    if (nZ == 0)
        exchange_halos_async("driver.cu", exchange_line, f.device.data(), f.local_nx.data(), f.streams.data(),
                             f.ngpu, nY, halo);
    else
        exchange_halos_async("driver.cu", exchange_line, f.device.data(), f.local_nx.data(), f.streams.data(),
                             f.ngpu, nY, nZ, halo);
#else
    if (nZ == 0)
        exchange_halos_async(f.device.data(), f.local_nx.data(), f.streams.data(), f.ngpu, nY, halo);
    else
        exchange_halos_async(f.device.data(), f.local_nx.data(), f.streams.data(), f.ngpu, nY, nZ, halo);
#endif
}

// Whether GPU k's level-1 ghost planes on one side hold the neighbour's level-1
// planes of the same global x, bit for bit (1), still their own start values
// (0), or anything else (-1).
int ghost_state(const SplitField& f, const std::vector<std::vector<uint32_t>>& now, int k, bool right_side)
{
    const int n = right_side ? k + 1 : k - 1;
    const int first_local = right_side ? f.local_nx[k] - halo : 0;
    bool refreshed = true, kept = true;
    for (int j = first_local; j < first_local + halo; ++j) {
        const int x = f.domain_start[k] + j;
        const int jn = x - f.domain_start[n];
        for (int i = 0; i < f.plane; ++i) {
            const uint32_t value = now[k][(f.local_nx[k] + j) * f.plane + i];
            refreshed = refreshed && value == f.initial[n][(f.local_nx[n] + jn) * f.plane + i];
            kept = kept && value == f.initial[k][(f.local_nx[k] + j) * f.plane + i];
        }
    }
    return refreshed ? 1 : (kept ? 0 : -1);
}

// Every word outside the ghost planes of level 1 is unchanged: level 0 whole,
// and the own planes of level 1.
void expect_outside_ghosts_unchanged(const SplitField& f, const std::vector<std::vector<uint32_t>>& now)
{
    for (int k = 0; k < f.ngpu; ++k) {
        const int L = f.local_nx[k];
        const int own_first = k > 0 ? halo : 0;
        const int own_end = k < f.ngpu - 1 ? L - halo : L;
        for (int level = 0; level < 2; ++level)
            for (int j = 0; j < L; ++j) {
                if (level == 1 && (j < own_first || j >= own_end))
                    continue;
                for (int i = 0; i < f.plane; ++i) {
                    const size_t at = (level * L + j) * f.plane + i;
                    ASSERT_EQ(now[k][at], f.initial[k][at]) << "GPU " << k << " level " << level << " plane " << j;
                }
            }
    }
}

// The copies of an exchange in the order they must be enqueued: per GPU k in
// ascending order, first to the left neighbour, then to the right one.
std::vector<std::pair<int, int>> copy_order(int ngpu)
{
    std::vector<std::pair<int, int>> order;
    for (int k = 0; k < ngpu; ++k) {
        if (k > 0)
            order.push_back({k, k - 1});
        if (k < ngpu - 1)
            order.push_back({k, k + 1});
    }
    return order;
}

// Ghost state of the destination of every copy, in copy order.
std::string refreshed_copies(const SplitField& f)
{
    std::vector<std::vector<uint32_t>> now;
    for (int k = 0; k < f.ngpu; ++k)
        now.push_back(read_back(f, k));
    std::string states;
    for (const auto& [source, destination] : copy_order(f.ngpu))
        states += std::to_string(ghost_state(f, now, destination, source > destination));
    return states;
}

struct ExchangeCase {
    const char* name;
    std::vector<int> owned;
    int nY, nZ; // nZ 0: the 2D form
};

class HaloExchangeTest : public ::testing::Test {
protected:
    void TearDown() override { configure_runtime(1, nullptr); }
};

TEST_F(HaloExchangeTest, GhostPlanesEqualTheNeighboursPlanesBitForBit)
{
    const std::vector<ExchangeCase> cases = {
        {"2D, 2 GPUs of nX = 100", {50, 50}, 3, 0},
        {"2D, 3 GPUs of unequal domains", {16, 21, 17}, 2, 0},
        {"3D, 2 GPUs of unequal domains", {17, 16}, 2, 3},
        {"3D, 3 GPUs of unequal domains", {18, 16, 23}, 3, 2},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        configure_runtime(static_cast<int>(c.owned.size()), nullptr);
        SplitField f = make_field(c.owned, c.nZ == 0 ? c.nY : c.nY * c.nZ);
        exchange(f, c.nY, c.nZ);
        synchronize_all(f);
        std::vector<std::vector<uint32_t>> now;
        for (int k = 0; k < f.ngpu; ++k)
            now.push_back(read_back(f, k));
        for (int k = 0; k < f.ngpu; ++k) {
            if (k > 0) {
                EXPECT_EQ(ghost_state(f, now, k, false), 1) << "left ghosts of GPU " << k;
            }
            if (k < f.ngpu - 1) {
                EXPECT_EQ(ghost_state(f, now, k, true), 1) << "right ghosts of GPU " << k;
            }
        }
        expect_outside_ghosts_unchanged(f, now);
    }
}

TEST_F(HaloExchangeTest, OneGpuExchangesNothing)
{
    // The first peer copy would be refused, so any copy would show (and, in
    // the checked form, end the test).
    configure_runtime(1, "cudaMemcpyPeerAsync:1");
    SplitField f = make_field({20}, 4);
    exchange(f, 4, 0);
    exchange(f, 2, 2);
    synchronize_all(f);
    EXPECT_EQ(read_back(f, 0), f.initial[0]);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(HaloExchangeTest, EachCopyGoesOnTheSendersStreamAndChangesNoDevice)
{
    configure_runtime(2, nullptr);
    SplitField f = make_field({16, 16}, 2);
    // Hold GPU 0's stream, so that only GPU 1's copy can run.
    std::mutex mutex;
    std::condition_variable released_cond;
    bool released = false;
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    ASSERT_EQ(cpu_runtime_launch(dim3(1), dim3(1), f.streams[0],
                                 [&] {
                                     std::unique_lock<std::mutex> lock(mutex);
                                     released_cond.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
                                 }),
              cudaSuccess);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    exchange(f, 2, 0);
    int current = -1;
    EXPECT_EQ(cudaGetDevice(&current), cudaSuccess);
    EXPECT_EQ(current, 1);

    ASSERT_EQ(cudaStreamSynchronize(f.streams[1]), cudaSuccess);
    EXPECT_EQ(refreshed_copies(f), "01"); // 1 -> 0 done, 0 -> 1 still queued behind the held stream
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    released_cond.notify_all();
    ASSERT_EQ(cudaStreamSynchronize(f.streams[0]), cudaSuccess);
    EXPECT_EQ(refreshed_copies(f), "11");
}

#if HALO_CHECKED

// Set up in the dying process and reported from its exit path: which ghost
// regions the exchange refreshed before the refused copy ended it.
SplitField* dying_field = nullptr;

void report_refreshed_copies()
{
    synchronize_all(*dying_field);
    fprintf(stderr, "refreshed copies: %s\n", refreshed_copies(*dying_field).c_str());
}

void exchange_with_refused_third_copy(int nZ)
{
    configure_runtime(3, "cudaMemcpyPeerAsync:3:101");
    dying_field = new SplitField(make_field({16, 16, 16}, nZ == 0 ? 3 : 6));
    atexit(report_refreshed_copies);
    exchange(*dying_field, 3, nZ == 0 ? 0 : 2);
}

TEST_F(HaloExchangeTest, RefusedCopyEndsTheRunBeforeAnyLaterCopy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string reason = cudaGetErrorString(cudaErrorInvalidDevice);
    // The first two copies (0 -> 1, 1 -> 0) went out, the third (1 -> 2) was
    // refused and the last (2 -> 1) never enqueued. The report names the
    // place the exchange was called from.
    const std::string expected = "^CUDA Error: driver\\.cu:" + std::to_string(exchange_line) +
                                 " in function exchange_halos_async\\(\\), "
                                 "code: 101, reason: " +
                                 reason + "\nrefreshed copies: 1100\n$";
    EXPECT_EXIT(exchange_with_refused_third_copy(0), ::testing::ExitedWithCode(1), expected);
    EXPECT_EXIT(exchange_with_refused_third_copy(2), ::testing::ExitedWithCode(1), expected);
}

#else

TEST_F(HaloExchangeTest, RefusedCopyIsIgnoredAndRevealsTheCopyOrder)
{
    // Refusing the n-th peer copy leaves exactly the destination of the n-th
    // copy of the expected order stale.
    for (int refused = 1; refused <= 4; ++refused) {
        SCOPED_TRACE(refused);
        const std::string fail = "cudaMemcpyPeerAsync:" + std::to_string(refused);
        configure_runtime(3, fail.c_str());
        SplitField f = make_field({16, 18, 17}, 2);
        exchange(f, 2, 0);
        synchronize_all(f);
        std::string expected = "1111";
        expected[refused - 1] = '0';
        EXPECT_EQ(refreshed_copies(f), expected);
        cudaGetLastError();
    }
}

#endif

} // namespace
