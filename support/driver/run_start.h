// The first phase of every driver: the scalar parameters, the GPU count and
// the x decomposition.
#pragma once

#include "x_decomposition.h"

// Reads and echoes the scalars (read_scalar_inputs; nZ null in the 2D
// programs), counts the GPUs (count_gpus, checked and reported as made at
// file:line in function), checks the limits of a run and computes and prints
// the x decomposition into x_planes. Returns the GPU count, or 0 when the
// run must stop with status 1: a required scalar missing or a limit broken,
// each reported on standard error.
int start_run(const char* file, int line, const char* function, int* nX, int* nY, int* nZ, int* nT, int* nTic,
              int* modT, float* dX, float* dY, float* dT, float* c0, int* ncoords, int* ncoordszero, int* ncoordsout,
              int* ndmap, x_decomposition_tables x_planes);
