// fd_u and fd_p of the 2D exponential-attenuation program: bit-exact
// agreement with a host transcription of the update formulas for every launch
// shape, the active points, the evaluation order and fusion of the derivative
// terms, and the physics of uniform, attenuated and polynomial fields.
#include "kernel_launch.h"
#include "kernel_test_support.h"
#include "stencil_reference_2d.h"
#include "update_kernels.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int halo = 8;
constexpr int nx = 32;            // planes of the GPU domain
constexpr int nY = 40;
constexpr int domain_start = 40;  // global plane of local plane 0
constexpr int level = nx * nY;
constexpr int nX = 200;           // not read by the kernels

// Inputs of one GPU: maps of one level, fields of two levels.
struct medium {
    std::vector<float> rho, K, beta, a_exp;
    std::vector<int> dcmap;
    int ndmap = 1;
    std::vector<float> dmap;
    std::vector<float> p, ux, uy;
    float dX = 1.0f, dT = 1.0f;
};

// One region of the domain, in global planes.
struct region {
    int start, end;
    int offset() const { return start - domain_start; }
};

const region interior = {domain_start + halo, domain_start + nx - halo};

int at(int x, int j) { return x * nY + j; }

// dmap entry [a][b] of set m.
int dmap_entry(int a, int b, int m, int ndmap) { return (2 * a + b) * ndmap + m; }

// A medium with every input 0 but unit rho, K, a_exp, dT, dX: there
// s = 1, f = 1 + P, and each update is the negated derivative.
medium unit_medium()
{
    medium m;
    m.rho.assign(level, 1.0f);
    m.K.assign(level, 1.0f);
    m.beta.assign(level, 0.0f);
    m.a_exp.assign(level, 1.0f);
    m.dcmap.assign(level, 0);
    m.dmap.assign(18, 0.0f);
    m.p.assign(2 * level, 0.0f);
    m.ux.assign(2 * level, 0.0f);
    m.uy.assign(2 * level, 0.0f);
    return m;
}

// Water-like rho and K with pressures up to about K, so that p/K is of order
// 1 and fused and unfused forms, and the groupings of a sum, round
// differently at many points. Two coefficient sets; the entries no kernel
// reads are NaN.
medium random_medium(unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&random](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    medium m;
    m.ndmap = 2;
    m.dmap.assign(18 * m.ndmap, std::numeric_limits<float>::quiet_NaN());
    for (int set = 0; set < m.ndmap; ++set) {
        for (int k = 1; k <= 8; ++k)
            m.dmap[dmap_entry(k, 0, set, m.ndmap)] = uniform(-1.3f, 1.3f);
        m.dmap[dmap_entry(1, 1, set, m.ndmap)] = uniform(-0.2f, 0.2f);
    }
    for (int i = 0; i < level; ++i) {
        m.rho.push_back(uniform(800.0f, 2000.0f));
        m.K.push_back(uniform(1.0e9f, 3.5e9f));
        m.beta.push_back(uniform(2.0f, 8.0f));
        m.a_exp.push_back(uniform(0.9f, 1.0f));
        m.dcmap.push_back(static_cast<int>(random() % 2));
    }
    // Level 1 of the velocities (read by fd_p only) is large enough that
    // q*f is of the order of P.
    for (int i = 0; i < 2 * level; ++i) {
        const float u = i < level ? 0.2f : 2.0e3f;
        m.p.push_back(uniform(-0.8e9f, 1.0e9f));
        m.ux.push_back(uniform(-u, u));
        m.uy.push_back(uniform(-u, u));
    }
    m.dX = 7.0e-4f;
    m.dT = 1.3e-7f;
    return m;
}

// ---- Host transcription of the formulas, in field coordinates ----

stencil_inputs_2d inputs(const medium& m) { return {m.dmap, m.dcmap, m.ndmap, nY, m.dX}; }

