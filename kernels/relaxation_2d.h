// The point updates of the 2D two-relaxation scheme, shared by the program
// with a map per axis and the low-memory one with one map for both axes:
// the kernels look up their point, take its derivatives and its map values
// and call these.
#pragma once

#include "relaxation_terms.h"
#include "stencil_2d.h"

// Velocity update at active point n of a GPU domain (index n in a map and in
// level 0, level = gpu_domain_local_nx * nY), with G the forward derivatives
// of p0 at the point:
//   aux_x1 = b_x1 * aux_x1 + Gx * a_x1, aux_x2 likewise with a_x2, b_x2,
//   aux_y1, aux_y2 with Gy and the y maps (written in this order);
//   s = (dT / rho) / (1 + p0 / K);
//   ux1 = ux0 - s * ((Gx / kappa_x + aux_x1) + aux_x2), uy1 likewise.
// Fields: p read at level 0; ux, uy and the four auxiliary fields read at
// level 0 and written at level 1, at n only. Every read comes before the
// first store, which might alias it.
__device__ __forceinline__ void relax_velocity_2d(int n, int level, float gx, float gy, float dT, float rho, float K,
                                                  float kappa_x, float kappa_y, float a_x1, float b_x1, float a_y1,
                                                  float b_y1, float a_x2, float b_x2, float a_y2, float b_y2,
                                                  const float* p, float* ux, float* uy, float* aux_x1, float* aux_y1,
                                                  float* aux_x2, float* aux_y2)
{
    const float x1 = relaxation_step(gx, a_x1, b_x1, aux_x1[n]);
    const float x2 = relaxation_step(gx, a_x2, b_x2, aux_x2[n]);
    const float y1 = relaxation_step(gy, a_y1, b_y1, aux_y1[n]);
    const float y2 = relaxation_step(gy, a_y2, b_y2, aux_y2[n]);
    const float s = velocity_scale(dT, rho, K, p[n]);
    const float ux0 = ux[n];
    const float uy0 = uy[n];
    aux_x1[level + n] = x1;
    aux_x2[level + n] = x2;
    aux_y1[level + n] = y1;
    aux_y2[level + n] = y2;
    ux[level + n] = relaxed_velocity(ux0, s, gx, kappa_x, x1, x2);
    uy[level + n] = relaxed_velocity(uy0, s, gy, kappa_y, y1, y2);
}

// Pressure update at active point n, with D the backward derivatives of ux1
// and uy1 at the point:
//   aux_u1, aux_u2 with Dx and the u maps, aux_w1, aux_w2 with Dy and the w
//   maps (written in this order);
//   S = ((((Dx / kappa_u + Dy / kappa_w) + aux_u1) + aux_u2) + aux_w1) + aux_w2;
//   p1 = p0 - ((K * dT) * S) * (1 + p0 (1 - 2 beta) / K).
// Fields: p and the four auxiliary fields read at level 0 and written at
// level 1, at n only, every read before the first store.
__device__ __forceinline__ void relax_pressure_2d(int n, int level, float dx, float dy, float dT, float K, float beta,
                                                  float kappa_u, float kappa_w, float a_u1, float b_u1, float a_w1,
                                                  float b_w1, float a_u2, float b_u2, float a_w2, float b_w2, float* p,
                                                  float* aux_u1, float* aux_w1, float* aux_u2, float* aux_w2)
{
    const float u1 = relaxation_step(dx, a_u1, b_u1, aux_u1[n]);
    const float u2 = relaxation_step(dx, a_u2, b_u2, aux_u2[n]);
    const float w1 = relaxation_step(dy, a_w1, b_w1, aux_w1[n]);
    const float w2 = relaxation_step(dy, a_w2, b_w2, aux_w2[n]);
    const float pressure = p[n];
    aux_u1[level + n] = u1;
    aux_u2[level + n] = u2;
    aux_w1[level + n] = w1;
    aux_w2[level + n] = w2;
    const float sum = divergence_sum_2d(dx, kappa_u, dy, kappa_w, u1, u2, w1, w2);
    p[level + n] = relaxed_pressure(pressure, K, dT, sum, nonlinear_factor(pressure, K, beta));
}
