// The point updates of the 3D two-relaxation scheme, shared by the program
// with a map per axis and the low-memory one with one map for all axes: the
// kernels look up their point, take its derivatives and its map values and
// call these.
#pragma once

#include "relaxation_terms.h"
#include "stencil_3d.h"

// Velocity update at active point n of a GPU domain (index n in a map and in
// level 0, level = gpu_domain_local_nx * nY * nZ), with G the forward
// derivatives of p0 at the point:
//   aux_x1 = b_x1 * aux_x1 + Gx * a_x1, aux_x2 likewise with a_x2, b_x2, then
//   the y and z fields with Gy, Gz and their maps (written x1, x2, y1, y2,
//   z1, z2);
//   s = (dT / rho) / (1 + p0 / K);
//   ux1 = ux0 - s * ((Gx / kappa_x + aux_x1) + aux_x2), uy1, uz1 likewise.
// Fields: p read at level 0; the velocities and the six auxiliary fields
// read at level 0 and written at level 1, at n only. Every read comes before
// the first store, which might alias it.
__device__ __forceinline__ void relax_velocity_3d(int n, int level, float gx, float gy, float gz, float dT, float rho,
                                                  float K, float kappa_x, float kappa_y, float kappa_z, float a_x1,
                                                  float b_x1, float a_y1, float b_y1, float a_z1, float b_z1,
                                                  float a_x2, float b_x2, float a_y2, float b_y2, float a_z2,
                                                  float b_z2, const float* p, float* ux, float* uy, float* uz,
                                                  float* aux_x1, float* aux_y1, float* aux_z1, float* aux_x2,
                                                  float* aux_y2, float* aux_z2)
{
    const float x1 = relaxation_step(gx, a_x1, b_x1, aux_x1[n]);
    const float x2 = relaxation_step(gx, a_x2, b_x2, aux_x2[n]);
    const float y1 = relaxation_step(gy, a_y1, b_y1, aux_y1[n]);
    const float y2 = relaxation_step(gy, a_y2, b_y2, aux_y2[n]);
    const float z1 = relaxation_step(gz, a_z1, b_z1, aux_z1[n]);
    const float z2 = relaxation_step(gz, a_z2, b_z2, aux_z2[n]);
    const float s = velocity_scale(dT, rho, K, p[n]);
    const float ux0 = ux[n];
    const float uy0 = uy[n];
    const float uz0 = uz[n];
    aux_x1[level + n] = x1;
    aux_x2[level + n] = x2;
    aux_y1[level + n] = y1;
    aux_y2[level + n] = y2;
    aux_z1[level + n] = z1;
    aux_z2[level + n] = z2;
    ux[level + n] = relaxed_velocity(ux0, s, gx, kappa_x, x1, x2);
    uy[level + n] = relaxed_velocity(uy0, s, gy, kappa_y, y1, y2);
    uz[level + n] = relaxed_velocity(uz0, s, gz, kappa_z, z1, z2);
}

// Pressure update at active point n (v is the y term, w the z term), with D
// the backward derivatives of ux1, uy1 and uz1 at the point:
//   aux_u1, aux_u2 with Dx, aux_v1, aux_v2 with Dy, aux_w1, aux_w2 with Dz,
//   each with its maps (written in this order);
//   S = (((Dx / kappa_u + Dy / kappa_v) + Dz / kappa_w) + aux_u1) + aux_u2
//       + aux_v1 + aux_v2 + aux_w1 + aux_w2, strictly left to right;
//   p1 = p0 - ((K * dT) * S) * (1 + p0 (1 - 2 beta) / K).
// Fields: p and the six auxiliary fields read at level 0 and written at
// level 1, at n only, every read before the first store.
__device__ __forceinline__ void relax_pressure_3d(int n, int level, float dx, float dy, float dz, float dT, float K,
                                                  float beta, float kappa_u, float kappa_v, float kappa_w, float a_u1,
                                                  float b_u1, float a_v1, float b_v1, float a_w1, float b_w1,
                                                  float a_u2, float b_u2, float a_v2, float b_v2, float a_w2,
                                                  float b_w2, float* p, float* aux_u1, float* aux_v1, float* aux_w1,
                                                  float* aux_u2, float* aux_v2, float* aux_w2)
{
    const float u1 = relaxation_step(dx, a_u1, b_u1, aux_u1[n]);
    const float u2 = relaxation_step(dx, a_u2, b_u2, aux_u2[n]);
    const float v1 = relaxation_step(dy, a_v1, b_v1, aux_v1[n]);
    const float v2 = relaxation_step(dy, a_v2, b_v2, aux_v2[n]);
    const float w1 = relaxation_step(dz, a_w1, b_w1, aux_w1[n]);
    const float w2 = relaxation_step(dz, a_w2, b_w2, aux_w2[n]);
    const float pressure = p[n];
    aux_u1[level + n] = u1;
    aux_u2[level + n] = u2;
    aux_v1[level + n] = v1;
    aux_v2[level + n] = v2;
    aux_w1[level + n] = w1;
    aux_w2[level + n] = w2;
    const float sum = divergence_sum_3d(dx, kappa_u, dy, kappa_v, dz, kappa_w, u1, u2, v1, v2, w1, w2);
    p[level + n] = relaxed_pressure(pressure, K, dT, sum, nonlinear_factor(pressure, K, beta));
}
