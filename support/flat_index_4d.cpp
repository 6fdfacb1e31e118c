// The 4D row-major flat index, carried by the 3D programs only.
#include "host_arrays.h"

int64_t flatten_4d_index_host(int i, int j, int k, int l, int /*Ni*/, int Nj, int Nk, int Nl)
{
    return static_cast<int64_t>(((i * Nj + j) * Nk + k) * Nl + l);
}
