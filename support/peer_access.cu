// Peer access from the current GPU to the others, under one of two policies.
#include "peer_access.h"

#include <cstdio>
#include <cstdlib>

#include <cuda_runtime.h>

#include "cuda_call.h"

void enable_peer_access(int checked, int policy, int gpu, int ngpu)
{
    for (int j = 0; j < ngpu; ++j) {
        if (j == gpu)
            continue;
        int can_access = 0;
        CUDA_CALL(checked, cudaDeviceCanAccessPeer(&can_access, gpu, j));
        if (can_access) {
            CUDA_CALL(checked, cudaDeviceEnablePeerAccess(j, 0));
            fprintf(stdout, "GPU %d enabled peer access to GPU %d\n", gpu, j);
        } else if (policy == PEER_ACCESS_REQUIRED) {
            static const char text[] =
                "The Multi-GPU feature requires peer access to the GPUs.\nPeer access not supported. Exiting.\n";
            fprintf(stderr, "GPU %d cannot access GPU %d\n", gpu, j);
            fwrite(text, 1, sizeof text - 1, stderr);
            exit(1);
        }
    }
}
