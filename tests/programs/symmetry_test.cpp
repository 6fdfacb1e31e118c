// Every program treats the axes alike: a case mirrored across the diagonal
// of two axes of equal extent (x and y; in 3D also y and z), with each map
// of one axis in the place of the other axis's map, gives the mirrored
// pressures. Every map has values of its own, so a map or pointer of one
// axis used for another's shows here.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"

namespace {

// Two axes, 0 = x, 1 = y, 2 = z.
struct Mirror {
    int a, b;
};

void PrintTo(const Mirror& m, std::ostream* os) { *os << "xyz"[m.a] << " and " << "xyz"[m.b]; }

Point mirrored(const Point& p, const Mirror& m)
{
    int q[3] = {p.x, p.y, p.z};
    std::swap(q[m.a], q[m.b]);
    return {q[0], q[1], q[2]};
}

// The map that takes the place of `input` in the mirrored case. A
// relaxation map names its axis by a letter: x, y, z for the pressure
// gradient, u, w (2D) or u, v, w (3D) for the divergence of the velocity; a
// program that shares one map among the axes keeps it.
std::string mirrored_map(const Program& program, const InputFile& input, const Mirror& m)
{
    if (input.role != InputRole::kappa && input.role != InputRole::apml && input.role != InputRole::bpml)
        return input.name;
    const std::string gradient = program.dimension == 2 ? "xy" : "xyz";
    const std::string divergence = program.dimension == 2 ? "uw" : "uvw";
    std::string name = input.name;
    char& letter = name[input.role == InputRole::kappa ? 5 : 4];
    for (const std::string& axes : {gradient, divergence})
        if (letter == axes[m.a])
            letter = axes[m.b];
        else if (letter == axes[m.b])
            letter = axes[m.a];
    return reads_file(program, name) ? name : input.name;
}

// A varied case with sources and receivers off the diagonals, on a grid
// whose two mirrored extents are equal.
Case asymmetric_case(const Program& program, const Mirror& m)
{
    const Grid grid = program.dimension == 2 ? Grid{32, 32, 1}
                      : m.a == 0            ? Grid{24, 24, 26}
                                            : Grid{26, 24, 24};
    Case c = varied_case(program, grid, 24);
    c.nTic = 10;
    add_source(c, {11, 14, 10}, gaussian_pulse(c.nTic, 3.0f, 1.5f, 1.0e6f));
    add_source(c, {15, 9, 13}, gaussian_pulse(c.nTic, 5.0f, 1.5f, -6.0e5f));
    for (const Point& p : std::vector<Point>{{9, 12, 11}, {12, 10, 9}, {14, 15, 12}, {13, 11, 14}, {10, 14, 10}})
        add_receiver(c, p);
    return c;
}

Case mirror_case(const Case& c, const Mirror& m)
{
    Case out = c;
    for (const InputFile& input : c.program->array_inputs) {
        if (input.extent == InputExtent::grid) {
            const std::string target = mirrored_map(*c.program, input, m);
            for (int x = 0; x < c.nX; ++x)
                for (int y = 0; y < c.nY; ++y)
                    for (int z = 0; z < c.nZ; ++z) {
                        const size_t from = grid_index(c, {x, y, z});
                        const size_t to = grid_index(c, mirrored({x, y, z}, m));
                        if (is_int_file(input))
                            out.ints[target][to] = c.ints.at(input.name)[from];
                        else
                            out.floats[target][to] = c.floats.at(input.name)[from];
                    }
        } else if (is_int_file(input)) {
            const int columns = c.program->dimension;
            const std::vector<int32_t>& rows = c.ints.at(input.name);
            std::vector<Point> points;
            for (size_t r = 0; r < rows.size(); r += columns)
                points.push_back(mirrored({rows[r], rows[r + 1], columns == 3 ? rows[r + 2] : 0}, m));
            set_rows(out, input.name, points);
        }
    }
    return out;
}

using Symmetry = ::testing::TestWithParam<OnProgram<Mirror>>;

TEST_P(Symmetry, MirroredCaseGivesTheMirroredPressures)
{
    const Mirror m = GetParam().row;
    const Case c = asymmetric_case(*GetParam().program, m);
    const CaseRun original = run_case(c, {devices(1)});
    const CaseRun mirror = run_case(mirror_case(c, m), {devices(1)});
    ASSERT_EQ(original.result.exit_status, 0) << original.result.err;
    ASSERT_EQ(mirror.result.exit_status, 0) << mirror.result.err;
    const std::vector<float> a = as_floats(original.genout), b = as_floats(mirror.genout);
    ASSERT_EQ(a.size(), static_cast<size_t>(c.nT * ncoordsout(c)));
    ASSERT_EQ(b.size(), a.size());
    float peak = 0.0f;
    for (float v : a)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.0f);
    // One GPU: the frames follow outc in both runs. The terms of a sum over
    // the axes may be added in another order, a rounding apart; a map of one
    // axis used for another's, even beta's small nonlinear term at these
    // amplitudes, is far more.
    float deviation = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        deviation = std::max(deviation, std::fabs(a[i] - b[i]));
    EXPECT_LE(deviation, 1e-5f * peak) << "peak " << peak;
}

INSTANTIATE_TEST_SUITE_P(Axes, Symmetry,
                         ::testing::ValuesIn(on_programs(programs_under_test(),
                                                         std::vector<Mirror>{{0, 1}, {1, 2}},
                                                         [](const Program& program, const Mirror& m) {
                                                             return m.b < program.dimension;
                                                         })));

}  // namespace
