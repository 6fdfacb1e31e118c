// The 30 coefficient maps of the 3D two-relaxation scheme with a set of maps
// per axis: a kappa divisor per derivative (x, y, z of the pressure
// gradient; u, v, w of the velocity divergence) and an apml and a bpml map
// per derivative and relaxation mechanism.
#pragma once

// In the order of their files, which is also the order in which every GPU
// allocates and uploads them.
enum coefficient_map {
    kappax, kappay, kappaz, kappau, kappav, kappaw,
    apmlu1, bpmlu1, apmlv1, bpmlv1, apmlw1, bpmlw1, apmlx1, bpmlx1, apmly1, bpmly1, apmlz1, bpmlz1,
    apmlu2, bpmlu2, apmlv2, bpmlv2, apmlw2, bpmlw2, apmlx2, bpmlx2, apmly2, bpmly2, apmlz2, bpmlz2,
    coefficient_map_count
};

static const char* const coefficient_map_files[coefficient_map_count] = {
    "kappax.dat", "kappay.dat", "kappaz.dat", "kappau.dat", "kappav.dat", "kappaw.dat",
    "apmlu1.dat", "bpmlu1.dat", "apmlv1.dat", "bpmlv1.dat", "apmlw1.dat", "bpmlw1.dat",
    "apmlx1.dat", "bpmlx1.dat", "apmly1.dat", "bpmly1.dat", "apmlz1.dat", "bpmlz1.dat",
    "apmlu2.dat", "bpmlu2.dat", "apmlv2.dat", "bpmlv2.dat", "apmlw2.dat", "bpmlw2.dat",
    "apmlx2.dat", "bpmlx2.dat", "apmly2.dat", "bpmly2.dat", "apmlz2.dat", "bpmlz2.dat"};

// Order of release: the maps of fd_u, then those of fd_p, each in the order
// of the kernel's arguments.
static const int coefficient_map_release_order[coefficient_map_count] = {
    kappax, kappay, kappaz, apmlx1, bpmlx1, apmly1, bpmly1, apmlz1, bpmlz1,
    apmlx2, bpmlx2, apmly2, bpmly2, apmlz2, bpmlz2,
    kappau, kappav, kappaw, apmlu1, bpmlu1, apmlv1, bpmlv1, apmlw1, bpmlw1,
    apmlu2, bpmlu2, apmlv2, bpmlv2, apmlw2, bpmlw2};
