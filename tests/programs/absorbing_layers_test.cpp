// Absorbing layers from the two-relaxation maps: a convolutional perfectly
// matched layer along every face of the grid takes in the pulse that the
// fixed border (pressure held at 0) would otherwise send back. The programs
// with a set of maps per axis take one mechanism's maps from the layer's
// profile along that axis, and leave the second mechanism off.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"

namespace {

// A layer of `cells` planes inside the fixed border of every face, graded
// quadratically to a damping d0 that would reflect `reflection` of a wave at
// normal incidence, with the frequency shift alpha = pi * f0 falling to 0
// at the border (it keeps the layer from absorbing very low frequencies
// badly, by keeping them out of it).
struct Layer {
    int cells;
    double reflection;
    double f0;
};

// kappa, a and b of one mechanism at plane i of an axis of n planes:
// b = exp(-(d/kappa + alpha) dT), a = d (b - 1) / (kappa (d + kappa alpha)).
struct Profile {
    float kappa, a, b;
};

Profile profile_at(const Layer& layer, int i, int n, double dX, double dT, double c0)
{
    const int inner_low = 8 + layer.cells, inner_high = n - 9 - layer.cells;
    double depth = 0.0;  // 0 at the layer's inner side, 1 at the border
    if (i < inner_low)
        depth = static_cast<double>(inner_low - i) / layer.cells;
    else if (i > inner_high)
        depth = static_cast<double>(i - inner_high) / layer.cells;
    depth = std::min(depth, 1.0);
    if (depth == 0.0)
        return {1.0f, 0.0f, 1.0f};
    const double d = -3.0 * c0 * std::log(layer.reflection) / (2.0 * layer.cells * dX) * depth * depth;
    const double alpha = std::acos(-1.0) * layer.f0 * (1.0 - depth);
    const double b = std::exp(-(d + alpha) * dT);
    return {1.0f, static_cast<float>(d * (b - 1.0) / (d + alpha)), static_cast<float>(b)};
}

// Gives every map of a per-axis case the layer along its own axis: the
// gradient maps x, y (z) and the divergence maps u (x), w (y) in 2D or
// u (x), v (y), w (z) in 3D.
void add_absorbing_layers(Case& c, const Layer& layer)
{
    const int dimension = c.program->dimension;
    const std::vector<std::pair<std::string, int>> directions =
        dimension == 2 ? std::vector<std::pair<std::string, int>>{{"x", 0}, {"y", 1}, {"u", 0}, {"w", 1}}
                       : std::vector<std::pair<std::string, int>>{{"x", 0}, {"y", 1}, {"z", 2},
                                                                  {"u", 0}, {"v", 1}, {"w", 2}};
    const int extent[3] = {c.nX, c.nY, c.nZ};
    for (const auto& [d, axis] : directions) {
        std::vector<float>& kappa = c.floats.at("kappa" + d + ".dat");
        std::vector<float>& a = c.floats.at("apml" + d + "1.dat");
        std::vector<float>& b = c.floats.at("bpml" + d + "1.dat");
        for (int x = 0; x < c.nX; ++x)
            for (int y = 0; y < c.nY; ++y)
                for (int z = 0; z < (dimension == 3 ? c.nZ : 1); ++z) {
                    const int at[3] = {x, y, z};
                    const Profile p = profile_at(layer, at[axis], extent[axis], c.dX, c.dT, 1500.0);
                    const size_t n = grid_index(c, {x, y, z});
                    kappa[n] = p.kappa;
                    a[n] = p.a;
                    b[n] = p.b;
                }
    }
}

// Water with a pulse at `source` and one receiver `offset` cells from it
// along -x. The source holds its signal for the whole run, so that it stays
// a hard point and sends nothing out when it would be released.
Case pulse_case(const Program& program, const Grid& grid, int nT, const Point& source, int offset)
{
    Case c = water_case(program, grid, nT);
    add_source(c, source, gaussian_pulse(nT, 25.0f, 8.0f, 1000.0f));
    add_receiver(c, {source.x - offset, source.y, source.z});
    return c;
}

std::vector<float> pressures(const Case& c, int gpus)
{
    const CaseRun run = run_case(c, {devices(gpus)});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    return as_floats(run.genout);
}

float largest_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

std::vector<const Program*> per_axis_programs(int dimension)
{
    std::vector<const Program*> kept;
    for (const Program* program : programs_under_test(dimension))
        if (program->attenuation == Attenuation::two_relaxation_per_axis)
            kept.push_back(program);
    return kept;
}

using AbsorbingLayers2d = ::testing::TestWithParam<const Program*>;

// In 2D a pulse leaves a tail behind it, so the echo is measured against the
// same pulse on a grid large enough for no echo to come back within the run:
// the echo of the bare border is about a quarter of the direct pulse, that
// of 16 layer planes below 1 % of the border's (0.5 % measured).
TEST_P(AbsorbingLayers2d, TakeInWhatTheBorderSendsBack)
{
    const Program& program = *GetParam();
    const int nT = 560;
    const std::vector<float> free = pressures(pulse_case(program, {160, 160, 1}, nT, {80, 80, 0}, 20), 1);
    Case bare = pulse_case(program, {120, 96, 1}, nT, {60, 48, 0}, 20);
    Case layered = bare;
    add_absorbing_layers(layered, {16, 1e-3, 2.0e5});
    const std::vector<float> bare_p = pressures(bare, 1), layered_p = pressures(layered, 2);
    ASSERT_EQ(bare_p.size(), static_cast<size_t>(nT));
    ASSERT_EQ(layered_p.size(), free.size());
    float direct = 0.0f;
    for (float p : free)
        direct = std::max(direct, std::fabs(p));
    const float bare_echo = largest_difference(bare_p, free), layered_echo = largest_difference(layered_p, free);
    EXPECT_GT(bare_echo, 0.2f * direct);
    EXPECT_LT(layered_echo, 0.01f * bare_echo) << "echo " << layered_echo << " against " << bare_echo;
}

INSTANTIATE_TEST_SUITE_P(Programs, AbsorbingLayers2d, ::testing::ValuesIn(per_axis_programs(2)));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AbsorbingLayers2d);

