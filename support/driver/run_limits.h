// The limits of the data model that a driver checks before it computes the x
// decomposition: GPU count, grid sizes, counts and the 32-bit sizes formed
// from them.
#pragma once

#include "driver_constants.h"

// The number of GPUs a run uses when the runtime reports `reported`: the
// first MAX_GPUS of them. A count below 1 passes through, for
// check_run_limits to refuse.
int select_gpu_count(int reported);

// Returns 0 when a run on ngpu GPUs can go ahead, otherwise prints one clear
// "Error: ..." line on standard error for the first limit broken and returns
// 1. Checked: ngpu >= 1, nX >= 16 * ngpu, nY >= 1, [nZ >= 1,] modT >= 1,
// ndmap >= 1; ncoords, nTic, ncoordsout, ncoordszero not negative (nT <= 0 is
// a run of no step); and every element count or byte size formed in 32-bit
// signed arithmetic below 2^31: two time levels of a field on the widest GPU
// domain, the grid (and its rows nX * nY in 3D), ncoords * nTic, 18 * ndmap,
// the coordinate tables (2 or 3 columns), the output records (3 or 4
// columns), ncoordsout * 4 bytes and one halo copy of 8 planes in bytes; and
// nY (and nZ) covered by at most 65535 blocks of the update launches.
int check_run_limits_2d(int ngpu, int nX, int nY, int modT, int ndmap, int ncoords, int nTic, int ncoordsout,
                        int ncoordszero);
int check_run_limits_3d(int ngpu, int nX, int nY, int nZ, int modT, int ndmap, int ncoords, int nTic,
                        int ncoordsout, int ncoordszero);
