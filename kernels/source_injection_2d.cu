// Source and zero-point injection into level 0 of a 2D pressure field.
#include "source_injection_2d.h"

#include "kernel_launch.h"
#include "thread_index.h"

// The point tables and the signals are never written while a launch runs:
// they are read through const __restrict__ pointers, read-only loads.

// p[(x - gpu_domain_start)*nY + y] = icmat[i*nTic + t] for the rows i whose x
// lies in the region; a hard source, the sample replaces the pressure.
__global__ void inject_source(float* p, int* icc, float* icmat, int ncoords, int t, int nY, int nTic,
                              int region_start, int region_end, int gpu_domain_start, int gpu_domain_local_nx,
                              int halo)
{
    (void)gpu_domain_local_nx;
    (void)halo;
    const int* __restrict__ const icc_table = icc;
    const float* __restrict__ const icmat_table = icmat;
    const int i = thread_index_x();
    if (i >= ncoords)
        return;
    const int x = icc_table[2 * i];
    if (x < region_start || x >= region_end)
        return;
    const float sample = icmat_table[i * nTic + t];
    const int y = icc_table[2 * i + 1];
    p[(x - gpu_domain_start) * nY + y] = sample;
}
TAVORIN_REGISTER_KERNEL(inject_source);

// p[(x - gpu_domain_start)*nY + y] = +0.0 for the zero points of the region.
__global__ void inject_source_zero(float* p, int* icczero, int ncoordszero, int nY, int region_start, int region_end,
                                   int gpu_domain_start, int gpu_domain_local_nx)
{
    (void)gpu_domain_local_nx;
    const int* __restrict__ const icczero_table = icczero;
    const int i = thread_index_x();
    if (i >= ncoordszero)
        return;
    const int x = icczero_table[2 * i];
    if (x < region_start || x >= region_end)
        return;
    const int y = icczero_table[2 * i + 1];
    p[(x - gpu_domain_start) * nY + y] = 0.0f;
}
TAVORIN_REGISTER_KERNEL(inject_source_zero);
