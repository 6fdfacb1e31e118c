// The split of the grid along x among the GPUs: GPU domains, output ranges,
// body regions and halo regions, printed in four blocks.
#pragma once

#include "driver_constants.h"

// The tables of the x decomposition, all in global x planes; a range
// [start, end) has end = start + its _local_nx. The first nine have an entry
// per GPU, the halo-region tables one per halo region (2 * ngpu - 2).
enum x_table {
    gpu_domain_start,    // GPU domain: the planes the GPU holds, ghost planes included
    gpu_domain_end,
    gpu_domain_local_nx,
    output_start,        // output range: the GPU's own planes
    output_end,
    output_local_nx,
    body_start,          // body region: the own planes more than halo from another GPU
    body_end,
    body_local_nx,
    halo_start,          // halo region 2k: the last halo own planes of GPU k;
    halo_end,            // 2k + 1: the first halo own planes of GPU k + 1
    halo_local_nx,
    x_table_count
};

// x_planes[table][i]: entry i of one table of the decomposition.
typedef int x_decomposition_tables[x_table_count][max_halo_regions];

// Fills the tables for ngpu GPUs and prints "GPU %d: ...", "Output GPU %d:
// ..." (one flush after both blocks), "Body region %d: ..." (flush) and
// "Halo region %d: ..." (flush, also when there is no halo region). Needs
// 1 <= ngpu <= MAX_GPUS and nX >= 16 * ngpu.
void decompose_x(int nX, int ngpu, x_decomposition_tables x_planes);

// The halo regions GPU i updates, in the order of a velocity update: its
// first own planes (left, region 2i - 1) when it has a left neighbour, then
// its last ones (right, region 2i) when it has a right one. Returns how many
// (0 with one GPU) and stores their numbers in regions.
int halo_regions_of_gpu(int i, int ngpu, int regions[2]);
