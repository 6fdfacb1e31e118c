// Velocity and pressure updates of the 3D two-relaxation scheme with
// per-axis coefficient maps.
#include "update_kernels.h"

#include "relaxation_3d.h"

// At an active point, with Gx, Gy, Gz the forward derivatives of p0 and
// s = (dT / rho) / (1 + p0/K), per axis a = x, y, z and mechanism k = 1, 2:
//   aux_ak1 = bpmlak * aux_ak0 + Ga * apmlak,
//   ua1 = ua0 - s * ((Ga / kappaa + aux_a1) + aux_a2).
__global__ void fd_u(float* rho, float* K, float* dmap, int* dcmap, float* kappax, float* kappay, float* kappaz,
                     float* apmlx1, float* bpmlx1, float* apmly1, float* bpmly1, float* apmlz1, float* bpmlz1,
                     float* apmlx2, float* bpmlx2, float* apmly2, float* bpmly2, float* apmlz2, float* bpmlz2,
                     float* p, float* ux, float* uy, float* uz, float* aux_x1, float* aux_y1, float* aux_z1,
                     float* aux_x2, float* aux_y2, float* aux_z2, int halo, int gpu_domain_local_nx, int nX, int nY,
                     int nZ, float dX, float dT, int ndmap, int region_start, int region_end, int region_offset)
{
    (void)nX;
    const int n = update_point_3d(halo, nY, nZ, region_start, region_end, region_offset);
    if (n < 0)
        return;
    relax_velocity_3d(n, gpu_domain_local_nx * nY * nZ, nY, nZ, dmap, ndmap, dcmap[n], halo, dX, dT, rho[n], K[n],
                      kappax[n], kappay[n], kappaz[n], apmlx1[n], bpmlx1[n], apmly1[n], bpmly1[n], apmlz1[n],
                      bpmlz1[n], apmlx2[n], bpmlx2[n], apmly2[n], bpmly2[n], apmlz2[n], bpmlz2[n], p, ux, uy, uz,
                      aux_x1, aux_y1, aux_z1, aux_x2, aux_y2, aux_z2);
}

// At an active point, with Dx, Dy, Dz the backward derivatives of ux1, uy1
// and uz1 and f = 1 + p0 (1 - 2 beta)/K, per term c = u (x), v (y), w (z):
//   aux_ck1 = bpmlck * aux_ck0 + Dc * apmlck,
//   S = (((((((Dx/kappau + Dy/kappav) + Dz/kappaw) + aux_u1) + aux_u2)
//        + aux_v1) + aux_v2) + aux_w1) + aux_w2,
//   p1 = p0 - ((K*dT) * S) * f.
__global__ void fd_p(float* K, float* beta, float* dmap, int* dcmap, float* kappau, float* kappav, float* kappaw,
                     float* apmlu1, float* bpmlu1, float* apmlv1, float* bpmlv1, float* apmlw1, float* bpmlw1,
                     float* apmlu2, float* bpmlu2, float* apmlv2, float* bpmlv2, float* apmlw2, float* bpmlw2,
                     float* p, float* ux, float* uy, float* uz, float* aux_u1, float* aux_v1, float* aux_w1,
                     float* aux_u2, float* aux_v2, float* aux_w2, int halo, int gpu_domain_local_nx, int nX, int nY,
                     int nZ, float dX, float dT, int ndmap, int region_start, int region_end, int region_offset)
{
    (void)nX;
    const int n = update_point_3d(halo, nY, nZ, region_start, region_end, region_offset);
    if (n < 0)
        return;
    relax_pressure_3d(n, gpu_domain_local_nx * nY * nZ, nY, nZ, dmap, ndmap, dcmap[n], halo, dX, dT, K[n], beta[n],
                      kappau[n], kappav[n], kappaw[n], apmlu1[n], bpmlu1[n], apmlv1[n], bpmlv1[n], apmlw1[n],
                      bpmlw1[n], apmlu2[n], bpmlu2[n], apmlv2[n], bpmlv2[n], apmlw2[n], bpmlw2[n], p, ux, uy, uz,
                      aux_u1, aux_v1, aux_w1, aux_u2, aux_v2, aux_w2);
}
