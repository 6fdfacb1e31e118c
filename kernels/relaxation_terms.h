// Terms of the two-relaxation updates, shared by the 2D and 3D programs with
// per-axis and with shared coefficient maps: each takes the values of the
// point, whatever map they came from. No product and sum below is fused
// unless written as fmaf.
#pragma once

#include <cuda_runtime.h>

// One relaxation mechanism of one derivative G: the auxiliary field's new
// value b * old + a * G, with the product G * a rounded first and then one
// fused multiply-add.
__device__ __forceinline__ float relaxation_step(float derivative, float apml, float bpml, float old)
{
    return fmaf(bpml, old, derivative * apml);
}

// New velocity component from its old value u0, the velocity scale s, the
// pressure derivative G of its axis with that axis's kappa, and the new
// values of its two auxiliary fields: u0 - s * ((G / kappa + new1) + new2).
__device__ __forceinline__ float relaxed_velocity(float u0, float s, float derivative, float kappa, float new1,
                                                  float new2)
{
    return u0 - s * ((derivative / kappa + new1) + new2);
}

// New pressure from its old value p0, the divergence sum S and the nonlinear
// factor f: p0 - ((K * dT) * S) * f.
__device__ __forceinline__ float relaxed_pressure(float p0, float K, float dT, float sum, float f)
{
    return p0 - ((K * dT) * sum) * f;
}

// Divergence sum of the 2D scheme, strictly left to right: the two divided
// derivatives first, in axis order, then the new auxiliary values in the
// order u1, u2, w1, w2: ((((Dx/kx + Dy/ky) + u1) + u2) + w1) + w2.
__device__ __forceinline__ float divergence_sum_2d(float dx, float kappa_x, float dy, float kappa_y, float u1,
                                                   float u2, float w1, float w2)
{
    return ((((dx / kappa_x + dy / kappa_y) + u1) + u2) + w1) + w2;
}

// Divergence sum of the 3D scheme: the three divided derivatives in axis
// order, then u1, u2, v1, v2, w1, w2, strictly left to right.
__device__ __forceinline__ float divergence_sum_3d(float dx, float kappa_x, float dy, float kappa_y, float dz,
                                                   float kappa_z, float u1, float u2, float v1, float v2, float w1,
                                                   float w2)
{
    return ((((((((dx / kappa_x + dy / kappa_y) + dz / kappa_z) + u1) + u2) + v1) + v2) + w1) + w2);
}