// Forward derivative of level 0 of p along x (axis 0) or y (axis 1), with
// `terms` stencil terms.
float reference_forward(const medium& m, int x, int j, int axis, int terms)
{
    return reference_forward_2d(inputs(m), m.p, 0, x, j, axis, terms);
}

// Backward derivative of level 1 of ux along x, or of uy along y.
float reference_backward(const medium& m, int x, int j, int axis, int terms)
{
    return reference_backward_2d(inputs(m), axis == 0 ? m.ux : m.uy, level, x, j, axis, terms);
}

// The points of the region at least `margin` rows from both y faces.
template <class Update>
void for_each_active_point(const region& r, int margin, Update update)
{
    for (int x = r.offset(); x < r.offset() + (r.end - r.start); ++x)
        for (int j = margin; j < nY - margin; ++j)
            update(x, j);
}

template <class Update>
void for_each_active_point(const region& r, Update update)
{
    for_each_active_point(r, halo, update);
}

// ux and uy after fd_u on the region, for a stencil half-width stencil_halo.
void reference_fd_u(const medium& m, const region& r, std::vector<float>& ux, std::vector<float>& uy,
                    int stencil_halo = halo)
{
    ux = m.ux;
    uy = m.uy;
    for_each_active_point(r, stencil_halo, [&](int x, int j) {
        const int n = at(x, j);
        const float P = m.p[n];
        const float s = (m.dT / m.rho[n]) / std::fma(1.0f / m.K[n], P, 1.0f);
        ux[level + n] = m.a_exp[n] * (m.ux[n] - reference_forward(m, x, j, 0, stencil_halo) * s);
        uy[level + n] = m.a_exp[n] * (m.uy[n] - reference_forward(m, x, j, 1, stencil_halo) * s);
    });
}

// p after fd_p on the region, for a stencil half-width stencil_halo.
std::vector<float> reference_fd_p(const medium& m, const region& r, int stencil_halo = halo)
{
    std::vector<float> p = m.p;
    for_each_active_point(r, stencil_halo, [&](int x, int j) {
        const int n = at(x, j);
        const float P = m.p[n];
        const float q = (m.K[n] * m.dT) *
                        (reference_backward(m, x, j, 0, stencil_halo) + reference_backward(m, x, j, 1, stencil_halo));
        const float f = std::fma(P, (1.0f / m.K[n]) * (1.0f - (m.beta[n] + m.beta[n])), 1.0f);
        p[level + n] = m.a_exp[n] * (P - q * f);
    });
    return p;
}

// ---- Kernel runs ----

struct launch_shape {
    const char* name;
    dim3 block;
};

void PrintTo(const launch_shape& s, std::ostream* os) { *os << "block " << s.block.x << "x" << s.block.y; }

// Grid for thread columns 0 .. columns - 1 and rows 0 .. nY - 1.
dim3 grid_for(int columns, const dim3& block)
{
    return dim3(blocks_for(columns, static_cast<int>(block.x)), blocks_for(nY, static_cast<int>(block.y)));
}

class Update2dTest : public KernelTest {
protected:
    // fd_u over the region with `columns` thread columns; m.ux and m.uy take the result.
    void run_fd_u(medium& m, const region& r, const dim3& block, int columns, int stencil_halo = halo)
    {
        auto rho = upload(m.rho), K = upload(m.K), dmap = upload(m.dmap), a_exp = upload(m.a_exp);
        auto dcmap = upload(m.dcmap);
        auto p = upload(m.p), ux = upload(m.ux), uy = upload(m.uy);
        launch_kernel(fd_u, grid_for(columns, block), block, stream, rho.get(), K.get(), dmap.get(), dcmap.get(),
                      a_exp.get(), p.get(), ux.get(), uy.get(), stencil_halo, nx, nX, nY, m.dX, m.dT, m.ndmap, r.start,
                      r.end, r.offset());
        synchronize();
        m.ux = download(ux, m.ux.size());
        m.uy = download(uy, m.uy.size());
    }

