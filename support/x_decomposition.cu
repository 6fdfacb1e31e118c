// The x decomposition: which global x planes each GPU holds, owns and updates.
#include "x_decomposition.h"

#include <cstdio>

// Stencil half-width: width of every halo region and of the fixed border.
static const int halo = 8;

void decompose_x(int nX, int ngpu, int* gpu_domain_start, int* gpu_domain_end, int* gpu_domain_local_nx,
                 int* output_start, int* output_end, int* output_local_nx, int* body_start, int* body_end,
                 int* body_local_nx, int* halo_start, int* halo_end, int* halo_local_nx)
{
    // The first r GPUs take one plane more.
    const int q = nX / ngpu;
    const int r = nX % ngpu;

    for (int i = 0; i < ngpu; ++i) {
        if (ngpu == 1) {
            gpu_domain_start[i] = 0;
            gpu_domain_end[i] = nX;
            gpu_domain_local_nx[i] = nX;
        } else if (i == 0) {
            gpu_domain_start[i] = 0;
            gpu_domain_local_nx[i] = q + (0 < r ? 1 : 0) + halo;
            gpu_domain_end[i] = gpu_domain_local_nx[i];
        } else {
            // The previous domain ends 8 ghost planes past its output range,
            // this one starts 8 ghost planes before its own.
            gpu_domain_start[i] = gpu_domain_end[i - 1] - 2 * halo;
            const int own = q + (i < r ? 1 : 0);
            gpu_domain_local_nx[i] = own + (i == ngpu - 1 ? halo : 2 * halo);
            gpu_domain_end[i] = gpu_domain_start[i] + gpu_domain_local_nx[i];
        }
        printf("GPU %d: global range [%d, %d), gpu_domain_local_nx = %d\n", i, gpu_domain_start[i],
               gpu_domain_end[i], gpu_domain_local_nx[i]);
    }

    for (int i = 0; i < ngpu; ++i) {
        if (ngpu == 1) {
            output_start[i] = 0;
            output_end[i] = nX;
            output_local_nx[i] = nX;
        } else {
            output_start[i] = i == 0 ? 0 : output_end[i - 1];
            output_local_nx[i] = q + (i < r ? 1 : 0);
            output_end[i] = output_start[i] + output_local_nx[i];
        }
        printf("Output GPU %d: global range [%d, %d), gpu_domain_local_nx = %d\n", i, output_start[i],
               output_end[i], output_local_nx[i]);
    }
    fflush(stdout);

    // Each output range loses its first and last 8 planes to the halo regions
    // or to the fixed border.
    const int qb = (nX - 2 * halo * ngpu) / ngpu;
    const int rb = (nX - 2 * halo * ngpu) % ngpu;
    for (int i = 0; i < ngpu; ++i) {
        if (ngpu == 1) {
            body_start[i] = halo;
            body_end[i] = nX - halo;
            body_local_nx[i] = qb;
        } else {
            body_start[i] = i == 0 ? halo : body_end[i - 1] + 2 * halo;
            body_local_nx[i] = qb + (i < rb ? 1 : 0);
            body_end[i] = body_start[i] + body_local_nx[i];
        }
        printf("Body region %d: global range [%d, %d), body_local_nx = %d\n", i, body_start[i], body_end[i],
               body_local_nx[i]);
    }
    fflush(stdout);

    if (ngpu > 1) {
        for (int k = 0; k < 2 * ngpu - 2; ++k) {
            if (k % 2 == 0) {
                halo_start[k] = body_end[k / 2];
                halo_end[k] = halo_start[k] + halo;
            } else {
                halo_start[k] = halo_start[k - 1] + halo;
                halo_end[k] = halo_start[k - 1] + 2 * halo;
            }
            halo_local_nx[k] = halo;
            printf("Halo region %d: global range [%d, %d), halo_local_nx = %d\n", k, halo_start[k], halo_end[k],
                   halo_local_nx[k]);
        }
    }
    fflush(stdout);
}
