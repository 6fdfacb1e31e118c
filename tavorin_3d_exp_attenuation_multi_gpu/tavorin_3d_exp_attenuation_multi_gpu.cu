// Nonlinear 3D acoustic waves with exponential attenuation, advanced by a
// staggered-grid FDTD scheme on 1 to 8 GPUs split along x; the pressure at
// the output points goes to genout.dat every modT steps.
#include <cstddef>
#include <cstdio>

#include <pthread.h>

#include <cuda_runtime.h>

#include "check_cuda.h"
#include "dat_io.h"
#include "float_writer.h"
#include "gpu_streams.h"
#include "halo_exchange.h"
#include "host_arrays.h"
#include "kernel_launch.h"
#include "output_records.h"
#include "output_step.h"
#include "peer_access.h"
#include "run_limits.h"
#include "scalar_input.h"
#include "source_injection_3d.h"
#include "table_checks.h"
#include "time_advance.h"
#include "update_kernels.h"
#include "writer_start.h"
#include "writer_teardown.h"
#include "x_decomposition.h"

// Stencil half-width: the width of every halo region and of the fixed border.
static const int halo = 8;
// Every runtime call of the shared driver steps goes through __check_cuda.
static const int checked = 1;

// Grid of an update kernel over `planes` x planes of nY x nZ points, in 8 x 8 x 8 blocks.
static dim3 update_grid(int planes, int nY, int nZ)
{
    return dim3((planes + 7) / 8, (nY + 7) / 8, (nZ + 7) / 8);
}

