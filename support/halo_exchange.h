// Halo exchange between neighbouring GPUs: peer copies that carry the level-1
// halo regions of a field into the neighbours' level-1 ghost planes.
#pragma once

#include <cuda_runtime.h>

// field[k]: GPU k's field, two levels of gpu_domain_local_nx[k] x planes of
// nY (2D) or nY*nZ (3D) floats each, level 1 from plane gpu_domain_local_nx[k].
// For k = 0 .. ngpu-1: GPU k's first own planes [halo, 2*halo) go to the
// right ghost planes of GPU k-1, then its last own planes [L-2*halo, L-halo)
// to the left ghost planes [0, halo) of GPU k+1; each copy on streams[k], the
// sender's. Only enqueues; nothing for ngpu <= 1; level 0 untouched.
//
// The form is chosen by the call: given the place of the call (file, line),
// every copy's result goes to __check_cuda as made there in function
// "exchange_halos_async", so a refused copy ends the process before the next
// one is enqueued; without it, refused copies are ignored.
void exchange_halos_async(const char* file, int line, float** field, int* gpu_domain_local_nx, cudaStream_t* streams,
                          int ngpu, int nY, int halo);
void exchange_halos_async(const char* file, int line, float** field, int* gpu_domain_local_nx, cudaStream_t* streams,
                          int ngpu, int nY, int nZ, int halo);
void exchange_halos_async(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int nY, int halo);
void exchange_halos_async(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int nY, int nZ,
                          int halo);

// The one implementation of every form: plane_size floats per x plane;
// file null: the results are ignored.
void exchange_halo_planes(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int plane_size,
                          int halo, const char* file, int line);