using AbsorbingLayers3d = ::testing::TestWithParam<const Program*>;

// In 3D the pulse passes without a tail: after it, the receiver hears only
// the echoes. The bare border's echo is about 14 % of the direct pulse, that
// of 8 layer planes below 5 % of the border's (3 % measured).
TEST_P(AbsorbingLayers3d, TakeInWhatTheBorderSendsBack)
{
    const Program& program = *GetParam();
    const int nT = 200;
    Case bare = pulse_case(program, {48, 48, 48}, nT, {24, 24, 24}, 4);
    Case layered = bare;
    add_absorbing_layers(layered, {8, 1e-3, 2.0e5});
    const std::vector<float> bare_p = pressures(bare, 1), layered_p = pressures(layered, 2);
    ASSERT_EQ(bare_p.size(), static_cast<size_t>(nT));
    ASSERT_EQ(layered_p.size(), bare_p.size());
    // The direct pulse peaks at step 42 and is gone by step 70; the echo of
    // the faces 17 planes away arrives from step 140 on.
    float direct = 0.0f, bare_echo = 0.0f, layered_echo = 0.0f;
    for (int t = 0; t < nT; ++t) {
        if (t < 70)
            direct = std::max(direct, std::fabs(bare_p[t]));
        else {
            bare_echo = std::max(bare_echo, std::fabs(bare_p[t]));
            layered_echo = std::max(layered_echo, std::fabs(layered_p[t]));
        }
    }
    EXPECT_GT(bare_echo, 0.05f * direct);
    EXPECT_LT(layered_echo, 0.05f * bare_echo) << "echo " << layered_echo << " against " << bare_echo;
}

INSTANTIATE_TEST_SUITE_P(Programs, AbsorbingLayers3d, ::testing::ValuesIn(per_axis_programs(3)));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AbsorbingLayers3d);

}  // namespace
