// A run's input for any of the six programs: the grid and scalars plus the
// raw values of every array file the program reads; writing it, running the
// program on it and collecting what the run left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program_cases.h"
#include "program_run.h"

// A grid point; z is ignored by the 2D programs.
struct Point {
    int x, y, z;
};

struct Case {
    const Program* program = nullptr;
    int nX = 0, nY = 0, nZ = 1;  // nZ: 3D programs only
    int nT = 0, nTic = 0, modT = 1;
    float dX = 1e-3f, dY = 2e-3f, dT = 0.0f, c0 = 1500.0f;  // dY and c0 are only echoed
    int ndmap = 1;
    // The raw values of every array file of the program, by file name:
    // float32 files in `floats`, int32 files in `ints`. Grid maps are [x][y]
    // ([x][y][z]) with the last index fastest; point tables hold rows of
    // (x, y[, z]), so ncoords, ncoordsout and ncoordszero follow from them.
    std::map<std::string, std::vector<float>> floats;
    std::map<std::string, std::vector<int32_t>> ints;
};

int grid_points(const Case& c);
// Flat index of a point in a grid map of the case.
size_t grid_index(const Case& c, const Point& point);
// Rows of a point table (icc.dat, outc.dat, icczero.dat), 0 when the program has none.
int rows_of(const Case& c, const std::string& file);
int ncoords(const Case& c);
int ncoordsout(const Case& c);
int ncoordszero(const Case& c);
// Values the program reads from an array file of this case.
int element_count(const Case& c, const InputFile& file);

// Adds a source point; its signal is padded or cut to nTic samples.
void add_source(Case& c, const Point& point, const std::vector<float>& signal);
void add_receiver(Case& c, const Point& point);
// Only for a program with zero points.
void add_zero_point(Case& c, const Point& point);
// Replaces the rows of a point table; icmat.dat is left as it is.
void set_rows(Case& c, const std::string& file, const std::vector<Point>& rows);

// Writes every scalar file and exactly the array files the case's program
// reads; throws when the case lacks the values of one of them.
void write_case(const Case& c, const RunDirectory& dir);

// What one run of a program left behind.
struct CaseRun {
    ProgramResult result;
    bool genout_exists = false;
    std::string genout;  // raw bytes of genout.dat
};

// Writes the case into a fresh directory, lets `edit` change the files (it
// gets the directory), runs the case's program there with `environment` and
// collects the results.
CaseRun run_case(const Case& c, const std::vector<std::string>& environment,
                 const std::function<void(const RunDirectory&)>& edit = {});

// The environment entry for n emulated GPUs.
std::string devices(int gpus);

// genout.dat bytes as floats.
std::vector<float> as_floats(const std::string& bytes);
