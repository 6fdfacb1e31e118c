// One update phase of a time step, whatever the program: the update kernel
// on the halo regions of every GPU, then on their body regions, the halo
// exchange of the fields it wrote, and the wait for the computing streams.
#pragma once

#include <initializer_list>

#include "check_cuda.h"
#include "gpu_streams.h"
#include "halo_exchange.h"
#include "stream_waits.h"
#include "x_decomposition.h"

// The phases of a step, with their halo-region order and streams:
// velocity: a middle GPU updates its left region, then its right one, both
// on halo_stream; pressure: the right one first, and in 2D the left one of a
// middle GPU on halo_stream_2, which the exchange then waits for too.
enum update_phase {
    velocity_update,
    pressure_update_2d,
    pressure_update_3d
};

// launch(i, region_start, region_end, region_offset, planes, stream) launches
// the phase's kernel on the region [region_start, region_end) of GPU i
// (region_offset = region_start - gpu_domain_start of GPU i) over a grid of
// `planes` x planes, and returns the launch's result. exchanged: the per-GPU
// tables of the fields the kernel writes and the next phase reads at the
// neighbours, plane_size floats per x plane.
//
// 1. With more than one GPU, for each GPU (current): the launches on its halo
//    regions, 2 * halo_local_nx planes wide.
// 2. For each GPU (current): the launch on its body region, when that is not
//    empty.
// 3. With more than one GPU: a wait for the streams of the halo-region
//    launches of every GPU, then one halo exchange per field, in list order,
//    on the halo_stream table.
// 4. A wait for body_stream, halo_stream, halo_stream_2 and halo_stream_3 of
//    every GPU.
template <class Launch>
void run_update_phase(const char* file, int line, const char* function, update_phase phase, int ngpu,
                      x_decomposition_tables x_planes, gpu_stream_tables streams, int plane_size, Launch launch,
                      std::initializer_list<float**> exchanged)
{
    const int pressure = phase != velocity_update;
    if (ngpu > 1)
        for (int i = 0; i < ngpu; ++i) {
            __check_cuda(cudaSetDevice(i), file, line, function);
            int regions[2];
            const int count = halo_regions_of_gpu(i, ngpu, regions);
            for (int n = 0; n < count; ++n) {
                const int k = regions[pressure ? count - 1 - n : n];
                const int middle_left = count == 2 && k == 2 * i - 1;
                const int stream = phase == pressure_update_2d && middle_left ? halo_stream_2 : halo_stream;
                __check_cuda(launch(i, x_planes[halo_start][k], x_planes[halo_end][k],
                                    x_planes[halo_start][k] - x_planes[gpu_domain_start][i],
                                    2 * x_planes[halo_local_nx][k], streams[stream][i]),
                             file, line, function);
            }
        }
    for (int i = 0; i < ngpu; ++i) {
        __check_cuda(cudaSetDevice(i), file, line, function);
        // An output range of exactly 2 * halo planes leaves no body to launch.
        if (x_planes[body_local_nx][i] > 0)
            __check_cuda(launch(i, x_planes[body_start][i], x_planes[body_end][i],
                                x_planes[body_start][i] - x_planes[gpu_domain_start][i], x_planes[body_local_nx][i],
                                streams[body_stream][i]),
                         file, line, function);
    }
    if (ngpu > 1) {
        if (phase == pressure_update_2d)
            wait_for_streams(file, line, function, ngpu, streams, {halo_stream, halo_stream_2});
        else
            wait_for_streams(file, line, function, ngpu, streams, {halo_stream});
        for (float** field : exchanged)
            exchange_halo_planes(field, x_planes[gpu_domain_local_nx], streams[halo_stream], ngpu, plane_size, halo,
                                 file, line);
    }
    wait_for_streams(file, line, function, ngpu, streams, {body_stream, halo_stream, halo_stream_2, halo_stream_3});
}
