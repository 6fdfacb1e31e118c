// The 10 coefficient maps of the 3D two-relaxation scheme with shared maps:
// one kappa divisor for the three pressure-gradient components (x) and one
// for the three divergence terms (u), and per relaxation mechanism an apml
// and a bpml map for each of the two updates.
#pragma once

// In the order of their files, which is also the order in which every GPU
// allocates and uploads them.
enum coefficient_map {
    kappax, kappau,
    apmlu1, bpmlu1, apmlx1, bpmlx1,
    apmlu2, bpmlu2, apmlx2, bpmlx2,
    coefficient_map_count
};

static const char* const coefficient_map_files[coefficient_map_count] = {
    "kappax.dat", "kappau.dat",
    "apmlu1.dat", "bpmlu1.dat", "apmlx1.dat", "bpmlx1.dat",
    "apmlu2.dat", "bpmlu2.dat", "apmlx2.dat", "bpmlx2.dat"};

// Order of release: the maps of fd_u, then those of fd_p, each in the order
// of the kernel's arguments.
static const int coefficient_map_release_order[coefficient_map_count] = {
    kappax, apmlx1, bpmlx1, apmlx2, bpmlx2,
    kappau, apmlu1, bpmlu1, apmlu2, bpmlu2};
