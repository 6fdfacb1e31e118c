// The injection pass of a 2D or 3D program: at step t, the samples of the
// source signals and the zeros of the zero points into level 0 of p.
#pragma once

#include "gpu_streams.h"
#include "injection_pass.h"
#include "x_decomposition.h"

// Per-GPU tables p, icc, icmat, icczero (whole copies of the tables on every
// GPU; icczero may be null when ncoordszero is 0). Sources act while
// t < nTic and ncoords > 0, zero points in every step with ncoordszero > 0;
// both in blocks of `block` threads. 2D: a failed launch ends the run
// through __check_cuda. 3D: every launch is followed by the last-error
// query, which prints "CUDA error: %s\n" and lets the run go on.
void inject_pressure_2d(const char* file, int line, const char* function, int t, int ngpu,
                        x_decomposition_tables x_planes, gpu_stream_tables streams, float* const* p, int* const* icc,
                        float* const* icmat, int ncoords, int nTic, int* const* icczero, int ncoordszero, int nY,
                        int block, injection_steps current, injection_steps wait);
void inject_pressure_3d(const char* file, int line, const char* function, int t, int ngpu,
                        x_decomposition_tables x_planes, gpu_stream_tables streams, float* const* p, int* const* icc,
                        float* const* icmat, int ncoords, int nTic, int* const* icczero, int ncoordszero, int nY,
                        int nZ, int block, injection_steps current, injection_steps wait);
