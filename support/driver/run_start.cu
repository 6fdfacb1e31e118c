// Scalars, GPU count, limits and x decomposition, in the order every driver
// starts with.
#include "run_start.h"

#include "gpu_count.h"
#include "run_limits.h"
#include "scalar_input.h"

int start_run(const char* file, int line, const char* function, int* nX, int* nY, int* nZ, int* nT, int* nTic,
              int* modT, float* dX, float* dY, float* dT, float* c0, int* ncoords, int* ncoordszero, int* ncoordsout,
              int* ndmap, x_decomposition_tables x_planes)
{
    if (read_scalar_inputs(nX, nY, nZ, nT, nTic, modT, dX, dY, dT, c0, ncoords, ncoordszero, ncoordsout, ndmap) != 0)
        return 0;
    const int ngpu = count_gpus(file, line, function);
    const int refused =
        nZ == nullptr
            ? check_run_limits_2d(ngpu, *nX, *nY, *modT, *ndmap, *ncoords, *nTic, *ncoordsout, *ncoordszero)
            : check_run_limits_3d(ngpu, *nX, *nY, *nZ, *modT, *ndmap, *ncoords, *nTic, *ncoordsout, *ncoordszero);
    if (refused != 0)
        return 0;
    decompose_x(*nX, ngpu, x_planes);
    return ngpu;
}
