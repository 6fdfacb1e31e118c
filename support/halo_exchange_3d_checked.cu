// The 3D halo exchange; every refused copy ends the process.
#include "halo_exchange.h"

void exchange_halos_async(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int nY, int nZ,
                          int halo)
{
    exchange_halo_planes(field, gpu_domain_local_nx, streams, ngpu, nY * nZ, halo, 1);
}
