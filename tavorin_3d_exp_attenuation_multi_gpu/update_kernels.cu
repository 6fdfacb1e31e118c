// Velocity and pressure updates of the 3D exponential-attenuation scheme.
#include "update_kernels.h"

#include "stencil_3d.h"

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
    const int n = update_point_3d(halo, nY, nZ, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int x_step = nY * nZ;
    const int y_step = nZ;
    const int z_step = 1;
    const int level = gpu_domain_local_nx * x_step;
    const int m = dcmap[n];
    const float gx = forward_derivative_3d(p, n, x_step, y_step, z_step, dmap, ndmap, m, halo, dX);
    const float gy = forward_derivative_3d(p, n, y_step, x_step, z_step, dmap, ndmap, m, halo, dX);
    const float gz = forward_derivative_3d(p, n, z_step, x_step, y_step, dmap, ndmap, m, halo, dX);
    const float s = velocity_scale(dT, rho[n], K[n], p[n]);
    const float attenuation = a_exp[n];
    ux[level + n] = attenuation * (ux[n] - gx * s);
    uy[level + n] = attenuation * (uy[n] - gy * s);
    uz[level + n] = attenuation * (uz[n] - gz * s);
}

// At an active point (x, y, z), with P = p0(x, y, z), Bx, By, Bz the backward
// derivatives of ux1, uy1 and uz1 and f = 1 + P (1 - 2 beta)/K:
//   q = (Bx + By) + Bz,  p1 = a_exp * (P - ((K*dT)*q) * f).
__global__ void fd_p(float* K, float* beta, float* dmap, int* dcmap, float* a_exp, float* p, float* ux, float* uy,
                     float* uz, int halo, int gpu_domain_local_nx, int nX, int nY, int nZ, float dX, float dT,
                     int ndmap, int region_start, int region_end, int region_offset)
{
    (void)nX;
    const int n = update_point_3d(halo, nY, nZ, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int x_step = nY * nZ;
    const int y_step = nZ;
    const int z_step = 1;
    const int level = gpu_domain_local_nx * x_step;
    const int m = dcmap[n];
    const float bx = backward_derivative_3d(ux + level, n, x_step, y_step, z_step, dmap, ndmap, m, halo, dX);
    const float by = backward_derivative_3d(uy + level, n, y_step, x_step, z_step, dmap, ndmap, m, halo, dX);
    const float bz = backward_derivative_3d(uz + level, n, z_step, x_step, y_step, dmap, ndmap, m, halo, dX);
    const float pressure = p[n];
    const float q = (bx + by) + bz;
    const float f = nonlinear_factor(pressure, K[n], beta[n]);
    p[level + n] = a_exp[n] * (pressure - ((K[n] * dT) * q) * f);
}
