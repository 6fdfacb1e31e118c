// The six programs as the end-to-end tests see them, and the programs under test.
#include "program_cases.h"

#include <stdexcept>

namespace {

// The files of the coefficient maps of a two-relaxation program, in read order.
std::vector<InputFile> relaxation_maps(const std::vector<std::string>& names)
{
    std::vector<InputFile> maps;
    for (const std::string& name : names) {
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

Program described(const std::string& name, int dimension, std::vector<InputFile> array_inputs,
                  Attenuation attenuation, PeerAccess peer_access, InjectionFailure injection_failure,
                  int injection_block, StepSet gpus_made_current, StepSet injection_wait)
{
    return {name,        dimension,        name + "/" + name + ".cu", std::move(array_inputs), attenuation,
            peer_access, injection_failure, injection_block,           gpus_made_current,      injection_wait};
}

std::vector<Program> describe_programs()
{
    const std::vector<InputFile> a_exp = {{"a_exp.dat", InputExtent::grid, InputRole::attenuation_factor}};
    const std::vector<InputFile> maps_2d = relaxation_maps(
        {"kappax.dat", "kappay.dat", "kappau.dat", "kappaw.dat", "apmlu1.dat", "bpmlu1.dat", "apmlw1.dat",
         "bpmlw1.dat", "apmlx1.dat", "bpmlx1.dat", "apmly1.dat", "bpmly1.dat", "apmlu2.dat", "bpmlu2.dat",
         "apmlw2.dat", "bpmlw2.dat", "apmlx2.dat", "bpmlx2.dat", "apmly2.dat", "bpmly2.dat"});
    const std::vector<InputFile> maps_3d = relaxation_maps(
        {"kappax.dat", "kappay.dat", "kappaz.dat", "kappau.dat", "kappav.dat", "kappaw.dat",
         "apmlu1.dat", "bpmlu1.dat", "apmlv1.dat", "bpmlv1.dat", "apmlw1.dat", "bpmlw1.dat",
         "apmlx1.dat", "bpmlx1.dat", "apmly1.dat", "bpmly1.dat", "apmlz1.dat", "bpmlz1.dat",
         "apmlu2.dat", "bpmlu2.dat", "apmlv2.dat", "bpmlv2.dat", "apmlw2.dat", "bpmlw2.dat",
         "apmlx2.dat", "bpmlx2.dat", "apmly2.dat", "bpmly2.dat", "apmlz2.dat", "bpmlz2.dat"});
    const std::vector<InputFile> shared_maps =
        relaxation_maps({"kappax.dat", "kappau.dat", "apmlu1.dat", "bpmlu1.dat", "apmlx1.dat", "bpmlx1.dat",
                         "apmlu2.dat", "bpmlu2.dat", "apmlx2.dat", "bpmlx2.dat"});

    using A = Attenuation;
    using P = PeerAccess;
    using F = InjectionFailure;
    using S = StepSet;
    // 2D programs end the run at a failed injection launch, 3D programs print
    // it. The 3D exponential program makes every GPU current in every step,
    // the low-memory programs also wait in every step (their zero points may
    // act in any step), the 2D per-axis program waits in every step.
    return {
        described("tavorin_2d_exponential_attenuation_gpu", 2, inputs(a_exp, false), A::exponential,
                  P::unreachable_pair_skipped, F::ends_run, 16, S::injecting_steps, S::injecting_steps),
        described("tavorin_3d_exp_attenuation_multi_gpu", 3, inputs(a_exp, false), A::exponential,
                  P::unreachable_pair_skipped, F::printed_run_goes_on, 256, S::every_step, S::injecting_steps),
        described("tavorin_2_relax_multi_gpu_optimized", 2, inputs(maps_2d, false), A::two_relaxation_per_axis,
                  P::unreachable_pair_stops_run, F::ends_run, 16, S::injecting_steps, S::every_step),
        described("tavorin_3d_2_relax_multi_gpu", 3, inputs(maps_3d, false), A::two_relaxation_per_axis,
                  P::unreachable_pair_stops_run, F::printed_run_goes_on, 256, S::injecting_steps,
                  S::injecting_steps),
        described("tavorin_2d_2_relax_multi_gpu_low_mem", 2, inputs(shared_maps, true), A::two_relaxation_shared,
                  P::unreachable_pair_stops_run, F::ends_run, 256, S::every_step, S::every_step),
        described("tavorin_3d_2_relax_multi_gpu_low_mem", 3, inputs(shared_maps, true), A::two_relaxation_shared,
                  P::unreachable_pair_stops_run, F::printed_run_goes_on, 256, S::every_step, S::every_step),
    };
}

}  // namespace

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

void PrintTo(const Program* program, std::ostream* os)
{
    *os << program->name;
}

const std::vector<Program>& all_programs()
{
    static const std::vector<Program> programs = describe_programs();
    return programs;
}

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
    };
    return programs;
}

std::vector<const Program*> programs_under_test(int dimension)
{
    return programs_under_test_where([&](const Program& program) { return program.dimension == dimension; });
}

std::vector<ScalarInput> scalar_inputs(int dimension)
{
    std::vector<ScalarInput> scalars = {{"nX", false, false}, {"nY", false, false}};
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
    return reads_file(program, "icczero.dat");
}

int uploads_per_gpu(const Program& program)
{
    int uploads = 0;
    for (const InputFile& input : program.array_inputs)
        uploads += input.role != InputRole::unused && input.role != InputRole::output_points;
    return uploads;
}

std::string driver_file_name(const Program& program)
{
    return program.name + ".cu";
}
