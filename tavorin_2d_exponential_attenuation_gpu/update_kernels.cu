// Velocity and pressure updates of the 2D exponential-attenuation scheme.
#include "update_kernels.h"

#include "stencil_2d.h"

// At an active point (x, j), with P = p0(x, j), Gx, Gy the forward
// derivatives of p0 and s = (dT / rho) / (1 + P/K):
//   ux1 = a_exp * (ux0 - Gx*s),  uy1 = a_exp * (uy0 - Gy*s).
__global__ void fd_u(float* rho, float* K, float* dmap, int* dcmap, float* a_exp, float* p, float* ux, float* uy,
                     int halo, int gpu_domain_local_nx, int nX, int nY, float dX, float dT, int ndmap,
                     int region_start, int region_end, int region_offset)
{
    (void)nX;
    const int n = update_point_2d(halo, nY, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY;
    const int m = dcmap[n];
    const float gx = forward_derivative_2d(p, n, nY, 1, dmap, ndmap, m, halo, dX);
    const float gy = forward_derivative_2d(p, n, 1, nY, dmap, ndmap, m, halo, dX);
    const float s = velocity_scale(dT, rho[n], K[n], p[n]);
    const float attenuation = a_exp[n];
    ux[level + n] = attenuation * (ux[n] - gx * s);
    uy[level + n] = attenuation * (uy[n] - gy * s);
}

// At an active point (x, j), with P = p0(x, j), Dx, Dy the backward
// derivatives of ux1 and uy1 and f = 1 + P (1 - 2 beta)/K:
//   q = (K*dT) * (Dx + Dy),  p1 = a_exp * (P - q*f).
__global__ void fd_p(float* K, float* beta, float* dmap, int* dcmap, float* a_exp, float* p, float* ux, float* uy,
                     int halo, int gpu_domain_local_nx, int nX, int nY, float dX, float dT, int ndmap,
                     int region_start, int region_end, int region_offset)
{
    (void)nX;
    const int n = update_point_2d(halo, nY, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY;
    const int m = dcmap[n];
    const float dx = backward_derivative_2d(ux + level, n, nY, 1, dmap, ndmap, m, halo, dX);
    const float dy = backward_derivative_2d(uy + level, n, 1, nY, dmap, ndmap, m, halo, dX);
    const float pressure = p[n];
    const float q = (K[n] * dT) * (dx + dy);
    const float f = nonlinear_factor(pressure, K[n], beta[n]);
    p[level + n] = a_exp[n] * (pressure - q * f);
}
