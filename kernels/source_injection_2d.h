// Source and zero-point injection into level 0 of a 2D pressure field.
#pragma once

#include <cuda_runtime.h>

// One thread per row i of icc (rows (x, y), row i at 2i): when x lies in
// [region_start, region_end), p[(x - gpu_domain_start)*nY + y] =
// icmat[i*nTic + t], the sample copied bit for bit. gpu_domain_local_nx and
// halo are not read.
__global__ void inject_source(float* p, int* icc, float* icmat, int ncoords, int t, int nY, int nTic,
                              int region_start, int region_end, int gpu_domain_start, int gpu_domain_local_nx,
                              int halo);

// One thread per row of icczero: p at a zero point of the region = +0.0.
__global__ void inject_source_zero(float* p, int* icczero, int ncoordszero, int nY, int region_start, int region_end,
                                   int gpu_domain_start, int gpu_domain_local_nx);
