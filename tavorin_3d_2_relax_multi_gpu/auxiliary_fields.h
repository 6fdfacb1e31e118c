// The twelve auxiliary fields of the 3D two-relaxation scheme: one per
// derivative and relaxation mechanism, each a field of two time levels that
// only the kernel advancing it reads, at its own point.
#pragma once

// In the order of the kernels' arguments, fd_u's (the gradient fields) then
// fd_p's (the divergence fields); also the order of their time advance and
// of their release.
enum auxiliary_field {
    aux_x1, aux_y1, aux_z1, aux_x2, aux_y2, aux_z2,
    aux_u1, aux_v1, aux_w1, aux_u2, aux_v2, aux_w2,
    auxiliary_field_count
};

// Order of allocation and zero fill: the divergence fields first, each
// derivative's two mechanisms together.
static const int auxiliary_field_allocation_order[auxiliary_field_count] = {
    aux_u1, aux_u2, aux_v1, aux_v2, aux_w1, aux_w2, aux_x1, aux_x2, aux_y1, aux_y2, aux_z1, aux_z2};
