// Water and a varied medium for the cases of any program.
#include "case_media.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Every float grid map of every program, numbered in the order the programs
// read them, so that each map gets a function of its own and a map of the
// same name the same values in every program.
int map_number(const std::string& name)
{
    // Numbers follow first appearance over all programs, not just the one under test, so a name
    // listed by several programs keeps its first position. A grid file inserted earlier in that
    // order shifts the numbers, and with them the values, of the maps behind it.
    std::vector<std::string> names;
    for (const Program& program : all_programs())
        for (const InputFile& input : program.array_inputs)
            if (input.extent == InputExtent::grid && !is_int_file(input) &&
                std::find(names.begin(), names.end(), input.name) == names.end())
                names.push_back(input.name);
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        throw std::invalid_argument("no grid map " + name);
    return static_cast<int>(found - names.begin());
}

// Map number k as a smooth function of the point, in [-1, 1].
double smooth(int k, int x, int y, int z)
{
    // The three factors repeat with periods 5, 7 and 3 in k, so the same triple comes back only
    // after 105 maps. Maps 0 and 15, for example, share a = 0.15 and c = 0.09 but have b = 0.11
    // and 0.15.
    const double a = 0.15 + 0.05 * (k % 5), b = 0.11 + 0.04 * (k % 7), c = 0.09 + 0.03 * (k % 3);
    return std::sin(a * x + b * y + c * z + 0.9 * k);
}

// The value of a map of the given role at relative variation f in [-1, 1].
float value_of(InputRole role, double f)
{
    // The extremes at f = -1 and 1 keep each map usable: density spans 850 to 1150, the
    // attenuation factor 1 down to 0.999, apml -0.004 to 0 and bpml 0.05 to 0.95.
    switch (role) {
    case InputRole::density: return static_cast<float>(1000.0 * (1.0 + 0.15 * f));
    case InputRole::bulk_modulus: return static_cast<float>(2.25e9 * (1.0 + 0.1 * f));
    case InputRole::nonlinearity: return static_cast<float>(3.5 + f);
    case InputRole::attenuation_factor: return static_cast<float>(1.0 - 0.0005 * (1.0 + f));
    case InputRole::kappa: return static_cast<float>(1.0 + 0.05 * f);
    case InputRole::apml: return static_cast<float>(-0.002 * (1.0 + f));
    case InputRole::bpml: return static_cast<float>(0.5 + 0.45 * f);
    default: return static_cast<float>(1500.0 * (1.0 + 0.05 * f));  // c.dat, never used
    }
}

float water_value(InputRole role)
{
    switch (role) {
    case InputRole::density: return 1000.0f;
    // rho c^2 = 2.25e9, the value the varied medium's bulk modulus swings around.
    case InputRole::bulk_modulus: return 1000.0f * 1500.0f * 1500.0f;
    case InputRole::nonlinearity: return 0.0f;
    case InputRole::apml: return 0.0f;
    case InputRole::bpml: return 0.0f;
    case InputRole::attenuation_factor:
    case InputRole::kappa: return 1.0f;
    default: return 1500.0f;  // c.dat
    }
}

// The coefficient table of `sets` sets: set s has the staggered weights
// scaled by 1 - 0.05 s and a cross coefficient E of its own.
std::vector<float> coefficient_sets(int sets, bool cross_terms)
{
    // Entry [k][j] of set s sits at (2 k + j) * sets + s, since the set index runs fastest. With
    // two sets, C_1 of set 1 is dmap[5] and its E is dmap[7]; entries not written below stay 0.
    std::vector<float> dmap(18 * sets, 0.0f);
    const std::vector<double> w = staggered_weights();
    for (int s = 0; s < sets; ++s) {
        for (int k = 1; k <= 8; ++k)
            dmap[2 * k * sets + s] = static_cast<float>((1.0 - 0.05 * s) * w[k - 1]);  // [k][0]
        if (cross_terms)
            dmap[3 * sets + s] = s % 2 == 0 ? 0.01f : -0.02f;  // E = [1][1]
    }
    return dmap;
}

}  // namespace

std::vector<float> coefficient_set(const std::vector<double>& weights, float cross)
{
    // Room for one set of 9 x 2 values, so at most 8 weights fit. Four weights fill dmap[2], [4],
    // [6] and [8] and leave the higher orders 0.
    std::vector<float> dmap(18, 0.0f);
    for (size_t k = 1; k <= weights.size(); ++k)
        dmap[2 * k] = static_cast<float>(weights[k - 1]);  // [k][0]
    dmap[3] = cross;                                      // [1][1]
    return dmap;
}

namespace {

Case empty_case(const Program& program, const Grid& grid, int nT)
{
    Case c;
    c.program = &program;
    c.nX = grid.nX;
    c.nY = grid.nY;
    // One layer in 2D lets the loops over z run exactly once, whatever nZ the caller's grid holds.
    c.nZ = program.dimension == 3 ? grid.nZ : 1;
    c.nT = nT;
    c.nTic = nT;
    // With the default dX of 1 mm this gives about 1.33e-7 s. It is computed once, so a test that
    // changes dX later has to set dT again to keep the Courant number.
    c.dT = 0.2f * c.dX / 1500.0f;
    // Every array file gets an entry, even an empty one, because write_case throws when a file's
    // values are lacking. Empty point tables mean no sources, receivers or zero points.
    for (const InputFile& input : program.array_inputs)
        if (is_int_file(input))
            c.ints[input.name] = {};
        else
            c.floats[input.name] = {};
    // Has to follow the loop, which would otherwise reset the entry to empty.
    c.floats["d.dat"].assign(18, 0.0f);
    return c;
}

}  // namespace

