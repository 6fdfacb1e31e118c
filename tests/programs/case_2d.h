// Input cases for the 2D exponential-attenuation program: a homogeneous
// medium with real staggered-grid weights, plus sources and receivers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "program_run.h"

extern const char* const program_2d;

// Every input of one run; the vectors are the raw contents of the array
// files, [x][y] with y fastest for the grid maps.
struct Case2d {
    int nX = 0, nY = 0, nT = 0, nTic = 0, modT = 1;
    float dX = 1e-3f, dY = 1e-3f, dT = 0.0f, c0 = 1500.0f;
    int ndmap = 1;
    std::vector<float> dmap;       // [9][2][ndmap], set index fastest
    std::vector<int32_t> dcmap;    // nX * nY set indices
    std::vector<float> rho, K, beta, a_exp, c;  // nX * nY each
    std::vector<int32_t> icc;      // source rows (x, y)
    std::vector<float> icmat;      // ncoords rows of nTic samples
    std::vector<int32_t> outc;     // output rows (x, y)
};

// C_1 .. C_8 of the 16-point staggered first derivative: the weights with
// sum_k C_k (2k - 1)^(2m - 1) = [m == 1] for m = 1 .. 8.
std::vector<double> staggered_weights();

// Water (rho 1000, c 1500 m/s, beta 0 unless given), no attenuation
// (a_exp 1), one coefficient set with the staggered weights and E = 0,
// dX = 1 mm, dT at a Courant number of 0.2; no sources, no receivers.
Case2d water_case(int nX, int nY, int nT);

// Adds a source point; its signal is padded or cut to nTic samples.
void add_source(Case2d& c, int x, int y, const std::vector<float>& signal);
void add_receiver(Case2d& c, int x, int y);

// A smooth pulse of the given width (in steps) peaking at step `centre`.
std::vector<float> gaussian_pulse(int samples, float centre, float width, float amplitude);

// Writes every input file of the case into the directory.
void write_case(const Case2d& c, const RunDirectory& dir);

// What one run of the program left behind.
struct CaseRun {
    ProgramResult result;
    bool genout_exists = false;
    std::string genout;  // raw bytes of genout.dat
};

// Writes the case into a fresh directory, lets `edit` change the files (it
// gets the directory), runs the program there with `environment` and
// collects the results.
CaseRun run_case(const Case2d& c, const std::vector<std::string>& environment,
                 const std::function<void(const RunDirectory&)>& edit = {});

// Runs `program` in a directory that holds its input files and collects the
// results (the part of run_case after the edit; the 3D cases use it too).
CaseRun run_in_directory(const char* program, const RunDirectory& dir, const std::vector<std::string>& environment);

// genout.dat bytes as floats.
std::vector<float> as_floats(const std::string& bytes);

// The two lines import_float_data prints for a file it read completely.
std::string read_lines(const std::string& file, int bytes);
// Its lines for a file that is missing.
std::string missing_lines(const std::string& file, int bytes);
