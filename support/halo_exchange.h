// Halo exchange between neighbouring GPUs: peer copies that carry the level-1
// halo regions of a field into the neighbours' level-1 ghost planes.
#pragma once

#include <cuda_runtime.h>

// field[k]: GPU k's field, two levels of gpu_domain_local_nx[k] x planes of
// nY (2D) or nY*nZ (3D) floats each, level 1 from plane gpu_domain_local_nx[k].
// For k = 0 .. ngpu-1: GPU k's first halo own planes [halo, 2*halo) go to the
// right ghost planes of GPU k-1, then its last own planes [L-2*halo, L-halo)
// to the left ghost planes [0, halo) of GPU k+1; each copy on streams[k], the
// sender's. Only enqueues; nothing for ngpu <= 1; level 0 untouched. Whether a
// refused copy ends the process depends on the library linked: the checked
// forms report it through __check_cuda, the unchecked ones ignore it.
void exchange_halos_async(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int nY,
                          int halo);
void exchange_halos_async(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int nY, int nZ,
                          int halo);

// The one implementation of both forms: plane_size floats per x plane; checked
// nonzero passes every copy's result to __check_cuda as "exchange_halos_async".
void exchange_halo_planes(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int plane_size,
                          int halo, int checked);