int main()
{
    int nX, nY, nZ, nT, nTic, modT, ncoords, ncoordszero, ncoordsout, ndmap;
    float dX, dY, dT, c0;
    if (read_scalar_inputs(&nX, &nY, &nZ, &nT, &nTic, &modT, &dX, &dY, &dT, &c0, &ncoords, &ncoordszero,
                           &ncoordsout, &ndmap) != 0)
        return 1;

    int ngpu_reported = 0;
    CHECK_CUDA(cudaGetDeviceCount(&ngpu_reported));
    const int ngpu = select_gpu_count(ngpu_reported);
    printf("Number of GPUs: %d\n", ngpu);
    if (check_run_limits_3d(ngpu, nX, nY, nZ, modT, ndmap, ncoords, nTic, ncoordsout, ncoordszero) != 0)
        return 1;

    // x decomposition, global x planes; per GPU [0, ngpu), halo regions [0, 2 * ngpu - 2).
    int gpu_domain_start[MAX_GPUS], gpu_domain_end[MAX_GPUS], gpu_domain_local_nx[MAX_GPUS];
    int output_start[MAX_GPUS], output_end[MAX_GPUS], output_local_nx[MAX_GPUS];
    int body_start[MAX_GPUS], body_end[MAX_GPUS], body_local_nx[MAX_GPUS];
    int halo_start[2 * MAX_GPUS], halo_end[2 * MAX_GPUS], halo_local_nx[2 * MAX_GPUS];
    decompose_x(nX, ngpu, gpu_domain_start, gpu_domain_end, gpu_domain_local_nx, output_start, output_end,
                output_local_nx, body_start, body_end, body_local_nx, halo_start, halo_end, halo_local_nx);

    puts("Allocating memory.");
    // Grid maps [x][y][z], x in [0, nX), y in [0, nY), z in [0, nZ): sound
    // speed (unused), density, bulk modulus, nonlinearity and the per-step
    // attenuation factor.
    float*** c = allocate_f_3d(nX, nY, nZ);
    float*** rho = allocate_f_3d(nX, nY, nZ);
    float*** K = allocate_f_3d(nX, nY, nZ);
    float*** beta = allocate_f_3d(nX, nY, nZ);
    float*** a_exp = allocate_f_3d(nX, nY, nZ);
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

    const int grid_points = nX * nY * nZ;
    import_float_data("d.dat", d[0], 18);
    int missing = read_required_array("dmap.dat", dmap[0][0], 18 * ndmap);
    missing += read_required_array("dcmap.dat", dcmap[0][0], grid_points);
    import_float_data("c.dat", c[0][0], grid_points);
    missing += read_required_array("rho.dat", rho[0][0], grid_points);
    missing += read_required_array("K.dat", K[0][0], grid_points);
    missing += read_required_array("beta.dat", beta[0][0], grid_points);
    missing += read_required_array("a_exp.dat", a_exp[0][0], grid_points);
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

    cudaStream_t body_stream[MAX_GPUS], halo_stream[MAX_GPUS], halo_stream_2[MAX_GPUS], halo_stream_3[MAX_GPUS],
        output_stream[MAX_GPUS];
    // Per-GPU device arrays. Fields p, ux, uy, uz: two time levels of
    // gpu_domain_local_nx planes of nY x nZ, level 0 current, level 1 new.
    // Maps: the GPU domain's planes of the host maps. dmap, icmat, icc: whole copies.
    float *p_d[MAX_GPUS], *ux_d[MAX_GPUS], *uy_d[MAX_GPUS], *uz_d[MAX_GPUS];
    float *rho_d[MAX_GPUS], *K_d[MAX_GPUS], *beta_d[MAX_GPUS], *a_exp_d[MAX_GPUS], *dmap_d[MAX_GPUS];
    int* dcmap_d[MAX_GPUS];
    float* icmat_d[MAX_GPUS];
    int* icc_d[MAX_GPUS];
    for (int i = 0; i < ngpu; ++i) {
        CHECK_CUDA(cudaSetDevice(i));
        create_gpu_streams(checked, least_priority, greatest_priority, &body_stream[i], &halo_stream[i],
                           &halo_stream_2[i], &halo_stream_3[i], &output_stream[i]);
        enable_peer_access(checked, PEER_ACCESS_OPTIONAL, i, ngpu);

        const int points = gpu_domain_local_nx[i] * nY * nZ;
        const size_t map_bytes = static_cast<size_t>(points) * 4;
        const size_t field_bytes = 2 * map_bytes;
        const size_t dmap_bytes = static_cast<size_t>(18 * ndmap) * 4;
        const size_t icmat_bytes = static_cast<size_t>(ncoords * nTic) * 4;
        const size_t icc_bytes = static_cast<size_t>(3 * ncoords) * 4;
        cudaStream_t stream = body_stream[i];
        CHECK_CUDA(cudaMallocAsync(&p_d[i], field_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&ux_d[i], field_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&uy_d[i], field_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&uz_d[i], field_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&rho_d[i], map_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&K_d[i], map_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&beta_d[i], map_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&a_exp_d[i], map_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&dmap_d[i], dmap_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&dcmap_d[i], map_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&icmat_d[i], icmat_bytes, stream));
        CHECK_CUDA(cudaMallocAsync(&icc_d[i], icc_bytes, stream));

        CHECK_CUDA(cudaMemsetAsync(p_d[i], 0, field_bytes, stream));
        CHECK_CUDA(cudaMemsetAsync(ux_d[i], 0, field_bytes, stream));
        CHECK_CUDA(cudaMemsetAsync(uy_d[i], 0, field_bytes, stream));
        CHECK_CUDA(cudaMemsetAsync(uz_d[i], 0, field_bytes, stream));

        // The GPU domain is a run of whole host planes starting at its first plane.
        const int first_plane = gpu_domain_start[i] < 0 ? 0 : gpu_domain_start[i];
        CHECK_CUDA(cudaMemcpyAsync(rho_d[i], rho[first_plane][0], map_bytes, cudaMemcpyHostToDevice, stream));
        CHECK_CUDA(cudaMemcpyAsync(K_d[i], K[first_plane][0], map_bytes, cudaMemcpyHostToDevice, stream));
        CHECK_CUDA(cudaMemcpyAsync(beta_d[i], beta[first_plane][0], map_bytes, cudaMemcpyHostToDevice, stream));
        CHECK_CUDA(cudaMemcpyAsync(a_exp_d[i], a_exp[first_plane][0], map_bytes, cudaMemcpyHostToDevice, stream));
        CHECK_CUDA(cudaMemcpyAsync(dcmap_d[i], dcmap[first_plane][0], map_bytes, cudaMemcpyHostToDevice, stream));
        CHECK_CUDA(cudaMemcpyAsync(dmap_d[i], dmap[0][0], dmap_bytes, cudaMemcpyHostToDevice, stream));
        CHECK_CUDA(cudaMemcpyAsync(icmat_d[i], icmat[0], icmat_bytes, cudaMemcpyHostToDevice, stream));
        CHECK_CUDA(cudaMemcpyAsync(icc_d[i], icc[0], icc_bytes, cudaMemcpyHostToDevice, stream));
    }
    for (int i = 0; i < ngpu; ++i) {
        CHECK_CUDA(cudaSetDevice(i));
        CHECK_CUDA(cudaStreamSynchronize(body_stream[i]));
        CHECK_CUDA(cudaStreamSynchronize(halo_stream[i]));
    }

    FloatWriterContext writer;
    pthread_t writer_thread;
    float* staging_frame;
    if (start_float_writer(checked, &writer, &writer_thread, ncoordsout, &staging_frame) != 0)
        return 1;

    // Per GPU: its output points and their local records {x_local, y, z, x_global}.
    int ncoordsout_local[MAX_GPUS];
    int* out_coords_host[MAX_GPUS];
    float* out_values[MAX_GPUS];
    int *out_coords[MAX_GPUS], *out_index[MAX_GPUS];
    for (int i = 0; i < ngpu; ++i) {
        CHECK_CUDA(cudaSetDevice(i));
        build_output_records_3d(checked, outc[0], ncoordsout, nY, nZ, gpu_domain_local_nx[i], output_local_nx[i],
                                output_start[i], output_end[i], &ncoordsout_local[i], &out_coords_host[i],
                                &out_values[i], &out_coords[i], &out_index[i]);
    }

    // Halo regions GPU i updates: its first 8 own planes (left, region
    // 2i - 1) when it has a left neighbour, its last 8 (right, region 2i)
    // when it has a right one.
    auto has_left = [&](int i) { return ngpu > 1 && i > 0; };
    auto has_right = [&](int i) { return ngpu > 1 && i < ngpu - 1; };

    const dim3 update_block(8, 8, 8);
    const dim3 halo_grid = update_grid(2 * halo, nY, nZ);
    auto launch_fd_u = [&](int i, int region_start, int region_end, const dim3& grid, cudaStream_t stream) {
        launch_kernel(fd_u, grid, update_block, stream, rho_d[i], K_d[i], dmap_d[i], dcmap_d[i], a_exp_d[i], p_d[i],
                      ux_d[i], uy_d[i], uz_d[i], halo, gpu_domain_local_nx[i], nX, nY, nZ, dX, dT, ndmap,
                      region_start, region_end, region_start - gpu_domain_start[i]);
    };
    auto launch_fd_p = [&](int i, int region_start, int region_end, const dim3& grid, cudaStream_t stream) {
        launch_kernel(fd_p, grid, update_block, stream, K_d[i], beta_d[i], dmap_d[i], dcmap_d[i], a_exp_d[i],
                      p_d[i], ux_d[i], uy_d[i], uz_d[i], halo, gpu_domain_local_nx[i], nX, nY, nZ, dX, dT, ndmap,
                      region_start, region_end, region_start - gpu_domain_start[i]);
    };
    // A failed injection launch is reported and the run goes on.
    auto launch_inject = [&](int i, int t, int region_start, int region_end, cudaStream_t stream) {
        launch_kernel(inject_source, dim3((ncoords + 255) / 256, 1), dim3(256, 1), stream, p_d[i], icc_d[i],
                      icmat_d[i], ncoords, t, nY, nZ, nTic, region_start, region_end, gpu_domain_start[i],
                      gpu_domain_local_nx[i], halo);
        const cudaError_t launch_error = cudaGetLastError();
        if (launch_error != cudaSuccess)
            printf("CUDA error: %s\n", cudaGetErrorString(launch_error));
    };
    auto wait_computing_streams = [&]() {
        for (int i = 0; i < ngpu; ++i) {
            CHECK_CUDA(cudaSetDevice(i));
            CHECK_CUDA(cudaStreamSynchronize(body_stream[i]));
            CHECK_CUDA(cudaStreamSynchronize(halo_stream[i]));
            CHECK_CUDA(cudaStreamSynchronize(halo_stream_2[i]));
            CHECK_CUDA(cudaStreamSynchronize(halo_stream_3[i]));
        }
    };

    for (int t = 0; t < nT; ++t) {
        printf("\b\b\b\b\b%0.3f", static_cast<double>(t) / static_cast<double>(nT - 1));
        fflush(stdout);

        // Every GPU is made current in turn, also in a step without injection.
        const int injecting = t < nTic && ncoords > 0;
        for (int i = 0; i < ngpu; ++i) {
            CHECK_CUDA(cudaSetDevice(i));
            if (injecting) {
                if (has_left(i))
                    launch_inject(i, t, halo_start[2 * i - 1], halo_end[2 * i - 1], halo_stream[i]);
                if (has_right(i))
                    launch_inject(i, t, halo_start[2 * i], halo_end[2 * i], halo_stream[i]);
                // The ghost planes get the neighbour's samples too, so that
                // level 0 here equals the neighbour's on every shared plane.
                if (has_left(i))
                    launch_inject(i, t, gpu_domain_start[i], output_start[i], halo_stream[i]);
                if (has_right(i))
                    launch_inject(i, t, output_end[i], gpu_domain_end[i], halo_stream[i]);
                launch_inject(i, t, body_start[i], body_end[i], body_stream[i]);
            }
        }
        // With one GPU the injection and fd_u share body_stream.
        if (injecting && ngpu > 1)
            for (int i = 0; i < ngpu; ++i) {
                CHECK_CUDA(cudaSetDevice(i));
                CHECK_CUDA(cudaStreamSynchronize(halo_stream[i]));
                CHECK_CUDA(cudaStreamSynchronize(body_stream[i]));
            }

        if (ngpu > 1)
            for (int i = 0; i < ngpu; ++i) {
                CHECK_CUDA(cudaSetDevice(i));
                if (has_left(i))
                    launch_fd_u(i, halo_start[2 * i - 1], halo_end[2 * i - 1], halo_grid, halo_stream[i]);
                if (has_right(i))
                    launch_fd_u(i, halo_start[2 * i], halo_end[2 * i], halo_grid, halo_stream[i]);
            }
        for (int i = 0; i < ngpu; ++i) {
            CHECK_CUDA(cudaSetDevice(i));
            // An output range of exactly 16 planes leaves no body to launch.
            if (body_local_nx[i] > 0)
                launch_fd_u(i, body_start[i], body_end[i], update_grid(body_local_nx[i], nY, nZ), body_stream[i]);
        }
        if (ngpu > 1) {
            for (int i = 0; i < ngpu; ++i) {
                CHECK_CUDA(cudaSetDevice(i));
                CHECK_CUDA(cudaStreamSynchronize(halo_stream[i]));
            }
            exchange_halos_async(ux_d, gpu_domain_local_nx, halo_stream, ngpu, nY, nZ, halo);
            exchange_halos_async(uy_d, gpu_domain_local_nx, halo_stream, ngpu, nY, nZ, halo);
            exchange_halos_async(uz_d, gpu_domain_local_nx, halo_stream, ngpu, nY, nZ, halo);
        }
        wait_computing_streams();

        // Every halo-region update of this program runs on halo_stream.
        if (ngpu > 1)
            for (int i = 0; i < ngpu; ++i) {
                CHECK_CUDA(cudaSetDevice(i));
                if (has_right(i))
                    launch_fd_p(i, halo_start[2 * i], halo_end[2 * i], halo_grid, halo_stream[i]);
                if (has_left(i))
                    launch_fd_p(i, halo_start[2 * i - 1], halo_end[2 * i - 1], halo_grid, halo_stream[i]);
            }
        for (int i = 0; i < ngpu; ++i) {
            CHECK_CUDA(cudaSetDevice(i));
            if (body_local_nx[i] > 0)
                launch_fd_p(i, body_start[i], body_end[i], update_grid(body_local_nx[i], nY, nZ), body_stream[i]);
        }
        if (ngpu > 1) {
            for (int i = 0; i < ngpu; ++i) {
                CHECK_CUDA(cudaSetDevice(i));
                CHECK_CUDA(cudaStreamSynchronize(halo_stream[i]));
            }
            exchange_halos_async(p_d, gpu_domain_local_nx, halo_stream, ngpu, nY, nZ, halo);
        }
        wait_computing_streams();

        if (t % modT == 0)
            run_output_step_3d(checked, t, nT, ngpu, nY, nZ, gpu_domain_start, gpu_domain_local_nx, output_start,
                               output_end, ncoordsout_local, p_d, out_coords, out_index, out_values, body_stream,
                               output_stream, staging_frame, ncoordsout, &writer);

        for (int i = 0; i < ngpu; ++i) {
            CHECK_CUDA(cudaSetDevice(i));
            const int level = gpu_domain_local_nx[i] * nY * nZ;
            const dim3 grid((level + 31) / 32, 1);
            launch_kernel(proceed_time, grid, dim3(32, 1), body_stream[i], p_d[i], p_d[i] + level, level);
            launch_kernel(proceed_time, grid, dim3(32, 1), body_stream[i], ux_d[i], ux_d[i] + level, level);
            launch_kernel(proceed_time, grid, dim3(32, 1), body_stream[i], uy_d[i], uy_d[i] + level, level);
            launch_kernel(proceed_time, grid, dim3(32, 1), body_stream[i], uz_d[i], uz_d[i] + level, level);
        }
        for (int i = 0; i < ngpu; ++i) {
            CHECK_CUDA(cudaSetDevice(i));
            CHECK_CUDA(cudaDeviceSynchronize());
        }
    }

    puts("\nDone.");
    cudaFreeHost(staging_frame);
    const int status = stop_float_writer(&writer, writer_thread);
    for (int i = 0; i < ngpu; ++i) {
        CHECK_CUDA(cudaSetDevice(i));
        CHECK_CUDA(cudaFree(p_d[i]));
        CHECK_CUDA(cudaFree(ux_d[i]));
        CHECK_CUDA(cudaFree(uy_d[i]));
        CHECK_CUDA(cudaFree(uz_d[i]));
        CHECK_CUDA(cudaFree(rho_d[i]));
        CHECK_CUDA(cudaFree(K_d[i]));
        CHECK_CUDA(cudaFree(beta_d[i]));
        CHECK_CUDA(cudaFree(dmap_d[i]));
        CHECK_CUDA(cudaFree(dcmap_d[i]));
        CHECK_CUDA(cudaFree(a_exp_d[i]));
        CHECK_CUDA(cudaFree(icmat_d[i]));
        CHECK_CUDA(cudaFree(icc_d[i]));
        CHECK_CUDA(cudaFree(out_coords[i]));
        CHECK_CUDA(cudaFree(out_values[i]));
        CHECK_CUDA(cudaFree(out_index[i]));
        destroy_gpu_streams(checked, body_stream[i], halo_stream[i], halo_stream_2[i], halo_stream_3[i],
                            output_stream[i]);
    }
    return status;
}
