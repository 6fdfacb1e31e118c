// Terms of the staggered-grid updates shared by the 2D and 3D stencils: the
// coefficient-set lookup, the stencil sums, a derivative from its sum and
// cross term, the velocity scale and the nonlinear factor.
#pragma once

#include <cuda_runtime.h>

// dmap holds ndmap coefficient sets of [9][2] floats with the set index
// fastest: entry [a][b] of set m lies at (2a + b) * ndmap + m. The stencil
// weight C_k is entry [k][0], k = 1 .. 8.
__device__ __forceinline__ float stencil_weight(const float* dmap, int ndmap, int m, int k)
{
    return dmap[2 * k * ndmap + m];
}

// The cross coefficient E is entry [1][1] of the set.
__device__ __forceinline__ float cross_coefficient(const float* dmap, int ndmap, int m)
{
    return dmap[3 * ndmap + m];
}

// The stencil half-width that every driver passes, and the number of weights
// a coefficient set holds.
constexpr int fixed_stencil_terms = 8;

// A point's coefficient set is handed on as (weights, stride, terms, cross):
// its weight C_k is weights[(k - 1) * stride] for k = 1 .. terms and its
// cross coefficient is cross. with_coefficient_set calls update with the set
// m of dmap for a stencil of `halo` terms: when halo is fixed_stencil_terms,
// with the weights loaded once into a local array (stride 1), so that the
// sums unroll and the weights stay in registers; otherwise with the weights
// where they stand in dmap (stride 2 * ndmap), read at each use. The two calls
// pass different types, so each is compiled with its own constants. Both give
// the same bits.
template <class Update>
__device__ __forceinline__ void with_coefficient_set(const float* dmap, int ndmap, int m, int halo,
                                                     const Update& update)
{
    if (halo == fixed_stencil_terms) {
        float weights[fixed_stencil_terms];
        for (int k = 1; k <= fixed_stencil_terms; ++k)
            weights[k - 1] = stencil_weight(dmap, ndmap, m, k);
        update(weights, 1, fixed_stencil_terms, cross_coefficient(dmap, ndmap, m));
    } else {
        update(dmap + 2 * ndmap + m, 2 * ndmap, halo, cross_coefficient(dmap, ndmap, m));
    }
}

// S = sum over k = 1 .. terms of C_k * (f[n + k*s] - f[n - (k-1)*s]), with s
// the index step along the axis: the staggered difference from the point to
// the half step ahead. Accumulated in ascending k, one fused multiply-add per
// term, starting from 0.
template <class Weights>
__device__ __forceinline__ float forward_stencil_sum(const float* f, int n, int stride, const Weights& weights,
                                                     int weight_stride, int terms)
{
    float sum = 0.0f;
    for (int k = 1; k <= terms; ++k)
        sum = fmaf(weights[(k - 1) * weight_stride], f[n + k * stride] - f[n - (k - 1) * stride], sum);
    return sum;
}

// S = sum over k = 1 .. terms of C_k * (f[n + (k-1)*s] - f[n - k*s]): the
// difference from the half step behind, accumulated as the forward sum.
template <class Weights>
__device__ __forceinline__ float backward_stencil_sum(const float* f, int n, int stride, const Weights& weights,
                                                      int weight_stride, int terms)
{
    float sum = 0.0f;
    for (int k = 1; k <= terms; ++k)
        sum = fmaf(weights[(k - 1) * weight_stride], f[n + (k - 1) * stride] - f[n - k * stride], sum);
    return sum;
}

// Derivative from its stencil sum S and cross term X: (E*X + S) / dX, one
// fused multiply-add and a correctly rounded division. Every axis divides by
// dX: the grid is isotropic.
__device__ __forceinline__ float combine_derivative(float sum, float E, float cross, float dX)
{
    return fmaf(E, cross, sum) / dX;
}

// Velocity scale s = (dT / rho) / (1 + p / K): the time step over the density
// of the compressed medium. 1/K is a correctly rounded reciprocal and
// 1 + (1/K)*p one fused multiply-add.
__device__ __forceinline__ float velocity_scale(float dT, float rho, float K, float p)
{
    return (dT / rho) / fmaf(1.0f / K, p, 1.0f);
}

// Nonlinear factor f = 1 + p * ((1/K) * (1 - 2 beta)), one fused
// multiply-add; 2 beta is formed as beta + beta.
__device__ __forceinline__ float nonlinear_factor(float p, float K, float beta)
{
    return fmaf(p, (1.0f / K) * (1.0f - (beta + beta)), 1.0f);
}
