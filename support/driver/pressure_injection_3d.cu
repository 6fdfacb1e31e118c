// The injection pass of the 3D programs.
#include "pressure_injection.h"

#include "kernel_launch.h"
#include "source_injection_3d.h"

void inject_pressure_3d(const char* file, int line, const char* function, int t, int ngpu,
                        x_decomposition_tables x_planes, gpu_stream_tables streams, float* const* p, int* const* icc,
                        float* const* icmat, int ncoords, int nTic, int* const* icczero, int ncoordszero, int nY,
                        int nZ, int block, injection_steps current, injection_steps wait)
{
    const int* domain_start = x_planes[gpu_domain_start];
    const int* domain_nx = x_planes[gpu_domain_local_nx];
    run_injection_pass(
        file, line, function, ngpu, x_planes, streams, t < nTic && ncoords > 0, ncoordszero > 0, current, wait,
        injection_failure_is_printed,
        [&](int i, int region_start, int region_end, cudaStream_t stream) {
            return launch_kernel(inject_source, item_grid(ncoords, block), dim3(block), stream, p[i], icc[i],
                                 icmat[i], ncoords, t, nY, nZ, nTic, region_start, region_end, domain_start[i],
                                 domain_nx[i], halo);
        },
        [&](int i, int region_start, int region_end, cudaStream_t stream) {
            return launch_kernel(inject_source_zero, item_grid(ncoordszero, block), dim3(block), stream, p[i],
                                 icczero[i], ncoordszero, nY, nZ, region_start, region_end, domain_start[i],
                                 domain_nx[i]);
        });
}
