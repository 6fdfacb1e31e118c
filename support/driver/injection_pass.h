// The injection pass of a time step, whatever the dimension: on every GPU the
// source launches, then the zero-point launches, on every region the GPU owns
// and on its ghost planes, and the waits that order them before fd_u.
#pragma once

#include <cstdio>

#include "check_cuda.h"
#include "gpu_streams.h"
#include "stream_waits.h"
#include "x_decomposition.h"

// In which steps an injection pass makes every GPU current, and in which it
// waits (with more than one GPU) for the injections to finish.
enum injection_steps {
    in_injecting_steps,  // only in a step with source or zero-point launches
    in_every_step
};

// What a failed injection launch does.
enum injection_failure {
    injection_failure_ends_run,     // __check_cuda: report and exit
    injection_failure_is_printed    // "CUDA error: %s\n" on standard output, the run goes on
};

// The regions GPU i injects into, in launch order: with more than one GPU its
// halo regions (left, right), then its ghost planes (left, right), all on
// halo_stream; then its body region on body_stream. The ghost planes are
// copies of the neighbours' halo regions: injecting there too keeps level 0
// of p on every GPU equal to its owner's at every plane fd_u reads, so that
// results do not depend on the GPU count. Returns the number of regions.
inline int injection_regions_of_gpu(int i, int ngpu, x_decomposition_tables x_planes, int starts[5], int ends[5],
                                    int on_stream[5])
{
    int count = 0;
    auto add = [&](int start, int end, int stream) {
        starts[count] = start;
        ends[count] = end;
        on_stream[count] = stream;
        ++count;
    };
    int regions[2];
    const int halo_regions = halo_regions_of_gpu(i, ngpu, regions);
    for (int r = 0; r < halo_regions; ++r)
        add(x_planes[halo_start][regions[r]], x_planes[halo_end][regions[r]], halo_stream);
    if (ngpu > 1 && i > 0)
        add(x_planes[gpu_domain_start][i], x_planes[output_start][i], halo_stream);
    if (ngpu > 1 && i < ngpu - 1)
        add(x_planes[output_end][i], x_planes[gpu_domain_end][i], halo_stream);
    add(x_planes[body_start][i], x_planes[body_end][i], body_stream);
    return count;
}

// The pass of one step. sources, zero_points: whether this step injects
// sources (t < nTic, ncoords > 0) and zero points (ncoordszero > 0).
// launch_source(i, region_start, region_end, stream) and launch_zero(...)
// launch the kernel on one region of GPU i and return the launch's result.
// For each GPU in index order, made current (in every step or only in
// injecting ones, `current`): all its source launches, then all its
// zero-point launches, region by region; then, with more than one GPU and
// in the steps `wait` names, a wait for each GPU's halo_stream and then its
// body_stream, so that no fd_u starts before the injections around it.
template <class LaunchSource, class LaunchZero>
void run_injection_pass(const char* file, int line, const char* function, int ngpu, x_decomposition_tables x_planes,
                        gpu_stream_tables streams, int sources, int zero_points, injection_steps current,
                        injection_steps wait, injection_failure failure, LaunchSource launch_source,
                        LaunchZero launch_zero)
{
    const int injecting = sources || zero_points;
    auto check = [&](cudaError_t result) {
        if (failure == injection_failure_ends_run)
            __check_cuda(result, file, line, function);
        else if (result != cudaSuccess)
            printf("CUDA error: %s\n", cudaGetErrorString(result));
    };
    if (injecting || current == in_every_step)
        for (int i = 0; i < ngpu; ++i) {
            __check_cuda(cudaSetDevice(i), file, line, function);
            int starts[5], ends[5], on_stream[5];
            const int regions = injection_regions_of_gpu(i, ngpu, x_planes, starts, ends, on_stream);
            if (sources)
                for (int r = 0; r < regions; ++r)
                    check(launch_source(i, starts[r], ends[r], streams[on_stream[r]][i]));
            if (zero_points)
                for (int r = 0; r < regions; ++r)
                    check(launch_zero(i, starts[r], ends[r], streams[on_stream[r]][i]));
        }
    // With one GPU the injections and fd_u share body_stream.
    if (ngpu > 1 && (injecting || wait == in_every_step))
        wait_for_streams(file, line, function, ngpu, streams, {halo_stream, body_stream});
}
