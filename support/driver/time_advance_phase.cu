// The time advance of every field of every GPU, over four streams.
#include "time_advance_phase.h"

#include "check_cuda.h"
#include "kernel_launch.h"
#include "time_advance.h"

void advance_time_levels(const char* file, int line, const char* function, int ngpu, const int* gpu_domain_local_nx,
                         int plane_size, gpu_stream_tables streams, std::initializer_list<float**> main_fields,
                         float* (*aux)[MAX_GPUS], int aux_count)
{
    static_assert(halo_stream_2 == halo_stream + 1 && halo_stream_3 == halo_stream + 2, "three halo streams in a row");
    const int per_stream = (aux_count + 2) / 3;
    for (int i = 0; i < ngpu; ++i) {
        __check_cuda(cudaSetDevice(i), file, line, function);
        const int level = gpu_domain_local_nx[i] * plane_size;
        const dim3 grid = item_grid(level, time_advance_block);
        auto advance = [&](float* field, cudaStream_t stream) {
            __check_cuda(launch_kernel(proceed_time, grid, dim3(time_advance_block), stream, field, field + level,
                                       level),
                         file, line, function);
        };
        for (float** field : main_fields)
            advance(field[i], streams[body_stream][i]);
        for (int a = 0; a < aux_count; ++a)
            advance(aux[a][i], streams[halo_stream + a / per_stream][i]);
    }
}
