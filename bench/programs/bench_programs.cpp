// Seconds per time step and grid-point updates per second of the programs on
// the CPU build, beside the memory bandwidth and the STREAM triad bandwidth
// measured in the same run, and the device bytes per grid point that the CPU
// runtime reports.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "memory_bandwidth.h"
#include "program_run.h"
#include "stream_triad.h"

namespace {

// One benchmark case: a program and a writer of its input files for nT steps.
struct BenchCase {
    const char* name;
    const char* program;
    long long grid_points;
    std::function<void(const RunDirectory&, int nT)> write_inputs;
};

// Water on nX x nY planes (nZ 0: the 2D programs) or nX x nY x nZ points,
// one source in the middle, one receiver; the coefficient maps of every
// two-relaxation program (kappa 1, apml and bpml 0), no zero points.
void write_water(const RunDirectory& dir, int nX, int nY, int nZ, int nT)
{
    const size_t points = static_cast<size_t>(nX) * nY * (nZ > 0 ? nZ : 1);
    write_int_scalar(dir.file("nX.dat"), nX);
    write_int_scalar(dir.file("nY.dat"), nY);
    if (nZ > 0)
        write_int_scalar(dir.file("nZ.dat"), nZ);
    write_int_scalar(dir.file("nT.dat"), nT);
    write_int_scalar(dir.file("nTic.dat"), nT);
    write_int_scalar(dir.file("modT.dat"), 1);
    write_float_scalar(dir.file("dX.dat"), 1e-3f);
    write_float_scalar(dir.file("dY.dat"), 1e-3f);
    write_float_scalar(dir.file("dT.dat"), 1e-7f);
    write_float_scalar(dir.file("c0.dat"), 1500.0f);
    write_int_scalar(dir.file("ncoords.dat"), 1);
    write_int_scalar(dir.file("ncoordszero.dat"), 0);
    write_int_scalar(dir.file("ncoordsout.dat"), 1);
    write_int_scalar(dir.file("ndmap.dat"), 1);
    write_float_dat(dir.file("d.dat"), std::vector<float>(18, 0.0f));
    // The kernels do the same work whatever the weights: C_1 = 1 alone is
    // the plain staggered difference and keeps the run stable.
    std::vector<float> dmap(18, 0.0f);
    dmap[2] = 1.0f;
    write_float_dat(dir.file("dmap.dat"), dmap);
    write_int_dat(dir.file("dcmap.dat"), std::vector<int32_t>(points, 0));
    write_float_dat(dir.file("c.dat"), std::vector<float>(points, 1500.0f));
    write_float_dat(dir.file("rho.dat"), std::vector<float>(points, 1000.0f));
    write_float_dat(dir.file("K.dat"), std::vector<float>(points, 2.25e9f));
    write_float_dat(dir.file("beta.dat"), std::vector<float>(points, 3.5f));
    write_float_dat(dir.file("a_exp.dat"), std::vector<float>(points, 1.0f));
    for (const char* axis : {"x", "y", "z", "u", "v", "w"}) {
        write_float_dat(dir.file(std::string("kappa") + axis + ".dat"), std::vector<float>(points, 1.0f));
        for (const char* mechanism : {"1", "2"})
            for (const char* map : {"apml", "bpml"})
                write_float_dat(dir.file(map + std::string(axis) + mechanism + ".dat"), std::vector<float>(points, 0.0f));
    }
    if (nZ > 0) {
        write_int_dat(dir.file("icc.dat"), {nX / 2, nY / 2, nZ / 2});
        write_int_dat(dir.file("outc.dat"), {nX / 2 + 4, nY / 2, nZ / 2});
    } else {
        write_int_dat(dir.file("icc.dat"), {nX / 2, nY / 2});
        write_int_dat(dir.file("outc.dat"), {nX / 2 + 4, nY / 2});
    }
    write_float_dat(dir.file("icmat.dat"), std::vector<float>(nT, 1.0f));
}

// The peak device bytes summed over the devices, from the CPU runtime's
// report on standard error.
long long reported_device_bytes(const std::string& err)
{
    long long total = 0;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        int device;
        unsigned long long current, peak;
        if (sscanf(line.c_str(), "cpu_runtime: device %d: current %llu bytes, peak %llu bytes", &device, &current,
                   &peak) == 3)
            total += static_cast<long long>(peak);
    }
    return total;
}

