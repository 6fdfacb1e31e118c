// Input cases for the 3D exponential-attenuation program: a homogeneous
// medium with real staggered-grid weights, plus sources and receivers. The
// dimension-free tools (weights, pulses, CaseRun, console lines) are those
// of case_2d.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "case_2d.h"
#include "program_run.h"

extern const char* const program_3d;

// Every input of one run; the vectors are the raw contents of the array
// files, [x][y][z] with z fastest for the grid maps.
struct Case3d {
    int nX = 0, nY = 0, nZ = 0, nT = 0, nTic = 0, modT = 1;
    float dX = 1e-3f, dY = 1e-3f, dT = 0.0f, c0 = 1500.0f;
    int ndmap = 1;
    std::vector<float> dmap;       // [9][2][ndmap], set index fastest
    std::vector<int32_t> dcmap;    // nX * nY * nZ set indices
    std::vector<float> rho, K, beta, a_exp, c;  // nX * nY * nZ each
    std::vector<int32_t> icc;      // source rows (x, y, z)
    std::vector<float> icmat;      // ncoords rows of nTic samples
    std::vector<int32_t> outc;     // output rows (x, y, z)
};

// Flat index of (x, y, z) in a grid map of the case.
inline size_t point_3d(const Case3d& c, int x, int y, int z)
{
    return (static_cast<size_t>(x) * c.nY + y) * c.nZ + z;
}

// Water (rho 1000, c 1500 m/s, beta 0), no attenuation (a_exp 1), one
// coefficient set with the staggered weights and E = 0, dX = 1 mm, dT at a
// Courant number of 0.2; no sources, no receivers.
Case3d water_case_3d(int nX, int nY, int nZ, int nT);

// Adds a source point; its signal is padded or cut to nTic samples.
void add_source(Case3d& c, int x, int y, int z, const std::vector<float>& signal);
void add_receiver(Case3d& c, int x, int y, int z);

// Writes every input file of the case into the directory.
void write_case(const Case3d& c, const RunDirectory& dir);

// As run_case of case_2d.h, for the 3D program.
CaseRun run_case(const Case3d& c, const std::vector<std::string>& environment,
                 const std::function<void(const RunDirectory&)>& edit = {});
