// Media for the cases of any program: homogeneous water, and a varied medium
// in which every grid map and coefficient map has values of its own, so that
// a map read into, uploaded to or passed as another one changes genout.dat.
#pragma once

#include <vector>

#include "case_writer.h"
#include "program_cases.h"

struct Grid {
    int nX, nY, nZ;  // nZ: 3D programs only
};

// C_1 .. C_terms of the staggered first derivative of order 2 * terms: the
// weights with sum_k C_k (2k - 1)^(2m - 1) = [m == 1] for m = 1 .. terms.
std::vector<double> staggered_weights(int terms = 8);

// dmap.dat of one coefficient set: the weights as C_1, C_2, ... (the rest 0)
// and the cross coefficient E.
std::vector<float> coefficient_set(const std::vector<double>& weights, float cross = 0.0f);

// A smooth pulse of the given width (in steps) peaking at step `centre`.
std::vector<float> gaussian_pulse(int samples, float centre, float width, float amplitude);

// Water (rho 1000, c 1500 m/s, beta 0) without attenuation (a_exp 1; every
// kappa 1, every apml and bpml 0), one coefficient set with the staggered
// weights and no cross term, dX = 1 mm, dT at a Courant number of 0.2,
// nTic = nT; no sources, receivers or zero points.
Case water_case(const Program& program, const Grid& grid, int nT);

// As water_case, but every grid map and every coefficient map is its own
// smooth function of x, y and z around a physically sane value (rho around
// 1000, K around 2.25e9, beta 2.5 to 4.5, a_exp just below 1, kappa around
// 1, apml small and negative or 0, bpml in (0, 1)), and two coefficient sets
// with different weights and cross coefficients alternate over the grid.
Case varied_case(const Program& program, const Grid& grid, int nT);

// a_exp 1, every kappa 1, every apml and bpml 0: the two-relaxation programs
// then advance exactly what the exponential program with a_exp 1 does.
void make_attenuation_neutral(Case& c);
