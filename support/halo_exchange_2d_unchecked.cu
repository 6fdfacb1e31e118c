// The 2D halo exchange; refused copies are ignored.
#include "halo_exchange.h"

void exchange_halos_async(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int nY, int halo)
{
    exchange_halo_planes(field, gpu_domain_local_nx, streams, ngpu, nY, halo, 0);
}
