// Host arrays as row-pointer views over one contiguous row-major block, and the
// host-side index helpers.
#pragma once

#include <cstdint>

// rows x columns floats; result[i] = block + i*columns, result[0] is the block
// start even for zero rows. Contents uninitialised. Exits with status 1 and a
// message on standard error when the element count is negative or does not fit
// in 32 bits, or when the heap refuses the request.
float** allocate_f_2d(int rows, int columns);

// planes x rows x columns floats; result[i][j] = block + (i*rows + j)*columns,
// result[0][0] is the block start. Same failure behaviour as allocate_f_2d.
float*** allocate_f_3d(int planes, int rows, int columns);

// int32 forms of allocate_f_2d and allocate_f_3d.
int** allocate_i_2d(int rows, int columns);
int*** allocate_i_3d(int planes, int rows, int columns);

// 1 for a > 0, -1 for a < 0, 0 for 0.
int sign(int a);

// Row-major flat indices in 32-bit signed arithmetic, widened with sign; the
// first extent is not read.
int64_t flatten_2d_index_host(int i, int j, int Ni, int Nj);
int64_t flatten_3d_index_host(int i, int j, int k, int Ni, int Nj, int Nk);
int64_t flatten_4d_index_host(int i, int j, int k, int l, int Ni, int Nj, int Nk, int Nl);
