// The constants every driver shares: the stencil half-width, the GPU count a
// run may use, and the launch shapes of the time step.
#pragma once

#include <cuda_runtime.h>

// Stencil half-width: the width of every halo region, of the ghost planes at
// a GPU boundary and of the fixed border that is never updated.
constexpr int halo = 8;

// Most GPUs one run drives, and the halo regions between them.
constexpr int MAX_GPUS = 8;
constexpr int max_halo_regions = 2 * MAX_GPUS;

// Threads along each axis of a block of the update kernels: 16 x 16 in 2D,
// 8 x 8 x 8 in 3D. A halo-region launch covers 2 * halo planes along x, of
// which the halo planes inside the region work.
constexpr int update_block_2d = 16;
constexpr int update_block_3d = 8;

// Threads per block of the one-dimensional launches: the source and
// zero-point injections (16 in the 2D exponential and 2D two-relaxation
// programs, 256 in the others), the output gather and the time advance.
constexpr int narrow_injection_block = 16;
constexpr int wide_injection_block = 256;
constexpr int gather_block = 16;
constexpr int time_advance_block = 32;

// Grid of an update kernel over `planes` x planes of nY (x nZ) points.
inline dim3 update_grid_2d(int planes, int nY)
{
    return dim3((planes + update_block_2d - 1) / update_block_2d, (nY + update_block_2d - 1) / update_block_2d);
}

inline dim3 update_grid_3d(int planes, int nY, int nZ)
{
    return dim3((planes + update_block_3d - 1) / update_block_3d, (nY + update_block_3d - 1) / update_block_3d,
                (nZ + update_block_3d - 1) / update_block_3d);
}

// Grid of a one-dimensional launch of `items` threads in blocks of `block`.
inline dim3 item_grid(int items, int block)
{
    return dim3((items + block - 1) / block);
}
