// Velocity and pressure updates of the 3D exponential-attenuation scheme.
#include "update_kernels.h"

#include "kernel_launch.h"
#include "stencil_3d.h"

// No thread writes a map or the coefficient table while an update runs, so
// the kernels read them through const __restrict__ pointers: read-only loads.
// Each value at the point is loaded once, after the derivatives (fewer
// registers live across the stencil) and before the first store.

// At an active point (x, y, z), with P = p0(x, y, z), Gx, Gy, Gz the forward
// derivatives of p0 and s = (dT / rho) / (1 + P/K):
//   ux1 = a_exp * (ux0 - Gx*s),  uy1 = a_exp * (uy0 - Gy*s),  uz1 = a_exp * (uz0 - Gz*s).
// Each value is stored once; it has the bits of storing U0 - G*s and then
// scaling it in place.
__global__ void fd_u(float* rho, float* K, float* dmap, int* dcmap, float* a_exp, float* p, float* ux, float* uy,
                     float* uz, int halo, int gpu_domain_local_nx, int nX, int nY, int nZ, float dX, float dT,
                     int ndmap, int region_start, int region_end, int region_offset)
{
    (void)nX;
    const float* __restrict__ const rho_map = rho;
    const float* __restrict__ const K_map = K;
    const float* __restrict__ const a_exp_map = a_exp;
    const float* __restrict__ const dmap_table = dmap;
    const int* __restrict__ const dcmap_map = dcmap;
    const int n = update_point_3d(halo, nY, nZ, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY * nZ;
    with_coefficient_set(dmap_table, ndmap, dcmap_map[n], halo,
                         [&](const auto& weights, int weight_stride, int terms, float cross) {
        float gx, gy, gz;
        forward_derivatives_3d(p, n, nY, nZ, weights, weight_stride, terms, cross, dX, gx, gy, gz);
        const float s = velocity_scale(dT, rho_map[n], K_map[n], p[n]);
        const float attenuation = a_exp_map[n];
        const float ux0 = ux[n];
        const float uy0 = uy[n];
        const float uz0 = uz[n];
        ux[level + n] = attenuation * (ux0 - gx * s);
        uy[level + n] = attenuation * (uy0 - gy * s);
        uz[level + n] = attenuation * (uz0 - gz * s);
    });
}
TAVORIN_REGISTER_KERNEL(fd_u);

// At an active point (x, y, z), with P = p0(x, y, z), Bx, By, Bz the backward
// derivatives of ux1, uy1 and uz1 and f = 1 + P (1 - 2 beta)/K:
//   q = (Bx + By) + Bz,  p1 = a_exp * (P - ((K*dT)*q) * f).
__global__ void fd_p(float* K, float* beta, float* dmap, int* dcmap, float* a_exp, float* p, float* ux, float* uy,
                     float* uz, int halo, int gpu_domain_local_nx, int nX, int nY, int nZ, float dX, float dT,
                     int ndmap, int region_start, int region_end, int region_offset)
{
    (void)nX;
    const float* __restrict__ const K_map = K;
    const float* __restrict__ const beta_map = beta;
    const float* __restrict__ const a_exp_map = a_exp;
    const float* __restrict__ const dmap_table = dmap;
    const int* __restrict__ const dcmap_map = dcmap;
    const int n = update_point_3d(halo, nY, nZ, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY * nZ;
    with_coefficient_set(dmap_table, ndmap, dcmap_map[n], halo,
                         [&](const auto& weights, int weight_stride, int terms, float cross) {
        float bx, by, bz;
        backward_derivatives_3d(ux + level, uy + level, uz + level, n, nY, nZ, weights, weight_stride, terms, cross, dX,
                                bx, by, bz);
        const float pressure = p[n];
        const float bulk = K_map[n];
        const float q = (bx + by) + bz;
        const float f = nonlinear_factor(pressure, bulk, beta_map[n]);
        p[level + n] = a_exp_map[n] * (pressure - ((bulk * dT) * q) * f);
    });
}
TAVORIN_REGISTER_KERNEL(fd_p);