std::vector<double> staggered_weights(int terms)
{
    // Solve the n x n system A c = e1 with A[m][k] = (2k + 1)^(2m + 1), by
    // Gaussian elimination with partial pivoting in double.
    const int n = terms;
    // Column n holds the right-hand side, so row swaps and eliminations carry it along.
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (int m = 0; m < n; ++m) {
        for (int k = 0; k < n; ++k)
            a[m][k] = std::pow(2.0 * k + 1.0, 2.0 * m + 1.0);
        a[m][n] = m == 0 ? 1.0 : 0.0;
    }
    for (int col = 0; col < n; ++col) {
        // The entries range from 1 to 15^15, about 4.4e17, for eight terms; taking the largest
        // remaining one as pivot limits the rounding error.
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        std::swap(a[col], a[pivot]);
        for (int r = 0; r < n; ++r) {
            if (r == col)
                continue;
            // Taken before the inner loop, whose first pass overwrites a[r][col]. Rows above the
            // pivot are cleared too, so no back substitution is needed.
            const double f = a[r][col] / a[col][col];
            for (int k = col; k <= n; ++k)
                a[r][k] -= f * a[col][k];
        }
    }
    std::vector<double> c(n);
    // Only the diagonal and the right-hand side are left. For two terms the rows (1, 3 | 1) and
    // (1, 27 | 0) give 9/8 and -1/24.
    for (int k = 0; k < n; ++k)
        c[k] = a[k][n] / a[k][k];
    return c;
}

std::vector<float> gaussian_pulse(int samples, float centre, float width, float amplitude)
{
    std::vector<float> s(samples);
    for (int t = 0; t < samples; ++t) {
        // One width away from the centre the pulse has dropped to amplitude / e; width must not be
        // 0.
        const double u = (t - centre) / width;
        s[t] = static_cast<float>(amplitude * std::exp(-u * u));
    }
    return s;
}

Case water_case(const Program& program, const Grid& grid, int nT)
{
    Case c = empty_case(program, grid, nT);
    const size_t points = static_cast<size_t>(grid_points(c));
    for (const InputFile& input : program.array_inputs)
        if (input.extent == InputExtent::grid && !is_int_file(input))
            c.floats[input.name].assign(points, water_value(input.role));
    // Every point selects set 0, the only one in the table below; ndmap keeps its default of 1.
    c.ints["dcmap.dat"].assign(points, 0);
    c.floats["dmap.dat"] = coefficient_sets(1, false);
    return c;
}

Case varied_case(const Program& program, const Grid& grid, int nT)
{
    Case c = empty_case(program, grid, nT);
    // Must equal the number of sets in the table, as it fixes the stride of dmap and bounds the
    // indices in dcmap.
    c.ndmap = 2;
    c.floats["dmap.dat"] = coefficient_sets(2, true);
    std::vector<int32_t>& dcmap = c.ints["dcmap.dat"];
    dcmap.resize(static_cast<size_t>(grid_points(c)));
    struct Map {
        InputRole role;
        int number;
        std::vector<float>* values;
    };
    // Numbers are looked up once per map, since map_number rebuilds its list on each call. The
    // stored pointers stay valid because std::map does not move its elements.
    std::vector<Map> maps;
    for (const InputFile& input : program.array_inputs)
        if (input.extent == InputExtent::grid && !is_int_file(input)) {
            std::vector<float>& values = c.floats[input.name];
            values.resize(dcmap.size());
            maps.push_back({input.role, map_number(input.name), &values});
        }
    for (int x = 0; x < c.nX; ++x)
        for (int y = 0; y < c.nY; ++y)
            for (int z = 0; z < c.nZ; ++z) {
                const size_t i = grid_index(c, {x, y, z});
                // The set alternates from point to point along y and z but every three points
                // along x: at y = z = 0, x = 0..2 uses set 0 and x = 3..5 set 1.
                dcmap[i] = (x / 3 + y + z) % 2;
                for (const Map& map : maps)
                    (*map.values)[i] = value_of(map.role, smooth(map.number, x, y, z));
            }
    return c;
}

void make_attenuation_neutral(Case& c)
{
    // Goes by role, so all kappa, apml and bpml maps are covered whatever their file names.
    // Density, bulk modulus, nonlinearity and the coefficient sets keep their values.
    for (const InputFile& input : c.program->array_inputs) {
        const bool unit = input.role == InputRole::attenuation_factor || input.role == InputRole::kappa;
        const bool zero = input.role == InputRole::apml || input.role == InputRole::bpml;
        if (unit || zero) {
            std::vector<float>& map = c.floats.at(input.name);
            map.assign(map.size(), unit ? 1.0f : 0.0f);
        }
    }
}
