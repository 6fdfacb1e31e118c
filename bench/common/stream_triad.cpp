// Measures the STREAM triad bandwidth with one slice of the arrays per
// hardware thread.
#include "stream_triad.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs body(begin, end) on one slice of [0, count) per thread and returns
// the wall seconds until every slice is done.
template <typename Body>
double run_sliced(size_t count, unsigned threads, const Body& body)
{
    const size_t slice = (count + threads - 1) / threads;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        const size_t begin = std::min(count, t * slice);
        const size_t end = std::min(count, begin + slice);
        workers.emplace_back([&body, begin, end] { body(begin, end); });
    }
    for (std::thread& worker : workers)
        worker.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

double measure_stream_triad_gbs(void)
{
    // 3 x 128 MiB: far beyond the last-level cache of any current machine.
    constexpr size_t count = size_t{32} << 20;
    constexpr int runs = 10;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // Not value-initialised: each thread touches its own slice first, so that
    // page faults fall outside the timed runs and pages lie near their users.
    std::unique_ptr<float[]> a(new float[count]);
    std::unique_ptr<float[]> b(new float[count]);
    std::unique_ptr<float[]> c(new float[count]);
    run_sliced(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            a[i] = 0.0f;
            b[i] = 1.0f;
            c[i] = 2.0f;
        }
    });
    const float scalar = 3.0f;
    double best_seconds = 0.0;
    for (int run = 0; run < runs; ++run) {
        float* const out = a.get();
        const float* const left = b.get();
        const float* const right = c.get();
        const double seconds = run_sliced(count, threads, [=](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                out[i] = left[i] + scalar * right[i];
        });
        if (run == 0 || seconds < best_seconds)
            best_seconds = seconds;
    }
    return 3.0 * sizeof(float) * static_cast<double>(count) / best_seconds / 1e9;
}
