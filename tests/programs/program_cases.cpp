// The six programs as the end-to-end tests see them, and the programs under test.
#include "program_cases.h"

#include <stdexcept>

namespace {

// The files of the coefficient maps of a two-relaxation program, in read order.
std::vector<InputFile> relaxation_maps(const std::vector<std::string>& names)
{
    std::vector<InputFile> maps;
    for (const std::string& name : names) {
        // rfind with position 0 matches only at the start of the name, so it is a prefix test. A
        // name with neither prefix gets the bpml role without complaint, so only kappa, apml and
        // bpml files may be passed in.
        const InputRole role = name.rfind("kappa", 0) == 0  ? InputRole::kappa
                               : name.rfind("apml", 0) == 0 ? InputRole::apml
                                                            : InputRole::bpml;
        maps.push_back({name, InputExtent::grid, role});
    }
    return maps;
}

// d, dmap, dcmap, c, rho, K, beta: the first files of every program.
std::vector<InputFile> leading_inputs()
{
    // d.dat and c.dat are listed although unused, because the programs still open them; their role
    // keeps them out of the upload count and lets the tests remove them.
    return {{"d.dat", InputExtent::one_set, InputRole::unused},
            {"dmap.dat", InputExtent::every_set, InputRole::coefficient_sets},
            {"dcmap.dat", InputExtent::grid, InputRole::set_index},
            {"c.dat", InputExtent::grid, InputRole::unused},
            {"rho.dat", InputExtent::grid, InputRole::density},
            {"K.dat", InputExtent::grid, InputRole::bulk_modulus},
            {"beta.dat", InputExtent::grid, InputRole::nonlinearity}};
}

// icc, outc, icmat: the last files of every program (before icczero).
std::vector<InputFile> point_inputs()
{
    return {{"icc.dat", InputExtent::source_rows, InputRole::source_points},
            {"outc.dat", InputExtent::output_rows, InputRole::output_points},
            {"icmat.dat", InputExtent::signals, InputRole::source_signals}};
}

// Joins the lists in the order leading files, maps, points, and then the zero-point table if the
// program has one. That last entry is also what has_zero_points looks for.
std::vector<InputFile> inputs(const std::vector<InputFile>& maps, bool zero_points)
{
    std::vector<InputFile> files = leading_inputs();
    files.insert(files.end(), maps.begin(), maps.end());
    const std::vector<InputFile> points = point_inputs();
    files.insert(files.end(), points.begin(), points.end());
    if (zero_points)
        files.push_back({"icczero.dat", InputExtent::zero_rows, InputRole::zero_points});
    return files;
}

Program named(const std::string& name, int dimension)
{
    // The braces value-initialise the struct, so a field that a builder below forgets holds a
    // default value and not an indeterminate one. Such an omission goes unnoticed here: each
    // builder has to set the inputs, the attenuation and all the peer and injection fields itself.
    Program program{};
    program.name = name;
    program.dimension = dimension;
    // Path with the directory, as in tavorin_3d_2_relax_multi_gpu/tavorin_3d_2_relax_multi_gpu.cu;
    // driver_file_name gives the last part alone.
    program.driver_source = name + "/" + name + ".cu";
    return program;
}

std::vector<InputFile> a_exp_map()
{
    // Not built with relaxation_maps, which would give this name the bpml role.
    return {{"a_exp.dat", InputExtent::grid, InputRole::attenuation_factor}};
}

// The per-axis maps: kappa of every gradient (x, y[, z]) and divergence
// (u, w in 2D; u, v, w in 3D) direction, then apml and bpml of every
// direction for mechanism 1, then for mechanism 2, divergences first.
std::vector<InputFile> per_axis_maps_2d()
{
    // Twenty maps: four kappa, then an apml and bpml pair for four directions and two mechanisms.
    return relaxation_maps({"kappax.dat", "kappay.dat", "kappau.dat", "kappaw.dat",
                            "apmlu1.dat", "bpmlu1.dat", "apmlw1.dat", "bpmlw1.dat",
                            "apmlx1.dat", "bpmlx1.dat", "apmly1.dat", "bpmly1.dat",
                            "apmlu2.dat", "bpmlu2.dat", "apmlw2.dat", "bpmlw2.dat",
                            "apmlx2.dat", "bpmlx2.dat", "apmly2.dat", "bpmly2.dat"});
}

std::vector<InputFile> per_axis_maps_3d()
{
    // Thirty maps: six kappa, then an apml and bpml pair for six directions and two mechanisms.
    return relaxation_maps({"kappax.dat", "kappay.dat", "kappaz.dat", "kappau.dat", "kappav.dat", "kappaw.dat",
                            "apmlu1.dat", "bpmlu1.dat", "apmlv1.dat", "bpmlv1.dat", "apmlw1.dat", "bpmlw1.dat",
                            "apmlx1.dat", "bpmlx1.dat", "apmly1.dat", "bpmly1.dat", "apmlz1.dat", "bpmlz1.dat",
                            "apmlu2.dat", "bpmlu2.dat", "apmlv2.dat", "bpmlv2.dat", "apmlw2.dat", "bpmlw2.dat",
                            "apmlx2.dat", "bpmlx2.dat", "apmly2.dat", "bpmly2.dat", "apmlz2.dat", "bpmlz2.dat"});
}

// The low-memory programs' maps: the x maps serve every gradient
// component, the u maps every divergence component.
std::vector<InputFile> shared_maps()
{
    // Ten maps in either dimension, as two directions stand for all of them.
    return relaxation_maps({"kappax.dat", "kappau.dat", "apmlu1.dat", "bpmlu1.dat", "apmlx1.dat", "bpmlx1.dat",
                            "apmlu2.dat", "bpmlu2.dat", "apmlx2.dat", "bpmlx2.dat"});
}

// The injection fields of this and the next five builders are expectations, not settings: tests
// pick programs by injection_failure and compare runs against gpus_made_current and
// injection_wait. Changing a value here changes what a program is required to do.
Program exponential_2d()
{
    Program p = named("tavorin_2d_exponential_attenuation_gpu", 2);
    p.array_inputs = inputs(a_exp_map(), false);
    p.attenuation = Attenuation::exponential;
    p.peer_access = PeerAccess::unreachable_pair_skipped;
    p.injection_failure = InjectionFailure::ends_run;
    p.injection_block = 16;
    p.gpus_made_current = StepSet::injecting_steps;
    p.injection_wait = StepSet::injecting_steps;
    return p;
}

Program exponential_3d()
{
    Program p = named("tavorin_3d_exp_attenuation_multi_gpu", 3);
    p.array_inputs = inputs(a_exp_map(), false);
    p.attenuation = Attenuation::exponential;
    p.peer_access = PeerAccess::unreachable_pair_skipped;
    p.injection_failure = InjectionFailure::printed_run_goes_on;
    p.injection_block = 256;
    // The two step sets are independent. This program makes its GPUs current in every step yet
    // waits only in the steps that inject.
    p.gpus_made_current = StepSet::every_step;
    p.injection_wait = StepSet::injecting_steps;
    return p;
}

Program two_relaxation_2d()
{
    Program p = named("tavorin_2_relax_multi_gpu_optimized", 2);
    p.array_inputs = inputs(per_axis_maps_2d(), false);
    p.attenuation = Attenuation::two_relaxation_per_axis;
    p.peer_access = PeerAccess::unreachable_pair_stops_run;
    p.injection_failure = InjectionFailure::ends_run;
    p.injection_block = 16;
    // The reverse of the 3D exponential program: the GPUs are made current only in injecting
    // steps, but the wait comes in every step.
    p.gpus_made_current = StepSet::injecting_steps;
    p.injection_wait = StepSet::every_step;
    return p;
}

Program two_relaxation_3d()
{
    Program p = named("tavorin_3d_2_relax_multi_gpu", 3);
    p.array_inputs = inputs(per_axis_maps_3d(), false);
    p.attenuation = Attenuation::two_relaxation_per_axis;
    p.peer_access = PeerAccess::unreachable_pair_stops_run;
    p.injection_failure = InjectionFailure::printed_run_goes_on;
    p.injection_block = 256;
    // As the 3D exponential program: every GPU is made current in every step.
    p.gpus_made_current = StepSet::every_step;
    p.injection_wait = StepSet::injecting_steps;
    return p;
}

// The low-memory programs inject their zero points in every step, so their
// pass makes every GPU current and waits in every step.
Program low_memory_2d()
{
    Program p = named("tavorin_2d_2_relax_multi_gpu_low_mem", 2);
    // true adds icczero.dat, which the four programs above do not read.
    p.array_inputs = inputs(shared_maps(), true);
    p.attenuation = Attenuation::two_relaxation_shared;
    p.peer_access = PeerAccess::unreachable_pair_stops_run;
    p.injection_failure = InjectionFailure::ends_run;
    p.injection_block = 256;
    p.gpus_made_current = StepSet::every_step;
    p.injection_wait = StepSet::every_step;
    return p;
}

Program low_memory_3d()
{
    Program p = named("tavorin_3d_2_relax_multi_gpu_low_mem", 3);
    p.array_inputs = inputs(shared_maps(), true);
    p.attenuation = Attenuation::two_relaxation_shared;
    p.peer_access = PeerAccess::unreachable_pair_stops_run;
    p.injection_failure = InjectionFailure::printed_run_goes_on;
    p.injection_block = 256;
    p.gpus_made_current = StepSet::every_step;
    p.injection_wait = StepSet::every_step;
    return p;
}

}  // namespace

