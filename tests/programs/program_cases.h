// What the end-to-end tests know of each of the six programs: dimension,
// driver source, the array files it reads in their order, and the behaviour
// in which the programs differ; and the one list of programs under test.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// How many values an array file holds, in terms of the case's scalars.
enum class InputExtent {
    one_set,       // 18: a single coefficient set [9][2]
    every_set,     // 18 * ndmap
    grid,          // nX * nY (* nZ)
    source_rows,   // ncoords rows of (x, y[, z])
    output_rows,   // ncoordsout rows
    zero_rows,     // ncoordszero rows
    signals        // ncoords * nTic
};

// What the program does with an array file.
enum class InputRole {
    unused,             // read and reported, never used (d.dat, c.dat)
    coefficient_sets,   // dmap.dat
    set_index,          // dcmap.dat, int32 per grid point
    density,            // rho.dat
    bulk_modulus,       // K.dat
    nonlinearity,       // beta.dat
    attenuation_factor, // a_exp.dat: every new value is multiplied by it
    kappa,              // kappa*.dat: every derivative is divided by it
    apml,               // apml*.dat: a of an auxiliary field's new = b * old + a * derivative
    bpml,               // bpml*.dat: b of that recurrence
    source_points,      // icc.dat, int32 rows
    output_points,      // outc.dat, int32 rows
    zero_points,        // icczero.dat, int32 rows
    source_signals      // icmat.dat
};

// A run needs a file (a missing or short one stops it) when its role is
// not unused and the run reads more than 0 values from it: icczero.dat only
// with ncoordszero > 0.
struct InputFile {
    std::string name;
    InputExtent extent;
    InputRole role;
};

// int32 files: the set indices and the point tables; every other is float32.
bool is_int_file(const InputFile& file);

enum class Attenuation {
    exponential,               // a_exp.dat
    two_relaxation_per_axis,   // kappa, apml, bpml maps of every direction
    two_relaxation_shared      // the x maps for every gradient, the u maps for every divergence, zero points
};

// At a pair of GPUs that cannot reach each other.
enum class PeerAccess {
    unreachable_pair_skipped,  // silently, the run goes on
    unreachable_pair_stops_run // "GPU %d cannot access GPU %d\n" and the Multi-GPU text on standard error, status 1
};

// A failed source or zero-point injection launch.
enum class InjectionFailure {
    ends_run,           // the __check_cuda report naming the injection's call in main
    printed_run_goes_on // "CUDA error: %s\n" on standard output
};

// The steps in which the injection pass does something even when no source
// acts (t >= nTic) and the program has no zero points.
enum class StepSet { injecting_steps, every_step };

struct Program {
    std::string name;
    int dimension;                        // 2 or 3
    std::string driver_source;            // <name>/<name>.cu, relative to the source tree
    std::vector<InputFile> array_inputs;  // in read order
    Attenuation attenuation;
    PeerAccess peer_access;
    InjectionFailure injection_failure;
    int injection_block;                  // threads per block of the source and zero-point launches
                                          // (no run on the CPU runtime tells it)
    StepSet gpus_made_current;            // steps in which the injection pass makes every GPU current
    StepSet injection_wait;               // steps in which it waits for every GPU's injections (more than one GPU)
};

// gtest prints a program parameter by its name.
void PrintTo(const Program* program, std::ostream* os);

// All six programs, built or not.
const std::vector<Program>& all_programs();
const Program& program_named(const std::string& name);

// The programs the end-to-end tables run, in one list; optionally only those
// of one dimension.
const std::vector<const Program*>& programs_under_test();
std::vector<const Program*> programs_under_test(int dimension);
// Those under test that `keep` accepts.
template <class Keep>
std::vector<const Program*> programs_under_test_where(Keep keep)
{
    std::vector<const Program*> kept;
    for (const Program* program : programs_under_test())
        if (keep(*program))
            kept.push_back(program);
    return kept;
}

// The scalar files every program reads, in read order (nZ.dat in 3D only),
// and whether the value has a default when the file is missing.
struct ScalarInput {
    std::string name;  // "nX" for nX.dat
    bool is_float;
    bool has_default;
};
std::vector<ScalarInput> scalar_inputs(int dimension);

bool reads_file(const Program& program, const std::string& file);
bool has_zero_points(const Program& program);
// Host-to-device uploads of one GPU in the set-up: every array input whose
// values the run uses, but outc (its rows become the output records).
int uploads_per_gpu(const Program& program);
// The ordered pairs (i, j) of GPUs whose peer access a run on `gpus` GPUs
// enables, in the order the program tries them, when GPU `from` cannot reach
// GPU `to` (from < 0: every GPU reaches every other); `stopped` when the run
// ends at that pair.
struct PeerSetup {
    std::vector<std::pair<int, int>> enabled;
    bool stopped = false;
};
PeerSetup peer_setup(const Program& program, int gpus, int from, int to);
// The driver's file name as __FILE__ gives it, e.g. "tavorin_3d_exp_attenuation_multi_gpu.cu".
std::string driver_file_name(const Program& program);
