// Seconds per time step and grid-point updates per second of the programs on
// the CPU build, beside the memory bandwidth and the STREAM triad bandwidth
// measured in the same run, and the device bytes per grid point that the CPU
// runtime reports.
#include <algorithm>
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

// Wall seconds of one run of the case with nT steps; peak device bytes summed
// over the devices from the CPU runtime's report.
double time_run(const BenchCase& c, int nT, const std::vector<std::string>& environment, long long* device_bytes)
{
    RunDirectory dir;
    c.write_inputs(dir, nT);
    std::vector<std::string> env = environment;
    env.push_back("CPU_RUNTIME_REPORT=1");
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = run_program(c.program, dir.path(), env);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.exit_status != 0) {
        fprintf(stderr, "%s failed (status %d):\n%s\n", c.name, result.exit_status, result.err.c_str());
        exit(1);
    }
    long long total = 0;
    std::istringstream lines(result.err);
    std::string line;
    while (std::getline(lines, line)) {
        int device;
        unsigned long long current, peak;
        if (sscanf(line.c_str(), "cpu_runtime: device %d: current %llu bytes, peak %llu bytes", &device, &current,
                   &peak) == 3)
            total += static_cast<long long>(peak);
    }
    *device_bytes = total;
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    // Steps timed beyond a one-step run, whose time holds the start-up; an
    // optional second argument keeps the cases whose name contains it, a
    // third repeats both runs and keeps the fastest of each, for a shared
    // machine.
    const int steps = argc > 1 ? atoi(argv[1]) : 16;
    const std::string only = argc > 2 ? argv[2] : "";
    const int repeats = argc > 3 ? std::max(1, atoi(argv[3])) : 1;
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
            const std::vector<std::string> env = {"CPU_RUNTIME_DEVICES=" + std::to_string(gpus)};
            long long bytes = 0;
            // The fastest of each run length: the start-up, which the
            // difference cancels, varies most on a shared machine, and the
            // fastest difference of pairs would favour a slow one-step run.
            double base = 0.0, full = 0.0;
            for (int repeat = 0; repeat < repeats; ++repeat) {
                const double one_step = time_run(c, 1, env, &bytes);
                const double all_steps = time_run(c, 1 + steps, env, &bytes);
                base = repeat == 0 ? one_step : std::min(base, one_step);
                full = repeat == 0 ? all_steps : std::min(full, all_steps);
            }
            const double per_step = (full - base) / steps;
            const double updates = static_cast<double>(c.grid_points) / per_step;
            const double bytes_per_point = static_cast<double>(bytes) / static_cast<double>(c.grid_points);
            // Updates per byte of bandwidth: comparable across machines.
            printf("%-40s %5d %14.4f %16.4e %14.4e %12.2f %12.4f\n", c.name, gpus, per_step, updates,
                   updates / (bandwidth_gbs * 1e9), bytes_per_point, updates * bytes_per_point / (triad_gbs * 1e9));
        }
    return 0;
}
