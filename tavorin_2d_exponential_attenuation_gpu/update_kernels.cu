// Velocity and pressure updates of the 2D exponential-attenuation scheme.
#include "update_kernels.h"

#include "kernel_launch.h"
#include "stencil_2d.h"

// No thread writes a map or the coefficient table while an update runs, so
// the kernels read them through const __restrict__ pointers: read-only loads.
// Each value at the point is loaded once, after the derivatives (fewer
// registers live across the stencil) and before the first store.

// At an active point (x, j), with P = p0(x, j), Gx, Gy the forward
// derivatives of p0 and s = (dT / rho) / (1 + P/K):
//   ux1 = a_exp * (ux0 - Gx*s),  uy1 = a_exp * (uy0 - Gy*s).
__global__ void fd_u(float* rho, float* K, float* dmap, int* dcmap, float* a_exp, float* p, float* ux, float* uy,
                     int halo, int gpu_domain_local_nx, int nX, int nY, float dX, float dT, int ndmap,
                     int region_start, int region_end, int region_offset)
{
    (void)nX;
    const float* __restrict__ const rho_map = rho;
    const float* __restrict__ const K_map = K;
    const float* __restrict__ const a_exp_map = a_exp;
    const float* __restrict__ const dmap_table = dmap;
    const int* __restrict__ const dcmap_map = dcmap;
    const int n = update_point_2d(halo, nY, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY;
    with_coefficient_set(dmap_table, ndmap, dcmap_map[n], halo,
                         [&](const auto& weights, int weight_stride, int terms, float cross) {
        float gx, gy;
        forward_derivatives_2d(p, n, nY, weights, weight_stride, terms, cross, dX, gx, gy);
        const float s = velocity_scale(dT, rho_map[n], K_map[n], p[n]);
        const float attenuation = a_exp_map[n];
        const float ux0 = ux[n];
        const float uy0 = uy[n];
        ux[level + n] = attenuation * (ux0 - gx * s);
        uy[level + n] = attenuation * (uy0 - gy * s);
    });
}
TAVORIN_REGISTER_KERNEL(fd_u);

// At an active point (x, j), with P = p0(x, j), Dx, Dy the backward
// derivatives of ux1 and uy1 and f = 1 + P (1 - 2 beta)/K:
//   q = (K*dT) * (Dx + Dy),  p1 = a_exp * (P - q*f).
__global__ void fd_p(float* K, float* beta, float* dmap, int* dcmap, float* a_exp, float* p, float* ux, float* uy,
                     int halo, int gpu_domain_local_nx, int nX, int nY, float dX, float dT, int ndmap,
                     int region_start, int region_end, int region_offset)
{
    (void)nX;
    const float* __restrict__ const K_map = K;
    const float* __restrict__ const beta_map = beta;
    const float* __restrict__ const a_exp_map = a_exp;
    const float* __restrict__ const dmap_table = dmap;
    const int* __restrict__ const dcmap_map = dcmap;
    const int n = update_point_2d(halo, nY, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY;
    with_coefficient_set(dmap_table, ndmap, dcmap_map[n], halo,
                         [&](const auto& weights, int weight_stride, int terms, float cross) {
        float dx, dy;
        backward_derivatives_2d(ux + level, uy + level, n, nY, weights, weight_stride, terms, cross, dX, dx, dy);
        const float pressure = p[n];
        const float bulk = K_map[n];
        const float q = (bulk * dT) * (dx + dy);
        const float f = nonlinear_factor(pressure, bulk, beta_map[n]);
        p[level + n] = a_exp_map[n] * (pressure - q * f);
    });
}
TAVORIN_REGISTER_KERNEL(fd_p);
