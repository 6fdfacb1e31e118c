// The 3D update stencil: thread-to-point mapping, active points, and the
// forward and backward derivatives with their four-neighbour cross terms.
#pragma once

#include "stencil_terms.h"
#include "thread_index.h"

// A launch over one region maps thread (tx, ty, tz) to local plane
// x = tx + region_offset, row ty and column tz. The thread works only when its
// plane lies in the region and its row and column are at least `halo` from
// the y and z faces; that margin is the fixed border.
__device__ __forceinline__ bool active_point_3d(int tx, int ty, int tz, int halo, int nY, int nZ, int region_start,
                                                int region_end)
{
    return tx >= 0 && region_start + tx < region_end && ty >= halo && ty < nY - halo && tz >= halo && tz < nZ - halo;
}

// Index of (local plane x, row y, column z) in a map or in level 0 of a field.
__device__ __forceinline__ int point_index_3d(int x, int y, int z, int nY, int nZ)
{
    return (x * nY + y) * nZ + z;
}

// The point of the calling thread in a launch over one region: its index in
// a map or in level 0 of a field, or -1 for a thread with no active point.
__device__ __forceinline__ int update_point_3d(int halo, int nY, int nZ, int region_start, int region_end,
                                               int region_offset)
{
    const int tx = thread_index_x();
    const int ty = thread_index_y();
    const int tz = thread_index_z();
    if (!active_point_3d(tx, ty, tz, halo, nY, nZ, region_start, region_end))
        return -1;
    return point_index_3d(tx + region_offset, ty, tz, nY, nZ);
}

// Cross term of a forward derivative along the axis of step a: at the four
// transverse neighbours (+b, -b, +c, -c, with b, c the other two axes in
// x, y, z order) the upper point of the pair (a+1, a) is added and the lower
// one subtracted, strictly left to right (seven operations).
__device__ __forceinline__ float forward_cross_term_3d(const float* f, int n, int a, int b, int c)
{
    // Offsets are grouped as in the cross terms of the other axes, so that a
    // neighbour that two of them read has one index and is loaded once.
    const float along_b = ((f[n + (a + b)] - f[n + b]) + f[n + (a - b)]) - f[n - b];
    return (((along_b + f[n + (a + c)]) - f[n + c]) + f[n + (a - c)]) - f[n - c];
}

// Cross term of a backward derivative: the pair is (a, a-1).
__device__ __forceinline__ float backward_cross_term_3d(const float* f, int n, int a, int b, int c)
{
    const float along_b = ((f[n + b] - f[n - (a - b)]) + f[n - b]) - f[n - (a + b)];
    return (((along_b + f[n + c]) - f[n - (a - c)]) + f[n - c]) - f[n - (a + c)];
}

// Forward derivative of f at index n along the axis of step a
// (x: nY*nZ, y: nZ, z: 1), b and c the steps of the other two axes in
// x, y, z order, with the point's coefficient set (weights, weight_stride,
// terms, cross; see with_coefficient_set): (E*X + S) / dX.
template <class Weights>
__device__ __forceinline__ float forward_derivative_3d(const float* f, int n, int a, int b, int c,
                                                       const Weights& weights, int weight_stride, int terms,
                                                       float cross, float dX)
{
    const float sum = forward_stencil_sum(f, n, a, weights, weight_stride, terms);
    return combine_derivative(sum, cross, forward_cross_term_3d(f, n, a, b, c), dX);
}

// Backward derivative, as the forward one.
template <class Weights>
__device__ __forceinline__ float backward_derivative_3d(const float* f, int n, int a, int b, int c,
                                                        const Weights& weights, int weight_stride, int terms,
                                                        float cross, float dX)
{
    const float sum = backward_stencil_sum(f, n, a, weights, weight_stride, terms);
    return combine_derivative(sum, cross, backward_cross_term_3d(f, n, a, b, c), dX);
}

// Forward derivatives of p along x, y and z (gx, gy, gz) at active point n.
template <class Weights>
__device__ __forceinline__ void forward_derivatives_3d(const float* p, int n, int nY, int nZ, const Weights& weights,
                                                       int weight_stride, int terms, float cross, float dX,
                                                       float& gx, float& gy, float& gz)
{
    const int x_step = nY * nZ;
    const int y_step = nZ;
    const int z_step = 1;
    gx = forward_derivative_3d(p, n, x_step, y_step, z_step, weights, weight_stride, terms, cross, dX);
    gy = forward_derivative_3d(p, n, y_step, x_step, z_step, weights, weight_stride, terms, cross, dX);
    gz = forward_derivative_3d(p, n, z_step, x_step, y_step, weights, weight_stride, terms, cross, dX);
}

// Backward derivatives of ux along x, uy along y and uz along z (dx, dy, dz)
// at active point n.
template <class Weights>
__device__ __forceinline__ void backward_derivatives_3d(const float* ux, const float* uy, const float* uz, int n,
                                                        int nY, int nZ, const Weights& weights, int weight_stride,
                                                        int terms, float cross, float dX, float& dx, float& dy,
                                                        float& dz)
{
    const int x_step = nY * nZ;
    const int y_step = nZ;
    const int z_step = 1;
    dx = backward_derivative_3d(ux, n, x_step, y_step, z_step, weights, weight_stride, terms, cross, dX);
    dy = backward_derivative_3d(uy, n, y_step, x_step, z_step, weights, weight_stride, terms, cross, dX);
    dz = backward_derivative_3d(uz, n, z_step, x_step, y_step, weights, weight_stride, terms, cross, dX);
}
