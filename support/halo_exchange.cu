// Enqueueing the peer copies of one halo exchange.
#include "halo_exchange.h"

#include "cuda_call.h"

void exchange_halo_planes(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int plane_size,
                          int halo, int checked)
{
    // Sizes and offsets in 32-bit signed arithmetic: every field stays below 2^31 bytes.
    const int copy_bytes = halo * plane_size * 4;
    for (int k = 0; k < ngpu; ++k) {
        const int local_nx = gpu_domain_local_nx[k];
        float* level1 = field[k] + local_nx * plane_size;
        if (k > 0) {
            // First own planes [halo, 2*halo) to the right ghost planes of GPU k-1.
            const int left_nx = gpu_domain_local_nx[k - 1];
            float* destination = field[k - 1] + (left_nx + left_nx - halo) * plane_size;
            CUDA_CALL_IN(checked, "exchange_halos_async", cudaMemcpyPeerAsync(destination, k - 1,
                level1 + halo * plane_size, k, static_cast<size_t>(copy_bytes), streams[k]));
        }
        if (k < ngpu - 1) {
            // Last own planes [L-2*halo, L-halo) to the left ghost planes [0, halo) of GPU k+1.
            float* destination = field[k + 1] + gpu_domain_local_nx[k + 1] * plane_size;
            CUDA_CALL_IN(checked, "exchange_halos_async", cudaMemcpyPeerAsync(destination, k + 1,
                level1 + (local_nx - 2 * halo) * plane_size, k, static_cast<size_t>(copy_bytes), streams[k]));
        }
    }
}