// Wall seconds of `steps` time steps inside one run of the case, from the
// arrival of the progress line of step 1 to that of step 1 + steps: each
// line is printed and flushed at the start of a step, after every GPU has
// finished the step before, so the interval holds neither the start-up and
// step 0 (first touch of every page) nor the teardown.
double time_steps(const BenchCase& c, int steps, const std::vector<std::string>& environment, long long* device_bytes)
{
    const int nT = steps + 2;
    RunDirectory dir;
    c.write_inputs(dir, nT);
    std::vector<std::string> env = environment;
    env.push_back("CPU_RUNTIME_REPORT=1");
    // Every progress line starts with five backspaces.
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    int backspaces = 0;
    const ProgramResult result = run_program(c.program, dir.path(), env, {}, [&](const std::string& piece) {
        const auto now = std::chrono::steady_clock::now();
        for (char ch : piece) {
            backspaces = ch == '\b' ? backspaces + 1 : 0;
            if (backspaces == 5) {
                arrivals.push_back(now);
                backspaces = 0;
            }
        }
    });
    if (result.exit_status != 0) {
        fprintf(stderr, "%s failed (status %d):\n%s\n", c.name, result.exit_status, result.err.c_str());
        exit(1);
    }
    if (arrivals.size() != static_cast<size_t>(nT)) {
        fprintf(stderr, "%s printed %zu progress lines in %d steps\n", c.name, arrivals.size(), nT);
        exit(1);
    }
    *device_bytes = reported_device_bytes(result.err);
    return std::chrono::duration<double>(arrivals[1 + steps] - arrivals[1]).count();
}

// A progress line reaches this process a scheduler tick or so after it is
// written, on a loaded machine a few milliseconds: half a second of timed
// steps keeps that under about 1%. The doubling of the steps stops at
// max_timed_steps, so that no case runs for ever.
constexpr double min_timed_seconds = 0.5;
constexpr int max_timed_steps = 4096;

struct Measurement {
    double seconds_per_step = 0.0;  // 0: not measured
    long long device_bytes = 0;
    std::string reason;  // why not measured
};

// The fastest seconds per step over the repeats, with the steps doubled from
// `steps` until their time stands clear of the arrival delays.
Measurement measure_case(const BenchCase& c, int gpus, int steps, int repeats)
{
    const std::vector<std::string> env = {"CPU_RUNTIME_DEVICES=" + std::to_string(gpus)};
    Measurement m;
    double seconds = time_steps(c, steps, env, &m.device_bytes);
    while (seconds < min_timed_seconds && steps < max_timed_steps) {
        steps = std::min(2 * steps, max_timed_steps);
        seconds = time_steps(c, steps, env, &m.device_bytes);
    }
    if (seconds < min_timed_seconds) {
        char text[128];
        snprintf(text, sizeof text, "%d steps took %.3g s, less than the %.2g s needed", steps, seconds,
                 min_timed_seconds);
        m.reason = text;
        return m;
    }
    for (int repeat = 1; repeat < repeats; ++repeat)
        seconds = std::min(seconds, time_steps(c, steps, env, &m.device_bytes));
    m.seconds_per_step = seconds / steps;
    return m;
}

// A count argument: digits only, at least 1.
bool parse_count(const char* text, int* count)
{
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > max_timed_steps)
        return false;
    *count = static_cast<int>(value);
    return true;
}