// Tells whether the values of an array file are 4-byte integers. Every role not listed counts as
// floating point, so a new role for an integer table has to be added here.
bool is_int_file(const InputFile& file)
{
    switch (file.role) {
    case InputRole::set_index:
    case InputRole::source_points:
    case InputRole::output_points:
    case InputRole::zero_points:
        return true;
    default:
        return false;
    }
}

// Takes a pointer because the test parameters are pointers; without it GoogleTest would print an
// address in place of the program's name.
void PrintTo(const Program* program, std::ostream* os)
{
    *os << program->name;
}

const std::vector<Program>& all_programs()
{
    // Built on the first call and constant from then on, so references and pointers to its
    // elements stay valid until the program exits. programs_under_test keeps such pointers.
    static const std::vector<Program> programs = {exponential_2d(),    exponential_3d(), two_relaxation_2d(),
                                                  two_relaxation_3d(), low_memory_2d(),  low_memory_3d()};
    return programs;
}

// The match is exact, without a directory or .cu. An unknown name throws and does not return a
// fallback, so a misspelled entry in programs_under_test shows up at its first call.
const Program& program_named(const std::string& name)
{
    for (const Program& program : all_programs())
        if (program.name == name)
            return program;
    throw std::invalid_argument("no program " + name);
}

const std::vector<const Program*>& programs_under_test()
{
    // Every table of the end-to-end tests runs these. A program joins the
    // tables with one line here once it is built.
    static const std::vector<const Program*> programs = {
        &program_named("tavorin_2d_exponential_attenuation_gpu"),
        &program_named("tavorin_3d_exp_attenuation_multi_gpu"),
        &program_named("tavorin_2_relax_multi_gpu_optimized"),
        &program_named("tavorin_3d_2_relax_multi_gpu"),
        &program_named("tavorin_2d_2_relax_multi_gpu_low_mem"),
        &program_named("tavorin_3d_2_relax_multi_gpu_low_mem"),
    };
    return programs;
}

