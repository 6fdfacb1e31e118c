// Peer access from the current GPU to the others, under one of two policies.
#include "peer_access.h"

#include <cstdio>
#include <cstdlib>

#include "check_cuda.h"

namespace {

// The fields come from the default pools, which peer access does not cover:
// without this grant a copy between two GPUs' fields is staged through host
// memory.
void grant_pool_access(const char* file, int line, const char* function, int gpu, int peer)
{
    cudaMemPool_t pool = nullptr;
    __check_cuda(cudaDeviceGetDefaultMemPool(&pool, peer), file, line, function);
    cudaMemAccessDesc access = {};
    access.location.type = cudaMemLocationTypeDevice;
    access.location.id = gpu;
    access.flags = cudaMemAccessFlagsProtReadWrite;
    __check_cuda(cudaMemPoolSetAccess(pool, &access, 1), file, line, function);
}

}  // namespace

void enable_peer_access(const char* file, int line, const char* function, peer_access_policy policy, int gpu,
                        int ngpu)
{
    for (int j = 0; j < ngpu; ++j) {
        if (j == gpu)
            continue;
        int can_access = 0;
        __check_cuda(cudaDeviceCanAccessPeer(&can_access, gpu, j), file, line, function);
        if (can_access) {
            __check_cuda(cudaDeviceEnablePeerAccess(j, 0), file, line, function);
            grant_pool_access(file, line, function, gpu, j);
            fprintf(stdout, "GPU %d enabled peer access to GPU %d\n", gpu, j);
        } else if (policy == peer_access_required) {
            static const char text[] =
                "The Multi-GPU feature requires peer access to the GPUs.\nPeer access not supported. Exiting.\n";
            fprintf(stderr, "GPU %d cannot access GPU %d\n", gpu, j);
            fwrite(text, 1, sizeof text - 1, stderr);
            exit(1);
        }
    }
}
