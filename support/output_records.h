// Local output records of one GPU and its device output arrays.
#pragma once

// Allocates the current GPU's output arrays for n records of `columns` ints
// (out_values and out_index of n entries) and copies the records into
// out_coords.
void allocate_output_arrays(int checked, int n, int columns, const int* out_coords_host, float** out_values,
                            int** out_coords, int** out_index);

// For the current GPU, with output range [output_start, output_end): counts
// its rows of outc (ncoordsout rows of (x, y), 3D (x, y, z)) into
// *ncoordsout_local, fills the pinned *out_coords_host with the records
// {x - output_start, y, x} (3D {x - output_start, y, z, x}) in outc order,
// and allocates *out_values, *out_coords (filled from *out_coords_host) and
// *out_index on the GPU, in this order.
void build_output_records_2d(int checked, const int* outc, int ncoordsout, int nY, int gpu_domain_local_nx,
                             int output_local_nx, int output_start, int output_end, int* ncoordsout_local,
                             int** out_coords_host, float** out_values, int** out_coords, int** out_index);
void build_output_records_3d(int checked, const int* outc, int ncoordsout, int nY, int nZ,
                             int gpu_domain_local_nx, int output_local_nx, int output_start, int output_end,
                             int* ncoordsout_local, int** out_coords_host, float** out_values, int** out_coords,
                             int** out_index);
