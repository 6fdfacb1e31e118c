// Local output records of every GPU and their device output arrays.
#pragma once

#include "x_decomposition.h"

// Allocates the current GPU's output arrays for n records of `columns` ints
// (out_values and out_index of n entries) and copies the records into
// out_coords, in this order; with n 0 all three are null.
void allocate_output_arrays(const char* file, int line, const char* function, int n, int columns,
                            const int* out_coords_host, float** out_values, int** out_coords, int** out_index);

// For each GPU i in index order, made current, with output range
// [output_start, output_end) of GPU i: counts its rows of outc (ncoordsout
// rows of (x, y), 3D (x, y, z)) into ncoordsout_local[i], fills the pinned
// out_coords_host[i] with the records {x - output_start, y, x} (3D
// {x - output_start, y, z, x}) in outc order, and allocates out_values[i],
// out_coords[i] (filled from out_coords_host[i]) and out_index[i] on GPU i,
// in this order.
void build_output_records_2d(const char* file, int line, const char* function, const int* outc, int ncoordsout,
                             int nY, int ngpu, x_decomposition_tables x_planes, int* ncoordsout_local,
                             int** out_coords_host, float** out_values, int** out_coords, int** out_index);
void build_output_records_3d(const char* file, int line, const char* function, const int* outc, int ncoordsout,
                             int nY, int nZ, int ngpu, x_decomposition_tables x_planes, int* ncoordsout_local,
                             int** out_coords_host, float** out_values, int** out_coords, int** out_index);
