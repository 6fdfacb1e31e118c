// The two-relaxation programs with neutral maps (every kappa 1, every apml
// and bpml 0, so that both auxiliary fields stay 0) advance exactly what the
// exponential-attenuation program of the same dimension does with a_exp 1.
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
