// The Courant limit of the staggered leapfrog: c dT / dX * sqrt(D) * sum |C_k|
// <= 1 for weights of alternating sign without a cross term. Just below it a
// lone pulse stays bounded; just above it the checkerboard mode grows until
// the pressures are inf or NaN, and the run still ends with status 0. Every
// program, with the eighth-order weights.
#include <cmath>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"

namespace {

struct Courant {
    double of_limit;  // the Courant number as a multiple of the limit
    bool stable;
};

void PrintTo(const Courant& c, std::ostream* os) { *os << c.of_limit << " x limit"; }

using StabilityLimit = ::testing::TestWithParam<OnProgram<Courant>>;

TEST_P(StabilityLimit, HoldsBelowAndBlowsUpSilentlyAbove)
{
    const Program& program = *GetParam().program;
    const Courant courant = GetParam().row;
    const int nT = 300;
    Case c = water_case(program, {40, 40, 32}, nT);
    const std::vector<double> weights = staggered_weights(4);
    c.floats["dmap.dat"] = coefficient_set(weights);
    double sum = 0.0;
    for (double w : weights)
        sum += std::fabs(w);
    const double limit = 1.0 / (std::sqrt(static_cast<double>(program.dimension)) * sum);
    c.dT = static_cast<float>(courant.of_limit * limit * c.dX / 1500.0);
    c.nTic = 1;
    add_source(c, {20, 20, 16}, {1.0f});
    add_receiver(c, {20, 20, 16});
    add_receiver(c, {23, 18, 15});

    const CaseRun run = run_case(c, {devices(1)});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    const std::vector<float> p = as_floats(run.genout);
    ASSERT_EQ(p.size(), static_cast<size_t>(nT) * 2);
    if (courant.stable) {
        for (size_t i = 0; i < p.size(); ++i)
            ASSERT_LE(std::fabs(p[i]), 1.0f) << "value " << i;
    } else {
        const float last = p[p.size() - 2];
        EXPECT_FALSE(std::isfinite(last)) << "last pressure " << last;
    }
}

INSTANTIATE_TEST_SUITE_P(Courant, StabilityLimit,
                         ::testing::ValuesIn(on_programs(programs_under_test(),
                                                         std::vector<Courant>{{0.98, true}, {1.03, false}})));

}  // namespace
