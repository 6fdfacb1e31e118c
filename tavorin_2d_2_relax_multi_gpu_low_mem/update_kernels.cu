// Velocity and pressure updates of the 2D two-relaxation scheme with shared
// coefficient maps.
#include "update_kernels.h"

#include "kernel_launch.h"
#include "relaxation_2d.h"

// No thread writes a map or the coefficient table while an update runs, so
// the kernels read them through const __restrict__ pointers: read-only loads.
// Each shared map is loaded once at the point, after the derivatives (fewer
// registers stay live across the stencil), and serves both axes.

// At an active point, with Gx, Gy the forward derivatives of p0 and
// s = (dT / rho) / (1 + p0/K), per axis a = x, y and mechanism k = 1, 2:
//   aux_ak1 = bpmlxk * aux_ak0 + Ga * apmlxk,
//   ua1 = ua0 - s * ((Ga / kappax + aux_a1) + aux_a2).
__global__ void fd_u(float* rho, float* K, float* dmap, int* dcmap, float* kappax, float* apmlx1, float* bpmlx1,
                     float* apmlx2, float* bpmlx2, float* p, float* ux, float* uy, float* aux_x1, float* aux_y1,
                     float* aux_x2, float* aux_y2, int halo, int gpu_domain_local_nx, int nX, int nY, float dX,
                     float dT, int ndmap, int region_start, int region_end, int region_offset)
{
    (void)nX;
    const float* __restrict__ const rho_map = rho;
    const float* __restrict__ const K_map = K;
    const float* __restrict__ const dmap_table = dmap;
    const int* __restrict__ const dcmap_map = dcmap;
    const float* __restrict__ const kappax_map = kappax;
    const float* __restrict__ const apmlx1_map = apmlx1;
    const float* __restrict__ const bpmlx1_map = bpmlx1;
    const float* __restrict__ const apmlx2_map = apmlx2;
    const float* __restrict__ const bpmlx2_map = bpmlx2;
    const int n = update_point_2d(halo, nY, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY;
    with_coefficient_set(dmap_table, ndmap, dcmap_map[n], halo,
                         [&](const auto& weights, int weight_stride, int terms, float cross) {
        float gx, gy;
        forward_derivatives_2d(p, n, nY, weights, weight_stride, terms, cross, dX, gx, gy);
        const float kappa = kappax_map[n];
        const float a1 = apmlx1_map[n], b1 = bpmlx1_map[n], a2 = apmlx2_map[n], b2 = bpmlx2_map[n];
        relax_velocity_2d(n, level, gx, gy, dT, rho_map[n], K_map[n], kappa, kappa, a1, b1, a1, b1, a2, b2, a2, b2, p,
                          ux, uy, aux_x1, aux_y1, aux_x2, aux_y2);
    });
}
TAVORIN_REGISTER_KERNEL(fd_u);

// At an active point, with Dx, Dy the backward derivatives of ux1 and uy1
// and f = 1 + p0 (1 - 2 beta)/K, per term c = u (x), w (y):
//   aux_ck1 = bpmluk * aux_ck0 + Dc * apmluk,
//   S = ((((Dx/kappau + Dy/kappau) + aux_u1) + aux_u2) + aux_w1) + aux_w2,
//   p1 = p0 - ((K*dT) * S) * f.
__global__ void fd_p(float* K, float* beta, float* dmap, int* dcmap, float* kappau, float* apmlu1, float* bpmlu1,
                     float* apmlu2, float* bpmlu2, float* p, float* ux, float* uy, float* aux_u1, float* aux_w1,
                     float* aux_u2, float* aux_w2, int halo, int gpu_domain_local_nx, int nX, int nY, float dX,
                     float dT, int ndmap, int region_start, int region_end, int region_offset)
{
    (void)nX;
    const float* __restrict__ const K_map = K;
    const float* __restrict__ const beta_map = beta;
    const float* __restrict__ const dmap_table = dmap;
    const int* __restrict__ const dcmap_map = dcmap;
    const float* __restrict__ const kappau_map = kappau;
    const float* __restrict__ const apmlu1_map = apmlu1;
    const float* __restrict__ const bpmlu1_map = bpmlu1;
    const float* __restrict__ const apmlu2_map = apmlu2;
    const float* __restrict__ const bpmlu2_map = bpmlu2;
    const int n = update_point_2d(halo, nY, region_start, region_end, region_offset);
    if (n < 0)
        return;
    const int level = gpu_domain_local_nx * nY;
    with_coefficient_set(dmap_table, ndmap, dcmap_map[n], halo,
                         [&](const auto& weights, int weight_stride, int terms, float cross) {
        float dx, dy;
        backward_derivatives_2d(ux + level, uy + level, n, nY, weights, weight_stride, terms, cross, dX, dx, dy);
        const float kappa = kappau_map[n];
        const float a1 = apmlu1_map[n], b1 = bpmlu1_map[n], a2 = apmlu2_map[n], b2 = bpmlu2_map[n];
        relax_pressure_2d(n, level, dx, dy, dT, K_map[n], beta_map[n], kappa, kappa, a1, b1, a1, b1, a2, b2, a2, b2, p,
                          aux_u1, aux_w1, aux_u2, aux_w2);
    });
}
TAVORIN_REGISTER_KERNEL(fd_p);