// The 2D or 3D part of the programs under test; a dimension that no program has selects nothing.
std::vector<const Program*> programs_under_test(int dimension)
{
    return programs_under_test_where([&](const Program& program) { return program.dimension == dimension; });
}

// Names come without .dat, which callers append. In each entry the first flag is set for the
// real-valued scalars dX, dY, dT and c0, the second for scalars whose file may be missing because
// they have a default.
std::vector<ScalarInput> scalar_inputs(int dimension)
{
    std::vector<ScalarInput> scalars = {{"nX", false, false}, {"nY", false, false}};
    // Only 3D programs have nZ, giving 14 scalars against 13 in 2D. There is no dZ in either list.
    if (dimension == 3)
        scalars.push_back({"nZ", false, false});
    const std::vector<ScalarInput> rest = {
        {"nT", false, false},          {"nTic", false, true},        {"modT", false, true},
        {"dX", true, false},           {"dY", true, false},          {"dT", true, false},
        {"c0", true, false},           {"ncoords", false, true},     {"ncoordszero", false, true},
        {"ncoordsout", false, false},  {"ndmap", false, false}};
    scalars.insert(scalars.end(), rest.begin(), rest.end());
    return scalars;
}

// Expects the full file name, as in nZ.dat, which is true for a 3D program and false for a 2D one.
// Files that are opened but never used count as read, so d.dat and c.dat give true.
bool reads_file(const Program& program, const std::string& file)
{
    for (const ScalarInput& scalar : scalar_inputs(program.dimension))
        if (scalar.name + ".dat" == file)
            return true;
    for (const InputFile& input : program.array_inputs)
        if (input.name == file)
            return true;
    return false;
}

bool has_zero_points(const Program& program)
{
    // Asks for the table and not for ncoordszero.dat, because that scalar is in the list of every
    // program, with or without zero points.
    return reads_file(program, "icczero.dat");
}

int uploads_per_gpu(const Program& program)
{
    int uploads = 0;
    // Each comparison adds 0 or 1. The unused d.dat and c.dat and the output points are left out:
    // the 2D exponential program lists 11 array files and gets 8, the 2D low-memory one lists 21
    // and gets 18.
    for (const InputFile& input : program.array_inputs)
        uploads += input.role != InputRole::unused && input.role != InputRole::output_points;
    return uploads;
}

// The peer access expected when GPU `from` cannot reach GPU `to`. Pairs are ordered, so (1, 0)
// being unreachable leaves (0, 1) enabled. If from and to name no pair of different GPUs in range,
// for example both -1, every pair is enabled.
PeerSetup peer_setup(const Program& program, int gpus, int from, int to)
{
    PeerSetup setup;
    // The order of the loops matters when the run stops, as it decides which pairs were enabled by
    // then. With 3 GPUs and 1 to 0 unreachable, a stopping program has enabled (0, 1) and (0, 2)
    // only; a skipping one goes on to (1, 2), (2, 0) and (2, 1).
    for (int i = 0; i < gpus; ++i)
        for (int j = 0; j < gpus; ++j) {
            if (i == j)
                continue;
            if (i == from && j == to) {
                if (program.peer_access == PeerAccess::unreachable_pair_stops_run) {
                    setup.stopped = true;
                    // The pairs gathered so far are returned along with the stop, not cleared.
                    return setup;
                }
                continue;
            }
            setup.enabled.push_back({i, j});
        }
    return setup;
}

std::string driver_file_name(const Program& program)
{
    return program.name + ".cu";
}
