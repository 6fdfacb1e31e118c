// Measures memory bandwidth with a copy split over all hardware threads.
#include "memory_bandwidth.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

// Each run starts new threads that copy disjoint chunks, joins them and keeps the shortest wall
// time, so creating and joining the threads counts in the result.
double measure_memory_bandwidth_gbs(void)
{
    constexpr size_t bytes = size_t{256} << 20;
    constexpr int runs = 5;
    // Filled first, so that page faults fall outside the timed copies.
    std::vector<char> source(bytes, 1);
    std::vector<char> destination(bytes, 0);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // Rounded up so that the chunks cover the whole buffer: 3 threads get 89478486 bytes each, and
    // the min below cuts the last to 89478484.
    const size_t chunk = (bytes + threads - 1) / threads;
    double best_seconds = 0.0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            const size_t begin = std::min(bytes, t * chunk);
            const size_t end = std::min(bytes, begin + chunk);
            workers.emplace_back(
                [&, begin, end] { std::memcpy(destination.data() + begin, source.data() + begin, end - begin); });
        }
        for (std::thread& worker : workers)
            worker.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < best_seconds)
            best_seconds = seconds;
    }
    // Twice the size, as a copy reads and writes: 0.537e9 bytes moved in 0.05 s give 10.7 GB/s.
    return 2.0 * static_cast<double>(bytes) / best_seconds / 1e9;
}