int print_usage()
{
    fprintf(stderr, "usage: bench_programs [timed steps >= 1 [part of a case name [repeats >= 1]]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Steps timed inside each run (doubled while too short to time); an
    // optional second argument keeps the cases whose name contains it, a
    // third repeats each run and keeps the fastest, for a shared machine.
    int steps = 16, repeats = 1;
    std::string only;
    if (argc > 4 || (argc > 1 && !parse_count(argv[1], &steps)) || (argc > 2 && argv[2][0] == '-') ||
        (argc > 3 && !parse_count(argv[3], &repeats)))
        return print_usage();
    if (argc > 2)
        only = argv[2];
    auto grid_2d = [](const RunDirectory& dir, int nT) { write_water(dir, 2048, 2048, 0, nT); };
    auto grid_3d = [](const RunDirectory& dir, int nT) { write_water(dir, 256, 256, 256, nT); };
    const std::vector<BenchCase> cases = {
        {"2d_exponential_attenuation 2048x2048", "tavorin_2d_exponential_attenuation_gpu", 2048LL * 2048, grid_2d},
        {"2_relax_optimized 2048x2048", "tavorin_2_relax_multi_gpu_optimized", 2048LL * 2048, grid_2d},
        {"2d_2_relax_low_mem 2048x2048", "tavorin_2d_2_relax_multi_gpu_low_mem", 2048LL * 2048, grid_2d},
        {"3d_exp_attenuation 256x256x256", "tavorin_3d_exp_attenuation_multi_gpu", 256LL * 256 * 256, grid_3d},
        {"3d_2_relax 256x256x256", "tavorin_3d_2_relax_multi_gpu", 256LL * 256 * 256, grid_3d},
        {"3d_2_relax_low_mem 256x256x256", "tavorin_3d_2_relax_multi_gpu_low_mem", 256LL * 256 * 256, grid_3d},
    };

    const double bandwidth_gbs = measure_memory_bandwidth_gbs();
    const double triad_gbs = measure_stream_triad_gbs();
    printf("memory bandwidth: %.2f GB/s (copy), STREAM triad: %.2f GB/s\n", bandwidth_gbs, triad_gbs);
    // useful/triad: the bytes a step must move at least, every device byte
    // of a point read or written once, per second, over the triad bandwidth.
    printf("%-40s %5s %14s %16s %14s %12s %12s\n", "case", "gpus", "s/step", "updates/s", "updates/byte/s",
           "bytes/point", "useful/triad");
    for (const BenchCase& c : cases)
        for (int gpus : {1, 2}) {
            if (std::string(c.name).find(only) == std::string::npos)
                continue;
            const Measurement m = measure_case(c, gpus, steps, repeats);
            const double updates =
                m.seconds_per_step > 0.0 ? static_cast<double>(c.grid_points) / m.seconds_per_step : 0.0;
            const double bytes_per_point = static_cast<double>(m.device_bytes) / static_cast<double>(c.grid_points);
            const double useful_per_triad = updates * bytes_per_point / (triad_gbs * 1e9);
            std::string reason = m.reason;
            // No step moves its bytes faster than the triad: such a figure
            // can only be timing noise.
            if (reason.empty() && useful_per_triad > 1.0) {
                char text[128];
                snprintf(text, sizeof text, "%.3g s per step would move %.2f times the triad bandwidth",
                         m.seconds_per_step, useful_per_triad);
                reason = text;
            }
            if (!reason.empty()) {
                printf("%-40s %5d   not measured: %s\n", c.name, gpus, reason.c_str());
                continue;
            }
            // Updates per byte of bandwidth: comparable across machines.
            printf("%-40s %5d %14.4f %16.4e %14.4e %12.2f %12.4f\n", c.name, gpus, m.seconds_per_step, updates,
                   updates / (bandwidth_gbs * 1e9), bytes_per_point, useful_per_triad);
        }
    return 0;
}
