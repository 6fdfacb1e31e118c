// The injection pass of the 2D programs.
#include "pressure_injection.h"

#include "kernel_launch.h"
#include "source_injection_2d.h"

void inject_pressure_2d(const char* file, int line, const char* function, int t, int ngpu,
                        x_decomposition_tables x_planes, gpu_stream_tables streams, float* const* p, int* const* icc,
                        float* const* icmat, int ncoords, int nTic, int* const* icczero, int ncoordszero, int nY,
                        int block, injection_steps current, injection_steps wait)
{
    const int* domain_start = x_planes[gpu_domain_start];
    const int* domain_nx = x_planes[gpu_domain_local_nx];
    run_injection_pass(
        file, line, function, ngpu, x_planes, streams, t < nTic && ncoords > 0, ncoordszero > 0, current, wait,
        injection_failure_ends_run,
        [&](int i, int region_start, int region_end, cudaStream_t stream) {
            return launch_kernel(inject_source, item_grid(ncoords, block), dim3(block), stream, p[i], icc[i],
                                 icmat[i], ncoords, t, nY, nTic, region_start, region_end, domain_start[i],
                                 domain_nx[i], halo);
        },
        [&](int i, int region_start, int region_end, cudaStream_t stream) {
            return launch_kernel(inject_source_zero, item_grid(ncoordszero, block), dim3(block), stream, p[i],
                                 icczero[i], ncoordszero, nY, region_start, region_end, domain_start[i],
                                 domain_nx[i]);
        });
}
