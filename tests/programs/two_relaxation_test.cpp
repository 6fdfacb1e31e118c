// The two-relaxation programs against the exponential program and against
// each other: with neutral maps (every kappa 1, every apml and bpml 0, so
// that both auxiliary fields stay 0) they advance exactly what the
// exponential-attenuation program of the same dimension does with a_exp 1;
// and the program with a map per axis, given the same maps on every axis,
// advances exactly what the low-memory program does.
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"

namespace {

struct Gpus {
    int count;
};

void PrintTo(const Gpus& g, std::ostream* os) { *os << g.count << (g.count == 1 ? " GPU" : " GPUs"); }

const Program* exponential_program(int dimension)
{
    for (const Program* program : programs_under_test(dimension))
        if (program->attenuation == Attenuation::exponential)
            return program;
    return nullptr;
}

// The two-relaxation programs under test whose exponential counterpart is under test too.
std::vector<const Program*> comparable_programs()
{
    return programs_under_test_where([](const Program& program) {
        return program.attenuation != Attenuation::exponential && exponential_program(program.dimension) != nullptr;
    });
}

Case neutral_case(const Program& program)
{
    Case c = varied_case(program, program.dimension == 2 ? Grid{64, 24, 1} : Grid{48, 18, 20}, 16);
    make_attenuation_neutral(c);
    c.nTic = 12;
    const int y = c.nY / 2;
    add_source(c, {30, y, 10}, gaussian_pulse(c.nTic, 3.0f, 1.5f, 1.0e5f));
    add_source(c, {22, y - 1, 9}, gaussian_pulse(c.nTic, 5.0f, 1.5f, -6.0e4f));
    for (int x = 8; x < c.nX - 8; x += 3)
        add_receiver(c, {x, y, 10});
    return c;
}

using NeutralRelaxation = ::testing::TestWithParam<OnProgram<Gpus>>;

TEST_P(NeutralRelaxation, EqualsExponentialAttenuationWithoutAttenuation)
{
    const Program& program = *GetParam().program;
    const int gpus = GetParam().row.count;
    const CaseRun relaxed = run_case(neutral_case(program), {devices(gpus)});
    const CaseRun exponential = run_case(neutral_case(*exponential_program(program.dimension)), {devices(gpus)});
    ASSERT_EQ(relaxed.result.exit_status, 0) << relaxed.result.err;
    ASSERT_EQ(exponential.result.exit_status, 0) << exponential.result.err;
    const std::vector<float> a = as_floats(relaxed.genout), b = as_floats(exponential.genout);
    ASSERT_EQ(a.size(), b.size());
    int nonzero = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        nonzero += b[i] != 0.0f;
        // Compared as values: a zero may come out with either sign.
        if (a[i] != b[i]) {
            ADD_FAILURE() << "first difference at value " << i << ": " << a[i] << " vs " << b[i];
            break;
        }
    }
    EXPECT_GT(nonzero, 0);
}

INSTANTIATE_TEST_SUITE_P(Gpus, NeutralRelaxation,
                         ::testing::ValuesIn(on_programs(comparable_programs(), std::vector<Gpus>{{1}, {3}})));

// Empty as long as no two-relaxation program is under test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NeutralRelaxation);

}  // namespace

namespace {

// The program with a map per axis whose maps are those of the low-memory
// program of the same dimension: every gradient direction gets the x maps,
// every divergence term the u maps.
const Program* per_axis_program(int dimension)
{
    for (const Program* program : programs_under_test(dimension))
        if (program->attenuation == Attenuation::two_relaxation_per_axis)
            return program;
    return nullptr;
}

std::vector<const Program*> shared_map_programs()
{
    return programs_under_test_where([](const Program& program) {
        return program.attenuation == Attenuation::two_relaxation_shared &&
               per_axis_program(program.dimension) != nullptr;
    });
}

// The low-memory case without zero points, and the same case for the
// per-axis program.
Case shared_map_case(const Program& program)
{
    Case c = varied_case(program, program.dimension == 2 ? Grid{64, 24, 1} : Grid{48, 18, 20}, 16);
    c.nTic = 12;
    const int y = c.nY / 2;
    add_source(c, {30, y, 10}, gaussian_pulse(c.nTic, 3.0f, 1.5f, 1.0e5f));
    add_source(c, {22, y - 1, 9}, gaussian_pulse(c.nTic, 5.0f, 1.5f, -6.0e4f));
    for (int x = 8; x < c.nX - 8; x += 3)
        add_receiver(c, {x, y, 10});
    return c;
}

Case as_per_axis(const Case& shared, const Program& per_axis)
{
    Case c = shared;
    c.program = &per_axis;
    c.ints.erase("icczero.dat");
    const std::string axes = per_axis.dimension == 2 ? "xy" : "xyz", terms = per_axis.dimension == 2 ? "uw" : "uvw";
    for (const auto& [directions, from] : {std::pair{axes, 'x'}, std::pair{terms, 'u'}})
        for (char d : directions) {
            c.floats["kappa" + std::string(1, d) + ".dat"] = shared.floats.at("kappa" + std::string(1, from) + ".dat");
            for (const char* map : {"apml", "bpml"})
                for (const char* mechanism : {"1", "2"})
                    c.floats[map + std::string(1, d) + mechanism + ".dat"] =
                        shared.floats.at(map + std::string(1, from) + mechanism + ".dat");
        }
    return c;
}

using SharedMaps = ::testing::TestWithParam<OnProgram<Gpus>>;

TEST_P(SharedMaps, EqualThePerAxisProgramGivenTheSameMapOnEveryAxis)
{
    const Program& program = *GetParam().program;
    const int gpus = GetParam().row.count;
    const Case shared = shared_map_case(program);
    const CaseRun low_memory = run_case(shared, {devices(gpus)});
    const CaseRun per_axis = run_case(as_per_axis(shared, *per_axis_program(program.dimension)), {devices(gpus)});
    ASSERT_EQ(low_memory.result.exit_status, 0) << low_memory.result.err;
    ASSERT_EQ(per_axis.result.exit_status, 0) << per_axis.result.err;
    ASSERT_EQ(low_memory.genout.size(), per_axis.genout.size());
    EXPECT_TRUE(low_memory.genout == per_axis.genout) << "genout.dat differs";
    int nonzero = 0;
    for (float v : as_floats(low_memory.genout))
        nonzero += v != 0.0f;
    EXPECT_GT(nonzero, 0);
}

INSTANTIATE_TEST_SUITE_P(Gpus, SharedMaps,
                         ::testing::ValuesIn(on_programs(shared_map_programs(), std::vector<Gpus>{{1}, {3}})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SharedMaps);

}  // namespace
