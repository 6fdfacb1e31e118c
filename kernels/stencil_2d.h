// The 2D update stencil: thread-to-point mapping, active points, and the
// forward and backward derivatives with their cross terms.
#pragma once

#include "stencil_terms.h"
#include "thread_index.h"

// A launch over one region maps thread column i to local plane
// x = i + region_offset and thread row j to row j. The thread works only when
// its plane lies in the region and its row is at least `halo` rows from both
// y faces; the rows of that margin are the fixed border.
__device__ __forceinline__ bool active_point_2d(int i, int j, int halo, int nY, int region_start, int region_end)
{
    return i >= 0 && region_start + i < region_end && j >= halo && j < nY - halo;
}

// Index of (local plane x, row j) in a map or in level 0 of a field.
__device__ __forceinline__ int point_index_2d(int x, int j, int nY)
{
    return x * nY + j;
}

// The point of the calling thread in a launch over one region: its index in
// a map or in level 0 of a field, or -1 for a thread with no active point.
__device__ __forceinline__ int update_point_2d(int halo, int nY, int region_start, int region_end, int region_offset)
{
    const int i = thread_index_x();
    const int j = thread_index_y();
    if (!active_point_2d(i, j, halo, nY, region_start, region_end))
        return -1;
    return point_index_2d(i + region_offset, j, nY);
}

// Cross term of a forward derivative along the axis of step a, at the two
// transverse neighbours of step b: the a-difference one step ahead in b plus
// the one a step behind, strictly left to right:
// X = ((f[n+a+b] - f[n+b]) + f[n+a-b]) - f[n-b].
__device__ __forceinline__ float forward_cross_term_2d(const float* f, int n, int a, int b)
{
    // Offsets are grouped as in the cross term of the other axis, so that the
    // neighbour both read has one index and is loaded once.
    return ((f[n + (a + b)] - f[n + b]) + f[n + (a - b)]) - f[n - b];
}

// Cross term of a backward derivative: X = ((f[n+b] - f[n-a+b]) + f[n-b]) - f[n-a-b].
__device__ __forceinline__ float backward_cross_term_2d(const float* f, int n, int a, int b)
{
    return ((f[n + b] - f[n - (a - b)]) + f[n - b]) - f[n - (a + b)];
}

// Forward derivative of f at index n along the axis of step axis_stride
// (x: nY, y: 1), the other axis having step cross_stride, with the point's
// coefficient set (weights, weight_stride, terms, cross; see
// with_coefficient_set): (E*X + S) / dX. It reads f at n - (terms-1)*a ..
// n + terms*a and at the cross neighbours.
template <class Weights>
__device__ __forceinline__ float forward_derivative_2d(const float* f, int n, int axis_stride, int cross_stride,
                                                       const Weights& weights, int weight_stride, int terms,
                                                       float cross, float dX)
{
    const float sum = forward_stencil_sum(f, n, axis_stride, weights, weight_stride, terms);
    return combine_derivative(sum, cross, forward_cross_term_2d(f, n, axis_stride, cross_stride), dX);
}

// Backward derivative, as the forward one; reads f at n - terms*a .. n + (terms-1)*a.
template <class Weights>
__device__ __forceinline__ float backward_derivative_2d(const float* f, int n, int axis_stride, int cross_stride,
                                                        const Weights& weights, int weight_stride, int terms,
                                                        float cross, float dX)
{
    const float sum = backward_stencil_sum(f, n, axis_stride, weights, weight_stride, terms);
    return combine_derivative(sum, cross, backward_cross_term_2d(f, n, axis_stride, cross_stride), dX);
}

// Forward derivatives of p along x (gx) and y (gy) at active point n.
template <class Weights>
__device__ __forceinline__ void forward_derivatives_2d(const float* p, int n, int nY, const Weights& weights,
                                                       int weight_stride, int terms, float cross, float dX,
                                                       float& gx, float& gy)
{
    gx = forward_derivative_2d(p, n, nY, 1, weights, weight_stride, terms, cross, dX);
    gy = forward_derivative_2d(p, n, 1, nY, weights, weight_stride, terms, cross, dX);
}

// Backward derivatives of ux along x (dx) and of uy along y (dy) at active point n.
template <class Weights>
__device__ __forceinline__ void backward_derivatives_2d(const float* ux, const float* uy, int n, int nY,
                                                        const Weights& weights, int weight_stride, int terms,
                                                        float cross, float dX, float& dx, float& dy)
{
    dx = backward_derivative_2d(ux, n, nY, 1, weights, weight_stride, terms, cross, dX);
    dy = backward_derivative_2d(uy, n, 1, nY, weights, weight_stride, terms, cross, dX);
}
