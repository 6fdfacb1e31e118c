// Velocity and pressure updates of the 3D two-relaxation scheme with
// per-axis coefficient maps.
#include "update_kernels.h"

#include "kernel_launch.h"
#include "relaxation_3d.h"

// No thread writes a map or the coefficient table while an update runs, so
// the kernels read them through const __restrict__ pointers: read-only loads.
// The map values at the point are loaded once, after the derivatives: fewer
// registers stay live across the stencil.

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
    const float* __restrict__ const rho_map = rho;
    const float* __restrict__ const K_map = K;
    const float* __restrict__ const dmap_table = dmap;
    const int* __restrict__ const dcmap_map = dcmap;
    const float* __restrict__ const kappax_map = kappax;
    const float* __restrict__ const kappay_map = kappay;
    const float* __restrict__ const kappaz_map = kappaz;
    const float* __restrict__ const apmlx1_map = apmlx1;
    const float* __restrict__ const bpmlx1_map = bpmlx1;
    const float* __restrict__ const apmly1_map = apmly1;
    const float* __restrict__ const bpmly1_map = bpmly1;
    const float* __restrict__ const apmlz1_map = apmlz1;
    const float* __restrict__ const bpmlz1_map = bpmlz1;
    const float* __restrict__ const apmlx2_map = apmlx2;
    const float* __restrict__ const bpmlx2_map = bpmlx2;
    const float* __restrict__ const apmly2_map = apmly2;
    const float* __restrict__ const bpmly2_map = bpmly2;
    const float* __restrict__ const apmlz2_map = apmlz2;
    const float* __restrict__ const bpmlz2_map = bpmlz2;
    const int n = update_point_3d(halo, nY, nZ, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY * nZ;
    with_coefficient_set(dmap_table, ndmap, dcmap_map[n], halo,
                         [&](const auto& weights, int weight_stride, int terms, float cross) {
        float gx, gy, gz;
        forward_derivatives_3d(p, n, nY, nZ, weights, weight_stride, terms, cross, dX, gx, gy, gz);
        relax_velocity_3d(n, level, gx, gy, gz, dT, rho_map[n], K_map[n], kappax_map[n], kappay_map[n], kappaz_map[n],
                          apmlx1_map[n], bpmlx1_map[n], apmly1_map[n], bpmly1_map[n], apmlz1_map[n], bpmlz1_map[n],
                          apmlx2_map[n], bpmlx2_map[n], apmly2_map[n], bpmly2_map[n], apmlz2_map[n], bpmlz2_map[n], p,
                          ux, uy, uz, aux_x1, aux_y1, aux_z1, aux_x2, aux_y2, aux_z2);
    });
}
TAVORIN_REGISTER_KERNEL(fd_u);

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
    const float* __restrict__ const K_map = K;
    const float* __restrict__ const beta_map = beta;
    const float* __restrict__ const dmap_table = dmap;
    const int* __restrict__ const dcmap_map = dcmap;
    const float* __restrict__ const kappau_map = kappau;
    const float* __restrict__ const kappav_map = kappav;
    const float* __restrict__ const kappaw_map = kappaw;
    const float* __restrict__ const apmlu1_map = apmlu1;
    const float* __restrict__ const bpmlu1_map = bpmlu1;
    const float* __restrict__ const apmlv1_map = apmlv1;
    const float* __restrict__ const bpmlv1_map = bpmlv1;
    const float* __restrict__ const apmlw1_map = apmlw1;
    const float* __restrict__ const bpmlw1_map = bpmlw1;
    const float* __restrict__ const apmlu2_map = apmlu2;
    const float* __restrict__ const bpmlu2_map = bpmlu2;
    const float* __restrict__ const apmlv2_map = apmlv2;
    const float* __restrict__ const bpmlv2_map = bpmlv2;
    const float* __restrict__ const apmlw2_map = apmlw2;
    const float* __restrict__ const bpmlw2_map = bpmlw2;
    const int n = update_point_3d(halo, nY, nZ, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY * nZ;
    with_coefficient_set(dmap_table, ndmap, dcmap_map[n], halo,
                         [&](const auto& weights, int weight_stride, int terms, float cross) {
        float dx, dy, dz;
        backward_derivatives_3d(ux + level, uy + level, uz + level, n, nY, nZ, weights, weight_stride, terms, cross, dX,
                                dx, dy, dz);
        relax_pressure_3d(n, level, dx, dy, dz, dT, K_map[n], beta_map[n], kappau_map[n], kappav_map[n], kappaw_map[n],
                          apmlu1_map[n], bpmlu1_map[n], apmlv1_map[n], bpmlv1_map[n], apmlw1_map[n], bpmlw1_map[n],
                          apmlu2_map[n], bpmlu2_map[n], apmlv2_map[n], bpmlv2_map[n], apmlw2_map[n], bpmlw2_map[n], p,
                          aux_u1, aux_v1, aux_w1, aux_u2, aux_v2, aux_w2);
    });
}
TAVORIN_REGISTER_KERNEL(fd_p);
