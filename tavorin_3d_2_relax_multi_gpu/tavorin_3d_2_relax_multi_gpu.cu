// Nonlinear 3D acoustic waves with two relaxation mechanisms per derivative
// and a set of coefficient maps per axis, advanced by a staggered-grid FDTD
// scheme on 1 to 8 GPUs split along x; the pressure at the output points
// goes to genout.dat every modT steps.
#include <cstdio>

#include <pthread.h>

#include <cuda_runtime.h>

#include "auxiliary_fields_3d.h"
#include "check_cuda.h"
#include "coefficient_maps.h"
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
    int nX, nY, nZ, nT, nTic, modT, ncoords, ncoordszero, ncoordsout, ndmap;
    float dX, dY, dT, c0;
    x_decomposition_tables x_planes;
    const int ngpu = start_run(CALL_SITE, &nX, &nY, &nZ, &nT, &nTic, &modT, &dX, &dY, &dT, &c0, &ncoords,
                               &ncoordszero, &ncoordsout, &ndmap, x_planes);
    if (ngpu == 0)
        return 1;

    puts("Allocating memory.");
    // Grid maps [x][y][z], x in [0, nX), y in [0, nY), z in [0, nZ): sound
    // speed (unused), density, bulk modulus and nonlinearity.
    float*** c = allocate_f_3d(nX, nY, nZ);
    float*** rho = allocate_f_3d(nX, nY, nZ);
    float*** K = allocate_f_3d(nX, nY, nZ);
    float*** beta = allocate_f_3d(nX, nY, nZ);
    // d: a single coefficient set [9][2], read but unused.
    float** d = allocate_f_2d(9, 2);
    // dmap[9][2][ndmap]: the coefficient sets, set index fastest.
    float*** dmap = allocate_f_3d(9, 2, ndmap);
    // dcmap[x][y][z]: the coefficient set of every grid point, in [0, ndmap).
    int*** dcmap = allocate_i_3d(nX, nY, nZ);
    // icmat[source][t]: source signals, nTic samples per source point.
    float** icmat = allocate_f_2d(ncoords, nTic);
    // icc[source][3], outc[point][3]: (x, y, z) of source and output points.
    int** icc = allocate_i_2d(ncoords, 3);
    int** outc = allocate_i_2d(ncoordsout, 3);
    // maps[m][x][y][z]: the coefficient maps, in the order of their files.
    float*** maps[coefficient_map_count];
    for (int m = 0; m < coefficient_map_count; ++m)
        maps[m] = allocate_f_3d(nX, nY, nZ);

    const int grid_points = nX * nY * nZ;
    import_float_data("d.dat", d[0], 18);
    int missing = read_required_array("dmap.dat", dmap[0][0], 18 * ndmap);
    missing += read_required_array("dcmap.dat", dcmap[0][0], grid_points);
    import_float_data("c.dat", c[0][0], grid_points);
    missing += read_required_array("rho.dat", rho[0][0], grid_points);
    missing += read_required_array("K.dat", K[0][0], grid_points);
    missing += read_required_array("beta.dat", beta[0][0], grid_points);
    for (int m = 0; m < coefficient_map_count; ++m)
        missing += read_required_array(coefficient_map_files[m], maps[m][0][0], grid_points);
    missing += read_required_array("icc.dat", icc[0], 3 * ncoords);
    missing += read_required_array("outc.dat", outc[0], 3 * ncoordsout);
    missing += read_required_array("icmat.dat", icmat[0], ncoords * nTic);
    if (missing != 0)
        return 1;
    // The kernels index dmap with dcmap and p with the source y and z unchecked.
    if (check_dcmap_values_3d(dcmap[0][0], nX, nY, nZ, ndmap) != 0 ||
        check_point_rows_3d("icc.dat", icc[0], ncoords, nY, nZ) != 0)
        return 1;

    int least_priority, greatest_priority;
    CHECK_CUDA(cudaDeviceGetStreamPriorityRange(&least_priority, &greatest_priority));

    gpu_stream_tables streams;
    // Per-GPU device arrays. Fields p, ux, uy, uz and the auxiliary fields:
    // two time levels of gpu_domain_local_nx planes of nY x nZ, level 0
    // current, level 1 new. Maps: the GPU domain's planes of the host maps.
    // dmap, icmat, icc: whole copies.
    float *p_d[MAX_GPUS] = {}, *ux_d[MAX_GPUS] = {}, *uy_d[MAX_GPUS] = {}, *uz_d[MAX_GPUS] = {};
    float* aux_d[auxiliary_field_count][MAX_GPUS] = {};
    float* maps_d[coefficient_map_count][MAX_GPUS] = {};
    float *rho_d[MAX_GPUS] = {}, *K_d[MAX_GPUS] = {}, *beta_d[MAX_GPUS] = {}, *dmap_d[MAX_GPUS] = {};
    int* dcmap_d[MAX_GPUS] = {};
    float* icmat_d[MAX_GPUS] = {};
    int* icc_d[MAX_GPUS] = {};
    for (int i = 0; i < ngpu; ++i) {
        CHECK_CUDA(cudaSetDevice(i));
        create_gpu_streams(CALL_SITE, least_priority, greatest_priority, streams, i);
        enable_peer_access(CALL_SITE, peer_access_required, i, ngpu);

        const int points = x_planes[gpu_domain_local_nx][i] * nY * nZ;
        cudaStream_t stream = streams[body_stream][i];
        allocate_async(CALL_SITE, stream, 2 * points, {&p_d[i], &ux_d[i], &uy_d[i], &uz_d[i]});
        allocate_family_async(CALL_SITE, stream, points, maps_d, nullptr, coefficient_map_count, i);
        allocate_family_async(CALL_SITE, stream, 2 * points, aux_d, auxiliary_field_allocation_order,
                              auxiliary_field_count, i);
        allocate_async(CALL_SITE, stream, points, {&rho_d[i], &K_d[i], &beta_d[i]});
        allocate_async(CALL_SITE, stream, 18 * ndmap, {&dmap_d[i]});
        allocate_async(CALL_SITE, stream, points, {&dcmap_d[i]});
        allocate_async(CALL_SITE, stream, ncoords * nTic, {&icmat_d[i]});
        allocate_async(CALL_SITE, stream, 3 * ncoords, {&icc_d[i]});
        zero_async(CALL_SITE, stream, 2 * points, {p_d[i], ux_d[i], uy_d[i], uz_d[i]});
        zero_family_async(CALL_SITE, stream, 2 * points, aux_d, auxiliary_field_allocation_order,
                          auxiliary_field_count, i);

        // The GPU domain is a run of whole host planes starting at its first plane.
        const int first_plane = x_planes[gpu_domain_start][i] < 0 ? 0 : x_planes[gpu_domain_start][i];
        upload_async(CALL_SITE, stream, rho_d[i], rho[first_plane][0], points);
        upload_async(CALL_SITE, stream, K_d[i], K[first_plane][0], points);
        upload_async(CALL_SITE, stream, beta_d[i], beta[first_plane][0], points);
        upload_async(CALL_SITE, stream, dcmap_d[i], dcmap[first_plane][0], points);
        for (int m = 0; m < coefficient_map_count; ++m)
            upload_async(CALL_SITE, stream, maps_d[m][i], maps[m][first_plane][0], points);
        upload_async(CALL_SITE, stream, dmap_d[i], dmap[0][0], 18 * ndmap);
        upload_async(CALL_SITE, stream, icmat_d[i], icmat[0], ncoords * nTic);
        upload_async(CALL_SITE, stream, icc_d[i], icc[0], 3 * ncoords);
    }
    wait_for_streams(CALL_SITE, ngpu, streams, {body_stream, halo_stream});

    FloatWriterContext writer;
    pthread_t writer_thread;
    float* staging_frame = nullptr;  // one frame of ncoordsout values, pinned
    if (start_float_writer(CALL_SITE, &writer, &writer_thread, ncoordsout, &staging_frame) != 0)
        return 1;

    // Per GPU: its output points and their local records {x_local, y, z, x_global}.
    int ncoordsout_local[MAX_GPUS];
    int* out_coords_host[MAX_GPUS] = {};
    float* out_values[MAX_GPUS] = {};
    int *out_coords[MAX_GPUS] = {}, *out_index[MAX_GPUS] = {};
    build_output_records_3d(CALL_SITE, outc[0], ncoordsout, nY, nZ, ngpu, x_planes, ncoordsout_local, out_coords_host,
                            out_values, out_coords, out_index);

    const dim3 update_block(update_block_3d, update_block_3d, update_block_3d);
    auto launch_fd_u = [&](int i, int region_start, int region_end, int region_offset, int planes,
                           cudaStream_t stream) {
        return launch_kernel(fd_u, update_grid_3d(planes, nY, nZ), update_block, stream, rho_d[i], K_d[i], dmap_d[i],
                             dcmap_d[i], maps_d[kappax][i], maps_d[kappay][i], maps_d[kappaz][i], maps_d[apmlx1][i],
                             maps_d[bpmlx1][i], maps_d[apmly1][i], maps_d[bpmly1][i], maps_d[apmlz1][i],
                             maps_d[bpmlz1][i], maps_d[apmlx2][i], maps_d[bpmlx2][i], maps_d[apmly2][i],
                             maps_d[bpmly2][i], maps_d[apmlz2][i], maps_d[bpmlz2][i], p_d[i], ux_d[i], uy_d[i],
                             uz_d[i], aux_d[aux_x1][i], aux_d[aux_y1][i], aux_d[aux_z1][i], aux_d[aux_x2][i],
                             aux_d[aux_y2][i], aux_d[aux_z2][i], halo, x_planes[gpu_domain_local_nx][i], nX, nY, nZ,
                             dX, dT, ndmap, region_start, region_end, region_offset);
    };
    auto launch_fd_p = [&](int i, int region_start, int region_end, int region_offset, int planes,
                           cudaStream_t stream) {
        return launch_kernel(fd_p, update_grid_3d(planes, nY, nZ), update_block, stream, K_d[i], beta_d[i], dmap_d[i],
                             dcmap_d[i], maps_d[kappau][i], maps_d[kappav][i], maps_d[kappaw][i], maps_d[apmlu1][i],
                             maps_d[bpmlu1][i], maps_d[apmlv1][i], maps_d[bpmlv1][i], maps_d[apmlw1][i],
                             maps_d[bpmlw1][i], maps_d[apmlu2][i], maps_d[bpmlu2][i], maps_d[apmlv2][i],
                             maps_d[bpmlv2][i], maps_d[apmlw2][i], maps_d[bpmlw2][i], p_d[i], ux_d[i], uy_d[i],
                             uz_d[i], aux_d[aux_u1][i], aux_d[aux_v1][i], aux_d[aux_w1][i], aux_d[aux_u2][i],
                             aux_d[aux_v2][i], aux_d[aux_w2][i], halo, x_planes[gpu_domain_local_nx][i], nX, nY, nZ,
                             dX, dT, ndmap, region_start, region_end, region_offset);
    };

    for (int t = 0; t < nT; ++t) {
        print_progress(t, nT);
        inject_pressure_3d(CALL_SITE, t, ngpu, x_planes, streams, p_d, icc_d, icmat_d, ncoords, nTic, nullptr, 0, nY,
                           nZ, wide_injection_block, in_every_step, in_injecting_steps);
        run_update_phase(CALL_SITE, velocity_update, ngpu, x_planes, streams, nY * nZ, launch_fd_u,
                         {ux_d, uy_d, uz_d});
        run_update_phase(CALL_SITE, pressure_update_3d, ngpu, x_planes, streams, nY * nZ, launch_fd_p, {p_d});
        if (t % modT == 0)
            run_output_step_3d(CALL_SITE, t, nT, ngpu, nY, nZ, x_planes, streams, ncoordsout_local, p_d, out_coords,
                               out_index, out_values, staging_frame, ncoordsout, &writer);
        advance_time_levels(CALL_SITE, ngpu, x_planes[gpu_domain_local_nx], nY * nZ, streams,
                            {p_d, ux_d, uy_d, uz_d}, aux_d, auxiliary_field_count);
        synchronize_gpus(CALL_SITE, ngpu);
    }

    const int status = finish_output(&writer, writer_thread, staging_frame);
    for (int i = 0; i < ngpu; ++i) {
        CHECK_CUDA(cudaSetDevice(i));
        free_arrays(CALL_SITE, {p_d[i], ux_d[i], uy_d[i], uz_d[i]});
        free_family(CALL_SITE, aux_d, nullptr, auxiliary_field_count, i);
        free_family(CALL_SITE, maps_d, coefficient_map_release_order, coefficient_map_count, i);
        free_arrays(CALL_SITE, {rho_d[i], K_d[i], beta_d[i], dmap_d[i], dcmap_d[i], icmat_d[i], icc_d[i],
                                out_coords[i], out_values[i], out_index[i]});
        destroy_gpu_streams(CALL_SITE, streams, i);
    }
    return status;
}
