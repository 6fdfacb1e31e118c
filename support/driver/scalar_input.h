// Reading and echoing the scalar parameters that every driver starts with.
#pragma once

// Reads the scalar files in their fixed order, echoing each value right after
// its read: nX, nY, [nZ,] nT, nTic, modT, dX, dY, dT, c0, ncoords,
// ncoordszero, ncoordsout, ndmap. nZ is null in the 2D programs (no nZ.dat is
// read). modT, ncoords and ncoordszero start at their defaults (1, 1344684,
// 0) and nTic at the value read for nT, so a missing file of theirs keeps
// that value; a scalar without a default whose file is missing starts at 0.
// Returns the number of scalars without a default whose file was missing or
// short; each is named on standard error after all the reads, saying which of
// the two (report_missing_input), and the driver then ends with status 1
// before it touches a GPU.
int read_scalar_inputs(int* nX, int* nY, int* nZ, int* nT, int* nTic, int* modT, float* dX, float* dY, float* dT,
                       float* c0, int* ncoords, int* ncoordszero, int* ncoordsout, int* ndmap);

// Reads one array file whose contents the run uses (count values into
// destination, int32 files too) and, when count > 0 and the file was missing
// or short, reports it on standard error (report_missing_input). Returns 1 in that case, else 0, so
// that the driver can add up the failures of its array reads and stop after
// the last one.
int read_required_array(const char* file_name, void* destination, int count);

// Prints on standard error "Error: required input file <name> is missing (it
// cannot be opened)" when file_bytes < 0, else "Error: required input file
// <name> is short: it has <file_bytes> bytes, <expected_bytes> expected".
void report_missing_input(const char* file_name, long long file_bytes, long long expected_bytes);
