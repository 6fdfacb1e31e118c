// Velocity and pressure updates of the 3D two-relaxation scheme, with a set
// of coefficient maps per axis, on one region of one GPU.
#pragma once

#include <cuda_runtime.h>

// Fields p, ux, uy, uz and the twelve auxiliary fields: two time levels of
// gpu_domain_local_nx planes of nY x nZ values, element (x, y, z) of level L
// at ((x + L*gpu_domain_local_nx)*nY + y)*nZ + z. Maps rho, K, beta, dcmap
// and the 30 coefficient maps: one level, (x, y, z) at (x*nY + y)*nZ + z.
// dmap: ndmap coefficient sets of [9][2], set index fastest. nX is not read.

// Level 1 of ux, uy, uz and of the gradient auxiliary fields aux_x1, aux_y1,
// aux_z1, aux_x2, aux_y2, aux_z2 at the active points of the region, from
// level 0 of p, the velocities and those fields. The derivative along each
// axis is divided by that axis's kappa and relaxed by that axis's maps of
// both mechanisms.
__global__ void fd_u(float* rho, float* K, float* dmap, int* dcmap, float* kappax, float* kappay, float* kappaz,
                     float* apmlx1, float* bpmlx1, float* apmly1, float* bpmly1, float* apmlz1, float* bpmlz1,
                     float* apmlx2, float* bpmlx2, float* apmly2, float* bpmly2, float* apmlz2, float* bpmlz2,
                     float* p, float* ux, float* uy, float* uz, float* aux_x1, float* aux_y1, float* aux_z1,
                     float* aux_x2, float* aux_y2, float* aux_z2, int halo, int gpu_domain_local_nx, int nX, int nY,
                     int nZ, float dX, float dT, int ndmap, int region_start, int region_end, int region_offset);

// Level 1 of p and of the divergence auxiliary fields aux_u1, aux_v1,
// aux_w1, aux_u2, aux_v2, aux_w2 at the active points of the region, from
// level 0 of p and those fields and level 1 of the velocities. The x term
// (u) is divided by kappau and relaxed by the u maps, the y term (v) by
// kappav and the v maps, the z term (w) by kappaw and the w maps.
__global__ void fd_p(float* K, float* beta, float* dmap, int* dcmap, float* kappau, float* kappav, float* kappaw,
                     float* apmlu1, float* bpmlu1, float* apmlv1, float* bpmlv1, float* apmlw1, float* bpmlw1,
                     float* apmlu2, float* bpmlu2, float* apmlv2, float* bpmlv2, float* apmlw2, float* bpmlw2,
                     float* p, float* ux, float* uy, float* uz, float* aux_u1, float* aux_v1, float* aux_w1,
                     float* aux_u2, float* aux_v2, float* aux_w2, int halo, int gpu_domain_local_nx, int nX, int nY,
                     int nZ, float dX, float dT, int ndmap, int region_start, int region_end, int region_offset);
