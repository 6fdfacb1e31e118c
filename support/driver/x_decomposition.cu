// The x decomposition: which global x planes each GPU holds, owns and updates.
#include "x_decomposition.h"

#include <cstdio>

void decompose_x(int nX, int ngpu, x_decomposition_tables x_planes)
{
    int* domain_start = x_planes[gpu_domain_start];
    int* domain_end = x_planes[gpu_domain_end];
    int* domain_nx = x_planes[gpu_domain_local_nx];
    int* own_start = x_planes[output_start];
    int* own_end = x_planes[output_end];
    int* own_nx = x_planes[output_local_nx];
    int* bstart = x_planes[body_start];
    int* bend = x_planes[body_end];
    int* bnx = x_planes[body_local_nx];
    int* hstart = x_planes[halo_start];
    int* hend = x_planes[halo_end];
    int* hnx = x_planes[halo_local_nx];

    // The first r GPUs take one plane more.
    const int q = nX / ngpu;
    const int r = nX % ngpu;

    for (int i = 0; i < ngpu; ++i) {
        if (ngpu == 1) {
            domain_start[i] = 0;
            domain_end[i] = nX;
            domain_nx[i] = nX;
        } else if (i == 0) {
            domain_start[i] = 0;
            domain_nx[i] = q + (0 < r ? 1 : 0) + halo;
            domain_end[i] = domain_nx[i];
        } else {
            // The previous domain ends halo ghost planes past its output
            // range, this one starts halo ghost planes before its own.
            domain_start[i] = domain_end[i - 1] - 2 * halo;
            const int own = q + (i < r ? 1 : 0);
            domain_nx[i] = own + (i == ngpu - 1 ? halo : 2 * halo);
            domain_end[i] = domain_start[i] + domain_nx[i];
        }
        printf("GPU %d: global range [%d, %d), gpu_domain_local_nx = %d\n", i, domain_start[i], domain_end[i],
               domain_nx[i]);
    }

    for (int i = 0; i < ngpu; ++i) {
        if (ngpu == 1) {
            own_start[i] = 0;
            own_end[i] = nX;
            own_nx[i] = nX;
        } else {
            own_start[i] = i == 0 ? 0 : own_end[i - 1];
            own_nx[i] = q + (i < r ? 1 : 0);
            own_end[i] = own_start[i] + own_nx[i];
        }
        printf("Output GPU %d: global range [%d, %d), gpu_domain_local_nx = %d\n", i, own_start[i], own_end[i],
               own_nx[i]);
    }
    fflush(stdout);

    // Each output range loses its first and last halo planes to the halo
    // regions or to the fixed border.
    const int qb = (nX - 2 * halo * ngpu) / ngpu;
    const int rb = (nX - 2 * halo * ngpu) % ngpu;
    for (int i = 0; i < ngpu; ++i) {
        if (ngpu == 1) {
            bstart[i] = halo;
            bend[i] = nX - halo;
            bnx[i] = qb;
        } else {
            bstart[i] = i == 0 ? halo : bend[i - 1] + 2 * halo;
            bnx[i] = qb + (i < rb ? 1 : 0);
            bend[i] = bstart[i] + bnx[i];
        }
        printf("Body region %d: global range [%d, %d), body_local_nx = %d\n", i, bstart[i], bend[i], bnx[i]);
    }
    fflush(stdout);

    if (ngpu > 1) {
        for (int k = 0; k < 2 * ngpu - 2; ++k) {
            if (k % 2 == 0) {
                hstart[k] = bend[k / 2];
                hend[k] = hstart[k] + halo;
            } else {
                hstart[k] = hstart[k - 1] + halo;
                hend[k] = hstart[k - 1] + 2 * halo;
            }
            hnx[k] = halo;
            printf("Halo region %d: global range [%d, %d), halo_local_nx = %d\n", k, hstart[k], hend[k], hnx[k]);
        }
    }
    fflush(stdout);
}

int halo_regions_of_gpu(int i, int ngpu, int regions[2])
{
    int count = 0;
    if (ngpu > 1 && i > 0)
        regions[count++] = 2 * i - 1;
    if (ngpu > 1 && i < ngpu - 1)
        regions[count++] = 2 * i;
    return count;
}
