// Enqueueing the peer copies of one halo exchange.
#include "halo_exchange.h"

#include <cstddef>

#include "check_cuda.h"

// One peer copy, checked when the place of the exchange is known.
static void copy_planes(float* destination, int destination_gpu, const float* source, int source_gpu, int bytes,
                        cudaStream_t stream, const char* file, int line)
{
    const cudaError_t result = cudaMemcpyPeerAsync(destination, destination_gpu, source, source_gpu,
                                                   static_cast<size_t>(bytes), stream);
    if (file != nullptr)
        __check_cuda(result, file, line, "exchange_halos_async");
}

void exchange_halo_planes(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int plane_size,
                          int halo, const char* file, int line)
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
            copy_planes(destination, k - 1, level1 + halo * plane_size, k, copy_bytes, streams[k], file, line);
        }
        if (k < ngpu - 1) {
            // Last own planes [L-2*halo, L-halo) to the left ghost planes [0, halo) of GPU k+1.
            float* destination = field[k + 1] + gpu_domain_local_nx[k + 1] * plane_size;
            copy_planes(destination, k + 1, level1 + (local_nx - 2 * halo) * plane_size, k, copy_bytes, streams[k],
                        file, line);
        }
    }
}

void exchange_halos_async(const char* file, int line, float** field, int* gpu_domain_local_nx, cudaStream_t* streams,
                          int ngpu, int nY, int halo)
{
    exchange_halo_planes(field, gpu_domain_local_nx, streams, ngpu, nY, halo, file, line);
}

void exchange_halos_async(const char* file, int line, float** field, int* gpu_domain_local_nx, cudaStream_t* streams,
                          int ngpu, int nY, int nZ, int halo)
{
    exchange_halo_planes(field, gpu_domain_local_nx, streams, ngpu, nY * nZ, halo, file, line);
}

void exchange_halos_async(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int nY, int halo)
{
    exchange_halo_planes(field, gpu_domain_local_nx, streams, ngpu, nY, halo, nullptr, 0);
}

void exchange_halos_async(float** field, int* gpu_domain_local_nx, cudaStream_t* streams, int ngpu, int nY, int nZ,
                          int halo)
{
    exchange_halo_planes(field, gpu_domain_local_nx, streams, ngpu, nY * nZ, halo, nullptr, 0);
}
