// Velocity and pressure updates of the 2D exponential-attenuation scheme on
// one region of one GPU.
#pragma once

#include <cuda_runtime.h>

// Fields p, ux, uy: two time levels of gpu_domain_local_nx planes of nY
// values, element (x, j) of level L at (x + L*gpu_domain_local_nx)*nY + j.
// Maps rho, K, beta, a_exp, dcmap: one level, (x, j) at x*nY + j. dmap:
// ndmap coefficient sets of [9][2], set index fastest. nX is not read.

// Level 1 of ux and uy at the active points of the region, from level 0 of
// p, ux and uy.
__global__ void fd_u(float* rho, float* K, float* dmap, int* dcmap, float* a_exp, float* p, float* ux, float* uy,
                     int halo, int gpu_domain_local_nx, int nX, int nY, float dX, float dT, int ndmap,
                     int region_start, int region_end, int region_offset);

// Level 1 of p at the active points of the region, from level 0 of p and
// level 1 of ux and uy.
__global__ void fd_p(float* K, float* beta, float* dmap, int* dcmap, float* a_exp, float* p, float* ux, float* uy,
                     int halo, int gpu_domain_local_nx, int nX, int nY, float dX, float dT, int ndmap,
                     int region_start, int region_end, int region_offset);
