// Split of the output points (outc rows) among the GPUs' output ranges, as
// local output records {x_local, y, [z,] x_global} in outc order.
#pragma once

// A row (x, y[, z]) is selected when output_start <= x < output_end,
// x - output_start < bound, y < nY (and z < nZ); there is no lower test on y or z.

// 2D: number of the rows 0 .. rows-1 of outc (x, y pairs) that are selected;
// the last argument is not read.
int count_coordsout_local(int* outc, int rows, int bound, int nY, int output_start, int output_end, int unused);

// 2D: writes a record {x - output_start, y, x} (3 ints) for each selected row
// into out_coords_host, from record 0 on. Room for every selected row is the
// caller's duty (capacity and the last argument are not read).
void separate_coordsout_local(int* out_coords_host, int rows, int capacity, int* outc, int bound, int nY,
                              int output_start, int output_end, int unused);

// 3D: as the 2D form for (x, y, z) rows.
int count_coordsout_local(int* outc, int rows, int bound, int nY, int nZ, int output_start, int output_end,
                          int unused);

// 3D: records {x - output_start, y, z, x} (4 ints).
void separate_coordsout_local(int* out_coords_host, int rows, int capacity, int* outc, int bound, int nY, int nZ,
                              int output_start, int output_end, int unused);
