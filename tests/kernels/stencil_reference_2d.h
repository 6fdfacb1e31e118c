// Host transcription of the 2D staggered derivatives, written from the
// formulas and independent of the kernels' helpers, for the update tests.
#pragma once

#include <cmath>
#include <vector>

// What a derivative reads besides the field: the coefficient sets, the set
// index of every point, the plane size and the grid spacing.
struct stencil_inputs_2d {
    const std::vector<float>& dmap;  // [9][2][ndmap], set index fastest
    const std::vector<int>& dcmap;   // per point
    int ndmap;
    int nY;
    float dX;

    int at(int x, int j) const { return x * nY + j; }
    float weight(int x, int j, int k) const { return dmap[2 * k * ndmap + dcmap[at(x, j)]]; }
    float cross_weight(int x, int j) const { return dmap[3 * ndmap + dcmap[at(x, j)]]; }
};

// Forward derivative along x (axis 0) or y (axis 1) at (x, j) of the level
// of `field` that starts at element `offset`:
// (E*X + S) / dX, S the fma-accumulated stencil sum of `terms` terms (the
// drivers' halo is 8), X the cross term, left to right.
inline float reference_forward_2d(const stencil_inputs_2d& in, const std::vector<float>& field, int offset, int x,
                                  int j, int axis, int terms = 8)
{
    auto F = [&](int fx, int fj) { return field[offset + in.at(fx, fj)]; };
    float S = 0.0f;
    float X;
    if (axis == 0) {
        for (int k = 1; k <= terms; ++k)
            S = std::fma(in.weight(x, j, k), F(x + k, j) - F(x - k + 1, j), S);
        X = ((F(x + 1, j + 1) - F(x, j + 1)) + F(x + 1, j - 1)) - F(x, j - 1);
    } else {
        for (int k = 1; k <= terms; ++k)
            S = std::fma(in.weight(x, j, k), F(x, j + k) - F(x, j - k + 1), S);
        X = ((F(x + 1, j + 1) - F(x + 1, j)) + F(x - 1, j + 1)) - F(x - 1, j);
    }
    return std::fma(in.cross_weight(x, j), X, S) / in.dX;
}

// Backward derivative along x or y at (x, j), as the forward one.
inline float reference_backward_2d(const stencil_inputs_2d& in, const std::vector<float>& field, int offset, int x,
                                   int j, int axis, int terms = 8)
{
    auto F = [&](int fx, int fj) { return field[offset + in.at(fx, fj)]; };
    float S = 0.0f;
    float X;
    if (axis == 0) {
        for (int k = 1; k <= terms; ++k)
            S = std::fma(in.weight(x, j, k), F(x + k - 1, j) - F(x - k, j), S);
        X = ((F(x, j + 1) - F(x - 1, j + 1)) + F(x, j - 1)) - F(x - 1, j - 1);
    } else {
        for (int k = 1; k <= terms; ++k)
            S = std::fma(in.weight(x, j, k), F(x, j + k - 1) - F(x, j - k), S);
        X = ((F(x + 1, j) - F(x + 1, j - 1)) + F(x - 1, j)) - F(x - 1, j - 1);
    }
    return std::fma(in.cross_weight(x, j), X, S) / in.dX;
}
