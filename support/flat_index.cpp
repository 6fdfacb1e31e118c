// Sign and the 2D/3D row-major flat indices of host arrays.
#include "host_arrays.h"

int sign(int a)
{
    return (a > 0) - (a < 0);
}

int64_t flatten_2d_index_host(int i, int j, int /*Ni*/, int Nj)
{
    return static_cast<int64_t>(i * Nj + j);
}

int64_t flatten_3d_index_host(int i, int j, int k, int /*Ni*/, int Nj, int Nk)
{
    return static_cast<int64_t>((i * Nj + j) * Nk + k);
}
