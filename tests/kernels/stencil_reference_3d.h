// Host transcription of the 3D staggered derivatives, written from the
// formulas and independent of the kernels' helpers, for the update tests.
#pragma once

#include <array>
#include <cmath>
#include <vector>

using offset = std::array<int, 3>;  // steps along x, y, z

inline offset along(int axis, int steps)
{
    offset o = {0, 0, 0};
    o[axis] = steps;
    return o;
}

// What a derivative reads besides the field: the coefficient sets, the set
// index of every point, the grid's extents along y and z and the spacing.
struct stencil_inputs_3d {
    const std::vector<float>& dmap;  // [9][2][ndmap], set index fastest
    const std::vector<int>& dcmap;   // per point
    int ndmap;
    int nY, nZ;
    float dX;

    int at(int x, int y, int z) const { return (x * nY + y) * nZ + z; }
};

// The cross-term points of each derivative in the order of the formula: the
// first is added, the second subtracted, and so on.
inline std::array<offset, 8> cross_points(bool backward, int axis)
{
    static const std::array<offset, 8> forward[3] = {
        {{{1, 1, 0}, {0, 1, 0}, {1, -1, 0}, {0, -1, 0}, {1, 0, 1}, {0, 0, 1}, {1, 0, -1}, {0, 0, -1}}},
        {{{1, 1, 0}, {1, 0, 0}, {-1, 1, 0}, {-1, 0, 0}, {0, 1, 1}, {0, 0, 1}, {0, 1, -1}, {0, 0, -1}}},
        {{{1, 0, 1}, {1, 0, 0}, {-1, 0, 1}, {-1, 0, 0}, {0, 1, 1}, {0, 1, 0}, {0, -1, 1}, {0, -1, 0}}},
    };
    static const std::array<offset, 8> backward_points[3] = {
        {{{0, 1, 0}, {-1, 1, 0}, {0, -1, 0}, {-1, -1, 0}, {0, 0, 1}, {-1, 0, 1}, {0, 0, -1}, {-1, 0, -1}}},
        {{{1, 0, 0}, {1, -1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, 0, 1}, {0, -1, 1}, {0, 0, -1}, {0, -1, -1}}},
        {{{1, 0, 0}, {1, 0, -1}, {-1, 0, 0}, {-1, 0, -1}, {0, 1, 0}, {0, 1, -1}, {0, -1, 0}, {0, -1, -1}}},
    };
    return backward ? backward_points[axis] : forward[axis];
}

// Forward (backward false) or backward derivative along axis at (x, y, z) of
// the level of `field` that starts at element `level_offset`: the stencil
// sum over k = 1 .. terms (the drivers' halo is 8) by fused multiply-adds,
// the cross term left to right, (E*X + S) / dX.
inline float reference_derivative_3d(const stencil_inputs_3d& in, const std::vector<float>& field, int level_offset,
                                     bool backward, int axis, int x, int y, int z, int terms = 8)
{
    auto F = [&](const offset& o) { return field[level_offset + in.at(x + o[0], y + o[1], z + o[2])]; };
    const int set = in.dcmap[in.at(x, y, z)];
    float S = 0.0f;
    for (int k = 1; k <= terms; ++k) {
        const offset upper = along(axis, backward ? k - 1 : k);
        const offset lower = along(axis, backward ? -k : -(k - 1));
        S = std::fma(in.dmap[2 * k * in.ndmap + set], F(upper) - F(lower), S);
    }
    const std::array<offset, 8> cross = cross_points(backward, axis);
    float X = F(cross[0]);
    for (int i = 1; i < 8; ++i)
        X = i % 2 == 1 ? X - F(cross[i]) : X + F(cross[i]);
    return std::fma(in.dmap[3 * in.ndmap + set], X, S) / in.dX;
}
