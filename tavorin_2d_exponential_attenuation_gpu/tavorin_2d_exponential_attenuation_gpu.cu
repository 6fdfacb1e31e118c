// Nonlinear 2D acoustic waves with exponential attenuation, advanced by a
// staggered-grid FDTD scheme on 1 to 8 GPUs split along x; the pressure at
// the output points goes to genout.dat every modT steps.
#include <cstdio>

#include <pthread.h>

#include <cuda_runtime.h>

#include "check_cuda.h"
#include "dat_io.h"
#include "device_arrays.h"
#include "float_writer.h"
#include "gpu_streams.h"
#include "host_arrays.h"
#include "kernel_launch.h"
#include "output_records.h"
#include "output_step.h"
#include "peer_access.h"
#include "pressure_injection.h"
#include "progress.h"
#include "run_start.h"
#include "scalar_input.h"
#include "stream_waits.h"
#include "table_checks.h"
#include "time_advance_phase.h"
#include "update_kernels.h"
#include "update_phase.h"
#include "writer_start.h"
#include "writer_teardown.h"
#include "x_decomposition.h"

int main()
{
    int nX, nY, nT, nTic, modT, ncoords, ncoordszero, ncoordsout, ndmap;
    float dX, dY, dT, c0;
    x_decomposition_tables x_planes;
    const int ngpu = start_run(CALL_SITE, &nX, &nY, nullptr, &nT, &nTic, &modT, &dX, &dY, &dT, &c0, &ncoords,
                               &ncoordszero, &ncoordsout, &ndmap, x_planes);
    if (ngpu == 0)
        return 1;

    puts("Allocating memory.");
    // Grid maps [x][y], x in [0, nX), y in [0, nY): sound speed (unused),
    // density, bulk modulus, nonlinearity and the per-step attenuation factor.
    float** c = allocate_f_2d(nX, nY);
    float** rho = allocate_f_2d(nX, nY);
    float** K = allocate_f_2d(nX, nY);
    float** beta = allocate_f_2d(nX, nY);
    float** a_exp = allocate_f_2d(nX, nY);
    // d: a single coefficient set [9][2], read but unused.
    float** d = allocate_f_2d(9, 2);
    // dmap[9][2][ndmap]: the coefficient sets, set index fastest.
    float*** dmap = allocate_f_3d(9, 2, ndmap);
    // dcmap[x][y]: the coefficient set of every grid point, in [0, ndmap).
    int** dcmap = allocate_i_2d(nX, nY);
    // icmat[source][t]: source signals, nTic samples per source point.
    float** icmat = allocate_f_2d(ncoords, nTic);
    // icc[source][2], outc[point][2]: (x, y) of source and output points.
    int** icc = allocate_i_2d(ncoords, 2);
    int** outc = allocate_i_2d(ncoordsout, 2);

    const int grid_points = nX * nY;
    import_float_data("d.dat", d[0], 18);
    int missing = read_required_array("dmap.dat", dmap[0][0], 18 * ndmap);
    missing += read_required_array("dcmap.dat", dcmap[0], grid_points);
    import_float_data("c.dat", c[0], grid_points);
    missing += read_required_array("rho.dat", rho[0], grid_points);
    missing += read_required_array("K.dat", K[0], grid_points);
    missing += read_required_array("beta.dat", beta[0], grid_points);
    missing += read_required_array("a_exp.dat", a_exp[0], grid_points);
    missing += read_required_array("icc.dat", icc[0], 2 * ncoords);
    missing += read_required_array("outc.dat", outc[0], 2 * ncoordsout);
    missing += read_required_array("icmat.dat", icmat[0], ncoords * nTic);
    if (missing != 0)
        return 1;
    // The kernels index dmap with dcmap and p with the source y unchecked.
    if (check_dcmap_values_2d(dcmap[0], nX, nY, ndmap) != 0 || check_point_rows_2d("icc.dat", icc[0], ncoords, nY) != 0)
        return 1;

    int least_priority, greatest_priority;
    CHECK_CUDA(cudaDeviceGetStreamPriorityRange(&least_priority, &greatest_priority));

    gpu_stream_tables streams;
    // Per-GPU device arrays. Fields p, ux, uy: two time levels of
    // gpu_domain_local_nx planes of nY, level 0 current, level 1 new. Maps:
    // the GPU domain's planes of the host maps. dmap, icmat, icc: whole copies.
    float *p_d[MAX_GPUS] = {}, *ux_d[MAX_GPUS] = {}, *uy_d[MAX_GPUS] = {};
    float *rho_d[MAX_GPUS] = {}, *K_d[MAX_GPUS] = {}, *beta_d[MAX_GPUS] = {}, *a_exp_d[MAX_GPUS] = {};
    float* dmap_d[MAX_GPUS] = {};
    int* dcmap_d[MAX_GPUS] = {};
    float* icmat_d[MAX_GPUS] = {};
    int* icc_d[MAX_GPUS] = {};
    for (int i = 0; i < ngpu; ++i) {
        CHECK_CUDA(cudaSetDevice(i));
        create_gpu_streams(CALL_SITE, least_priority, greatest_priority, streams, i);
        enable_peer_access(CALL_SITE, peer_access_optional, i, ngpu);

        const int points = x_planes[gpu_domain_local_nx][i] * nY;
        cudaStream_t stream = streams[body_stream][i];
        allocate_async(CALL_SITE, stream, 2 * points, {&p_d[i], &ux_d[i], &uy_d[i]});
        allocate_async(CALL_SITE, stream, points, {&rho_d[i], &K_d[i], &beta_d[i], &a_exp_d[i]});
        allocate_async(CALL_SITE, stream, 18 * ndmap, {&dmap_d[i]});
        allocate_async(CALL_SITE, stream, points, {&dcmap_d[i]});
        allocate_async(CALL_SITE, stream, ncoords * nTic, {&icmat_d[i]});
        allocate_async(CALL_SITE, stream, 2 * ncoords, {&icc_d[i]});
        zero_async(CALL_SITE, stream, 2 * points, {p_d[i], ux_d[i], uy_d[i]});

        // The GPU domain is a run of whole host rows starting at its first plane.
        const int first_plane = x_planes[gpu_domain_start][i] < 0 ? 0 : x_planes[gpu_domain_start][i];
        upload_async(CALL_SITE, stream, rho_d[i], rho[first_plane], points);
        upload_async(CALL_SITE, stream, K_d[i], K[first_plane], points);
        upload_async(CALL_SITE, stream, beta_d[i], beta[first_plane], points);
        upload_async(CALL_SITE, stream, dcmap_d[i], dcmap[first_plane], points);
        upload_async(CALL_SITE, stream, a_exp_d[i], a_exp[first_plane], points);
        upload_async(CALL_SITE, stream, dmap_d[i], dmap[0][0], 18 * ndmap);
        upload_async(CALL_SITE, stream, icmat_d[i], icmat[0], ncoords * nTic);
        upload_async(CALL_SITE, stream, icc_d[i], icc[0], 2 * ncoords);
    }
    wait_for_streams(CALL_SITE, ngpu, streams, {body_stream, halo_stream});

    FloatWriterContext writer;
    pthread_t writer_thread;
    float* staging_frame = nullptr;  // one frame of ncoordsout values, pinned
    if (start_float_writer(CALL_SITE, &writer, &writer_thread, ncoordsout, &staging_frame) != 0)
        return 1;

    // Per GPU: its output points and their local records {x_local, y, x_global}.
    int ncoordsout_local[MAX_GPUS];
    int* out_coords_host[MAX_GPUS] = {};
    float* out_values[MAX_GPUS] = {};
    int *out_coords[MAX_GPUS] = {}, *out_index[MAX_GPUS] = {};
    build_output_records_2d(CALL_SITE, outc[0], ncoordsout, nY, ngpu, x_planes, ncoordsout_local, out_coords_host,
                            out_values, out_coords, out_index);

    const dim3 update_block(update_block_2d, update_block_2d);
    auto launch_fd_u = [&](int i, int region_start, int region_end, int region_offset, int planes,
                           cudaStream_t stream) {
        return launch_kernel(fd_u, update_grid_2d(planes, nY), update_block, stream, rho_d[i], K_d[i], dmap_d[i],
                             dcmap_d[i], a_exp_d[i], p_d[i], ux_d[i], uy_d[i], halo, x_planes[gpu_domain_local_nx][i],
                             nX, nY, dX, dT, ndmap, region_start, region_end, region_offset);
    };
    auto launch_fd_p = [&](int i, int region_start, int region_end, int region_offset, int planes,
                           cudaStream_t stream) {
        return launch_kernel(fd_p, update_grid_2d(planes, nY), update_block, stream, K_d[i], beta_d[i], dmap_d[i],
                             dcmap_d[i], a_exp_d[i], p_d[i], ux_d[i], uy_d[i], halo, x_planes[gpu_domain_local_nx][i],
                             nX, nY, dX, dT, ndmap, region_start, region_end, region_offset);
    };

    for (int t = 0; t < nT; ++t) {
        print_progress(t, nT);
        inject_pressure_2d(CALL_SITE, t, ngpu, x_planes, streams, p_d, icc_d, icmat_d, ncoords, nTic, nullptr, 0, nY,
                           narrow_injection_block, in_injecting_steps, in_injecting_steps);
        run_update_phase(CALL_SITE, velocity_update, ngpu, x_planes, streams, nY, launch_fd_u, {ux_d, uy_d});
        run_update_phase(CALL_SITE, pressure_update_2d, ngpu, x_planes, streams, nY, launch_fd_p, {p_d});
        if (t % modT == 0)
            run_output_step_2d(CALL_SITE, t, nT, ngpu, nY, x_planes, streams, ncoordsout_local, p_d, out_coords,
                               out_index, out_values, staging_frame, ncoordsout, &writer);
        advance_time_levels(CALL_SITE, ngpu, x_planes[gpu_domain_local_nx], nY, streams, {p_d, ux_d, uy_d}, nullptr,
                            0);
        synchronize_gpus(CALL_SITE, ngpu);
    }

    const int status = finish_output(&writer, writer_thread, staging_frame);
    for (int i = 0; i < ngpu; ++i) {
        CHECK_CUDA(cudaSetDevice(i));
        free_arrays(CALL_SITE, {p_d[i], ux_d[i], uy_d[i], rho_d[i], K_d[i], beta_d[i], dmap_d[i], dcmap_d[i],
                                a_exp_d[i], icmat_d[i], icc_d[i], out_coords[i], out_values[i], out_index[i]});
        destroy_gpu_streams(CALL_SITE, streams, i);
    }
    return status;
}
