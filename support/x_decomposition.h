// The split of the grid along x among the GPUs: GPU domains, output ranges,
// body regions and halo regions, printed in four blocks.
#pragma once

// Fills the per-GPU tables (ngpu entries, room for 8) and the halo-region
// tables (2 * ngpu - 2 entries, room for 16), all in global x planes, and
// prints "GPU %d: ...", "Output GPU %d: ..." (one flush after both blocks),
// "Body region %d: ..." (flush) and "Halo region %d: ..." (flush, also when
// there is no halo region). Needs 1 <= ngpu <= 8 and nX >= 16 * ngpu.
void decompose_x(int nX, int ngpu, int* gpu_domain_start, int* gpu_domain_end, int* gpu_domain_local_nx,
                 int* output_start, int* output_end, int* output_local_nx, int* body_start, int* body_end,
                 int* body_local_nx, int* halo_start, int* halo_end, int* halo_local_nx);