    // fd_p over the region; m.p takes the result.
    void run_fd_p(medium& m, const region& r, const dim3& block, int columns, int stencil_halo = halo)
    {
        auto K = upload(m.K), beta = upload(m.beta), dmap = upload(m.dmap), a_exp = upload(m.a_exp);
        auto dcmap = upload(m.dcmap);
        auto p = upload(m.p), ux = upload(m.ux), uy = upload(m.uy);
        launch_kernel(fd_p, grid_for(columns, block), block, stream, K.get(), beta.get(), dmap.get(), dcmap.get(),
                      a_exp.get(), p.get(), ux.get(), uy.get(), stencil_halo, nx, nX, nY, m.dX, m.dT, m.ndmap, r.start,
                      r.end, r.offset());
        synchronize();
        m.p = download(p, m.p.size());
    }

    void run_body(medium& m, bool pressure)
    {
        const int width = interior.end - interior.start;
        if (pressure)
            run_fd_p(m, interior, dim3(16, 16), width);
        else
            run_fd_u(m, interior, dim3(16, 16), width);
    }
};

class Update2dShapeTest : public Update2dTest, public testing::WithParamInterface<launch_shape> {};

// Every launch shape gives the bits of the host transcription, at the active
// points, and leaves every other element of both levels as it was. fd_p runs
// on the random level-1 velocities, so it is tested on its own.
TEST_P(Update2dShapeTest, MatchesHostReferenceBitForBit)
{
    const dim3 block = GetParam().block;
    const int width = interior.end - interior.start;
    for (unsigned seed : {1u, 2u}) {
        medium m = random_medium(seed);
        std::vector<float> ux, uy;
        reference_fd_u(m, interior, ux, uy);
        const std::vector<float> p = reference_fd_p(m, interior);

        medium velocity = m;
        run_fd_u(velocity, interior, block, width);
        EXPECT_TRUE(same_bits(ux, velocity.ux)) << "ux, seed " << seed;
        EXPECT_TRUE(same_bits(uy, velocity.uy)) << "uy, seed " << seed;

        medium pressure = m;
        run_fd_p(pressure, interior, block, width);
        EXPECT_TRUE(same_bits(p, pressure.p)) << "p, seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(LaunchShapes, Update2dShapeTest,
                         testing::Values(launch_shape{"blocks_16x16", dim3(16, 16)},
                                         launch_shape{"blocks_1x1", dim3(1, 1)},
                                         launch_shape{"blocks_7x3", dim3(7, 3)}),
                         [](const testing::TestParamInfo<launch_shape>& info) { return info.param.name; });

// A halo-region launch is one block of 16 columns wide for an 8-plane region:
// only those 8 planes change, and in them only rows 8 .. nY - 9.
TEST_F(Update2dTest, HaloLaunchUpdatesOnlyItsPlanesAndActiveRows)
{
    const region halo_region = {domain_start + nx - 2 * halo, domain_start + nx - halo};
    const medium before = random_medium(3);
    std::vector<float> ux, uy;
    reference_fd_u(before, halo_region, ux, uy);
    const std::vector<float> p = reference_fd_p(before, halo_region);

    medium m = before;
    run_fd_u(m, halo_region, dim3(16, 16), 16);
    run_fd_p(m, halo_region, dim3(16, 16), 16);
    EXPECT_TRUE(same_bits(ux, m.ux));
    EXPECT_TRUE(same_bits(uy, m.uy));
    // fd_p read the new velocities here; its reference used the old ones.
    medium pressure = before;
    run_fd_p(pressure, halo_region, dim3(16, 16), 16);
    EXPECT_TRUE(same_bits(p, pressure.p));

    const int x = halo_region.offset() + 3;
    for (const auto& [row, updated] : std::vector<std::pair<int, bool>>{
             {halo - 1, false}, {halo, true}, {nY - halo - 1, true}, {nY - halo, false}}) {
        const int n = level + at(x, row);
        EXPECT_EQ(float_bits(m.ux[n]) != float_bits(before.ux[n]), updated) << "row " << row;
        EXPECT_EQ(float_bits(pressure.p[n]) != float_bits(before.p[n]), updated) << "row " << row;
    }
    for (const int plane : {halo_region.offset() - 1, halo_region.offset() + 8})
        EXPECT_EQ(float_bits(m.ux[level + at(plane, 10)]), float_bits(before.ux[level + at(plane, 10)]))
            << "plane " << plane;
}

class Update2dHalfWidthTest : public Update2dTest, public testing::WithParamInterface<int> {};

// The drivers pass halo = 8, which the kernels run as unrolled eight-term
// sums; any other half-width takes the loop over halo terms and a margin of
// halo rows. The weights past halo are NaN, so a sum that reads one spoils
// the result.
TEST_P(Update2dHalfWidthTest, MatchesHostReferenceWithHaloTermsAndMargin)
{
    const int stencil_halo = GetParam();
    const int width = interior.end - interior.start;
    medium m = random_medium(7);
    for (int set = 0; set < m.ndmap; ++set)
        for (int k = stencil_halo + 1; k <= 8; ++k)
            m.dmap[dmap_entry(k, 0, set, m.ndmap)] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> ux, uy;
    reference_fd_u(m, interior, ux, uy, stencil_halo);
    const std::vector<float> p = reference_fd_p(m, interior, stencil_halo);

    medium velocity = m;
    run_fd_u(velocity, interior, dim3(16, 16), width, stencil_halo);
    EXPECT_TRUE(same_bits(ux, velocity.ux)) << "ux";
    EXPECT_TRUE(same_bits(uy, velocity.uy)) << "uy";
    medium pressure = m;
    run_fd_p(pressure, interior, dim3(16, 16), width, stencil_halo);
    EXPECT_TRUE(same_bits(p, pressure.p)) << "p";
}

INSTANTIATE_TEST_SUITE_P(HalfWidths, Update2dHalfWidthTest, testing::Values(1, 4, 7),
                         [](const testing::TestParamInfo<int>& info) { return "halo_" + std::to_string(info.param); });

// ---- Evaluation order and fusion, with values chosen to tell readings apart ----

constexpr float two24 = 16777216.0f;                 // 2^24: 2^24 + 1 rounds back to 2^24
const float one_plus = 1.0f + std::ldexp(1.0f, -12);  // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24
const float minus_square = -(1.0f + std::ldexp(1.0f, -11));

struct offset {
    int dx, dj;
};

// A field value at an offset from the test point, and the test point.
struct placement {
    offset at;
    float value;
};

struct designed_case {
    const char* name;
    bool pressure;  // fd_p (backward derivative of level 1) or fd_u (forward of level 0 of p)
    int axis;
    std::vector<placement> values;
    float C1, C2, E;
    float derivative;  // as the formulas evaluate it
    float misread;     // as the misreading would
};

// Cross-term points of each derivative, in the order the formula lists them.
std::vector<offset> cross_points(bool backward, int axis)
{
    if (!backward)
        return axis == 0 ? std::vector<offset>{{1, 1}, {0, 1}, {1, -1}, {0, -1}}
                         : std::vector<offset>{{1, 1}, {1, 0}, {-1, 1}, {-1, 0}};
    return axis == 0 ? std::vector<offset>{{0, 1}, {-1, 1}, {0, -1}, {-1, -1}}
                     : std::vector<offset>{{1, 0}, {1, -1}, {-1, 0}, {-1, -1}};
}

offset along(int axis, int steps) { return axis == 0 ? offset{steps, 0} : offset{0, steps}; }

std::vector<designed_case> designed_cases()
{
    // The two readings of each design, evaluated here (the build contracts nothing).
    const float left_to_right = ((1.0f - 0.0f) + two24) - two24;
    const float pairwise = (1.0f - 0.0f) + (two24 - two24);
    const float fused = std::fma(one_plus, one_plus, minus_square);
    const float unfused = one_plus * one_plus + minus_square;
    std::vector<designed_case> cases;
    for (const bool backward : {false, true}) {
        for (int axis = 0; axis < 2; ++axis) {
            const std::vector<offset> cross = cross_points(backward, axis);
            cases.push_back({"cross_term_left_to_right",
                             backward,
                             axis,
                             {{cross[0], 1.0f}, {cross[1], 0.0f}, {cross[2], two24}, {cross[3], two24}},
                             0.0f,
                             0.0f,
                             1.0f,
                             left_to_right,
                             pairwise});
            // d1 = 1 and C1*d1 = -(1 + 2^-11) exactly; then C2*d2 + S with d2 = 1 + 2^-12.
            const offset d1_upper = backward ? along(axis, 0) : along(axis, 1);
            const offset d2_upper = backward ? along(axis, 1) : along(axis, 2);
            cases.push_back({"stencil_terms_fused", backward, axis, {{d1_upper, 1.0f}, {d2_upper, one_plus}},
                             minus_square, one_plus, 0.0f, fused, unfused});
            // The same with E*X + S, X = 1 + 2^-12 from the first cross point.
            cases.push_back({"cross_term_fused", backward, axis, {{d1_upper, 1.0f}, {cross[0], one_plus}},
                             minus_square, 0.0f, one_plus, fused, unfused});
        }
    }
    return cases;
}

std::string case_name(const designed_case& c)
{
    return std::string(c.name) + (c.pressure ? "_backward_" : "_forward_") + (c.axis == 0 ? "x" : "y");
}

void PrintTo(const designed_case& c, std::ostream* os)
{
    *os << c.name << " in " << (c.pressure ? "fd_p" : "fd_u") << " along " << (c.axis == 0 ? "x" : "y");
}

class Update2dDesignedTest : public Update2dTest, public testing::WithParamInterface<designed_case> {};

// With unit medium the update at the point is 0 - derivative: fd_u gives it
// in ux (x) or uy (y), fd_p in p.
TEST_P(Update2dDesignedTest, DerivativeFollowsTheOrderAndFusionOfTheFormula)
{
    const designed_case& c = GetParam();
    ASSERT_NE(float_bits(c.derivative), float_bits(c.misread));
    const int x = 12, j = 10;
    medium m = unit_medium();
    m.dmap[dmap_entry(1, 0, 0, 1)] = c.C1;
    m.dmap[dmap_entry(2, 0, 0, 1)] = c.C2;
    m.dmap[dmap_entry(1, 1, 0, 1)] = c.E;
    std::vector<float>& field = c.pressure ? (c.axis == 0 ? m.ux : m.uy) : m.p;
    const int field_level = c.pressure ? level : 0;
    for (const placement& v : c.values)
        field[field_level + at(x + v.at.dx, j + v.at.dj)] = v.value;

    if (c.pressure) {
        run_body(m, true);
        EXPECT_EQ(float_bits(m.p[level + at(x, j)]), float_bits(0.0f - c.derivative)) << m.p[level + at(x, j)];
    } else {
        run_body(m, false);
        const std::vector<float>& u = c.axis == 0 ? m.ux : m.uy;
        EXPECT_EQ(float_bits(u[level + at(x, j)]), float_bits(0.0f - c.derivative)) << u[level + at(x, j)];
    }
}

INSTANTIATE_TEST_SUITE_P(Readings, Update2dDesignedTest, testing::ValuesIn(designed_cases()),
                         [](const testing::TestParamInfo<designed_case>& info) { return case_name(info.param); });

// ---- Physics ----

// A uniform pressure has no gradient: fd_u gives a_exp * u. Uniform level-1
// velocities have no divergence: fd_p gives a_exp * P.
TEST_F(Update2dTest, UniformFieldsOnlyAttenuate)
{
    medium m = random_medium(4);
    m.p.assign(2 * level, 1234.5f);
    std::fill(m.ux.begin() + level, m.ux.end(), 0.125f);
    std::fill(m.uy.begin() + level, m.uy.end(), -0.375f);
    const medium before = m;
    run_body(m, false);
    medium pressure = before;
    run_body(pressure, true);
    for_each_active_point(interior, [&](int x, int j) {
        const int n = at(x, j);
        EXPECT_EQ(float_bits(m.ux[level + n]), float_bits(before.a_exp[n] * before.ux[n]));
        EXPECT_EQ(float_bits(m.uy[level + n]), float_bits(before.a_exp[n] * before.uy[n]));
        EXPECT_EQ(float_bits(pressure.p[level + n]), float_bits(before.a_exp[n] * 1234.5f));
    });
}

// a_exp = 0 absorbs everything: the new values at active points are zero.
TEST_F(Update2dTest, ZeroAttenuationFactorGivesZeros)
{
    medium m = random_medium(5);
    m.a_exp.assign(level, 0.0f);
    run_body(m, false);
    run_body(m, true);
    for_each_active_point(interior, [&](int x, int j) {
        const int n = level + at(x, j);
        EXPECT_EQ(m.ux[n], 0.0f);
        EXPECT_EQ(m.uy[n], 0.0f);
        EXPECT_EQ(m.p[n], 0.0f);
    });
}

// 8th-order staggered weights, no cross term: a quadratic field
// a*x + b*x^2 has the forward derivative (a + b(2x + 1)) / dX, the slope half
// a step ahead, and the backward one (a + b(2x - 1)) / dX; y is divided by dX
// too. The velocity update is u0 - G*s, the pressure update -(K dT) * div u.
TEST_F(Update2dTest, PolynomialFieldsGiveStaggeredDerivatives)
{
    medium m = unit_medium();
    const float weights[] = {1225.0f / 1024.0f, -245.0f / 3072.0f, 49.0f / 5120.0f, -5.0f / 7168.0f};
    for (int k = 1; k <= 4; ++k)
        m.dmap[dmap_entry(k, 0, 0, 1)] = weights[k - 1];
    m.rho.assign(level, 1000.0f);
    m.K.assign(level, 2.25e9f);
    m.dX = 0.5f;
    m.dT = 1.0e-4f;
    const float ax = 3.0f, bx = 0.25f, ay = -2.0f, by = 0.5f;
    for (int x = 0; x < nx; ++x)
        for (int j = 0; j < nY; ++j) {
            const float fx = static_cast<float>(x), fj = static_cast<float>(j);
            m.p[at(x, j)] = ax * fx + bx * fx * fx + ay * fj + by * fj * fj;
            m.ux[level + at(x, j)] = ax * fx + bx * fx * fx;
            m.uy[level + at(x, j)] = ay * fj + by * fj * fj;
        }
    medium velocity = m;
    run_body(velocity, false);
    medium pressure = m;
    pressure.p.assign(2 * level, 0.0f);
    run_body(pressure, true);

    for_each_active_point(interior, [&](int x, int j) {
        const int n = at(x, j);
        const double s = (1.0e-4 / 1000.0) / (1.0 + m.p[n] / 2.25e9);
        const double gx = (ax + bx * (2.0 * x + 1.0)) / 0.5, gy = (ay + by * (2.0 * j + 1.0)) / 0.5;
        EXPECT_NEAR(velocity.ux[level + n], -gx * s, 2e-5 * std::abs(gx * s)) << x << ", " << j;
        EXPECT_NEAR(velocity.uy[level + n], -gy * s, 2e-5 * std::abs(gy * s)) << x << ", " << j;
        const double divergence = (ax + bx * (2.0 * x - 1.0) + ay + by * (2.0 * j - 1.0)) / 0.5;
        const double expected = -(2.25e9 * 1.0e-4) * divergence;
        EXPECT_NEAR(pressure.p[level + n], expected, 2e-5 * std::abs(expected)) << x << ", " << j;
    });
}

}  // namespace
