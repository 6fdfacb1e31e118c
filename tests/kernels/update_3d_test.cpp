// fd_u and fd_p of the 3D exponential-attenuation program: bit-exact
// agreement with a host transcription of the update formulas for every launch
// shape, the active points, the evaluation order and fusion of the derivative
// terms, and the physics of uniform, attenuated and polynomial fields.
#include "kernel_launch.h"
#include "kernel_test_support.h"
#include "stencil_reference_3d.h"
#include "update_kernels.h"

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int halo = 8;
constexpr int nx = 28;            // planes of the GPU domain
constexpr int nY = 20;
constexpr int nZ = 20;
constexpr int domain_start = 40;  // global plane of local plane 0
constexpr int level = nx * nY * nZ;
constexpr int nX = 200;           // not read by the kernels

// Inputs of one GPU: maps of one level, fields of two levels.
struct medium {
    std::vector<float> rho, K, beta, a_exp;
    std::vector<int> dcmap;
    int ndmap = 1;
    std::vector<float> dmap;
    std::vector<float> p, ux, uy, uz;
    float dX = 1.0f, dT = 1.0f;
};

// One region of the domain, in global planes.
struct region {
    int start, end;
    int offset() const { return start - domain_start; }
};

const region interior = {domain_start + halo, domain_start + nx - halo};

int at(int x, int y, int z) { return (x * nY + y) * nZ + z; }
int at(int x, int y, int z, const offset& o) { return at(x + o[0], y + o[1], z + o[2]); }

int dmap_entry(int a, int b, int m, int ndmap) { return (2 * a + b) * ndmap + m; }

// Every input 0 but unit rho, K, a_exp, dT, dX: s = 1, f = 1 + P, and each
// update is the negated derivative.
medium unit_medium()
{
    medium m;
    m.rho.assign(level, 1.0f);
    m.K.assign(level, 1.0f);
    m.beta.assign(level, 0.0f);
    m.a_exp.assign(level, 1.0f);
    m.dcmap.assign(level, 0);
    m.dmap.assign(18, 0.0f);
    for (std::vector<float>* f : {&m.p, &m.ux, &m.uy, &m.uz})
        f->assign(2 * level, 0.0f);
    return m;
}

// Water-like rho and K with pressures up to about K, so that p/K is of order
// 1, and level-1 velocities large enough that q*f is of the order of P: fused
// and unfused forms, and the groupings of a sum, round differently at many
// points. Two coefficient sets; the entries no kernel reads are NaN.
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
    for (int i = 0; i < 2 * level; ++i) {
        const float u = i < level ? 0.2f : 2.0e3f;
        m.p.push_back(uniform(-0.8e9f, 1.0e9f));
        m.ux.push_back(uniform(-u, u));
        m.uy.push_back(uniform(-u, u));
        m.uz.push_back(uniform(-u, u));
    }
    m.dX = 7.0e-4f;
    m.dT = 1.3e-7f;
    return m;
}

// ---- Host transcription of the formulas ----

stencil_inputs_3d inputs(const medium& m) { return {m.dmap, m.dcmap, m.ndmap, nY, nZ, m.dX}; }

// Forward derivative of level 0 of p, or backward derivative of level 1 of
// the velocity of the axis, at (x, y, z), with `terms` stencil terms.
float reference_derivative(const medium& m, bool backward, int axis, int x, int y, int z, int terms = halo)
{
    const std::vector<float>& field = !backward ? m.p : axis == 0 ? m.ux : axis == 1 ? m.uy : m.uz;
    return reference_derivative_3d(inputs(m), field, backward ? level : 0, backward, axis, x, y, z, terms);
}

// The points of the region at least `margin` from the y and z faces.
template <class Update>
void for_each_active_point(const region& r, int margin, Update update)
{
    for (int x = r.offset(); x < r.offset() + (r.end - r.start); ++x)
        for (int y = margin; y < nY - margin; ++y)
            for (int z = margin; z < nZ - margin; ++z)
                update(x, y, z);
}

template <class Update>
void for_each_active_point(const region& r, Update update)
{
    for_each_active_point(r, halo, update);
}

// ux, uy and uz after fd_u on the region, in that order, for a stencil
// half-width stencil_halo.
std::array<std::vector<float>, 3> reference_fd_u(const medium& m, const region& r, int stencil_halo = halo)
{
    std::array<std::vector<float>, 3> u = {m.ux, m.uy, m.uz};
    for_each_active_point(r, stencil_halo, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        const float s = (m.dT / m.rho[n]) / std::fma(1.0f / m.K[n], m.p[n], 1.0f);
        for (int axis = 0; axis < 3; ++axis) {
            u[axis][level + n] = u[axis][n] - reference_derivative(m, false, axis, x, y, z, stencil_halo) * s;
            u[axis][level + n] = u[axis][level + n] * m.a_exp[n];
        }
    });
    return u;
}

// p after fd_p on the region, for a stencil half-width stencil_halo.
std::vector<float> reference_fd_p(const medium& m, const region& r, int stencil_halo = halo)
{
    std::vector<float> p = m.p;
    for_each_active_point(r, stencil_halo, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        const float P = m.p[n];
        const float q = (reference_derivative(m, true, 0, x, y, z, stencil_halo) +
                         reference_derivative(m, true, 1, x, y, z, stencil_halo)) +
                        reference_derivative(m, true, 2, x, y, z, stencil_halo);
        const float f = std::fma(P, (1.0f / m.K[n]) * (1.0f - (m.beta[n] + m.beta[n])), 1.0f);
        p[level + n] = P - ((m.K[n] * m.dT) * q) * f;
        p[level + n] = p[level + n] * m.a_exp[n];
    });
    return p;
}

// ---- Kernel runs ----

struct launch_shape {
    const char* name;
    dim3 block;
};

void PrintTo(const launch_shape& s, std::ostream* os)
{
    *os << "block " << s.block.x << "x" << s.block.y << "x" << s.block.z;
}

dim3 grid_for(int columns, const dim3& block)
{
    return dim3(blocks_for(columns, static_cast<int>(block.x)), blocks_for(nY, static_cast<int>(block.y)),
                blocks_for(nZ, static_cast<int>(block.z)));
}

class Update3dTest : public KernelTest {
protected:
    // fd_u over the region with `columns` thread columns along x; m.ux, m.uy, m.uz take the result.
    void run_fd_u(medium& m, const region& r, const dim3& block, int columns, int stencil_halo = halo)
    {
        auto rho = upload(m.rho), K = upload(m.K), dmap = upload(m.dmap), a_exp = upload(m.a_exp);
        auto dcmap = upload(m.dcmap);
        auto p = upload(m.p), ux = upload(m.ux), uy = upload(m.uy), uz = upload(m.uz);
        launch_kernel(fd_u, grid_for(columns, block), block, stream, rho.get(), K.get(), dmap.get(), dcmap.get(),
                      a_exp.get(), p.get(), ux.get(), uy.get(), uz.get(), stencil_halo, nx, nX, nY, nZ, m.dX, m.dT,
                      m.ndmap, r.start, r.end, r.offset());
        synchronize();
        m.ux = download(ux, m.ux.size());
        m.uy = download(uy, m.uy.size());
        m.uz = download(uz, m.uz.size());
    }

    // fd_p over the region; m.p takes the result.
    void run_fd_p(medium& m, const region& r, const dim3& block, int columns, int stencil_halo = halo)
    {
        auto K = upload(m.K), beta = upload(m.beta), dmap = upload(m.dmap), a_exp = upload(m.a_exp);
        auto dcmap = upload(m.dcmap);
        auto p = upload(m.p), ux = upload(m.ux), uy = upload(m.uy), uz = upload(m.uz);
        launch_kernel(fd_p, grid_for(columns, block), block, stream, K.get(), beta.get(), dmap.get(), dcmap.get(),
                      a_exp.get(), p.get(), ux.get(), uy.get(), uz.get(), stencil_halo, nx, nX, nY, nZ, m.dX, m.dT,
                      m.ndmap, r.start, r.end, r.offset());
        synchronize();
        m.p = download(p, m.p.size());
    }

    void run_body(medium& m, bool pressure)
    {
        const int width = interior.end - interior.start;
        if (pressure)
            run_fd_p(m, interior, dim3(8, 8, 8), width);
        else
            run_fd_u(m, interior, dim3(8, 8, 8), width);
    }
};

class Update3dShapeTest : public Update3dTest, public testing::WithParamInterface<launch_shape> {};

// Every launch shape gives the bits of the host transcription at the active
// points and leaves every other element of both levels as it was. fd_p runs
// on the random level-1 velocities, so it is tested on its own.
TEST_P(Update3dShapeTest, MatchesHostReferenceBitForBit)
{
    const dim3 block = GetParam().block;
    const int width = interior.end - interior.start;
    const medium m = random_medium(11);
    const std::array<std::vector<float>, 3> u = reference_fd_u(m, interior);
    const std::vector<float> p = reference_fd_p(m, interior);

    medium velocity = m;
    run_fd_u(velocity, interior, block, width);
    EXPECT_TRUE(same_bits(u[0], velocity.ux)) << "ux";
    EXPECT_TRUE(same_bits(u[1], velocity.uy)) << "uy";
    EXPECT_TRUE(same_bits(u[2], velocity.uz)) << "uz";

    medium pressure = m;
    run_fd_p(pressure, interior, block, width);
    EXPECT_TRUE(same_bits(p, pressure.p)) << "p";
}

INSTANTIATE_TEST_SUITE_P(LaunchShapes, Update3dShapeTest,
                         testing::Values(launch_shape{"blocks_8x8x8", dim3(8, 8, 8)},
                                         launch_shape{"blocks_1x1x1", dim3(1, 1, 1)},
                                         launch_shape{"blocks_7x3x5", dim3(7, 3, 5)}),
                         [](const testing::TestParamInfo<launch_shape>& info) { return info.param.name; });

class Update3dHalfWidthTest : public Update3dTest, public testing::WithParamInterface<int> {};

// The drivers pass halo = 8, which the kernels run as unrolled eight-term
// sums; any other half-width takes the loop over halo terms and a margin of
// halo rows and columns. The weights past halo are NaN, so a sum that reads
// one spoils the result.
TEST_P(Update3dHalfWidthTest, MatchesHostReferenceWithHaloTermsAndMargin)
{
    const int stencil_halo = GetParam();
    const int width = interior.end - interior.start;
    medium m = random_medium(15);
    for (int set = 0; set < m.ndmap; ++set)
        for (int k = stencil_halo + 1; k <= 8; ++k)
            m.dmap[dmap_entry(k, 0, set, m.ndmap)] = std::numeric_limits<float>::quiet_NaN();
    const std::array<std::vector<float>, 3> u = reference_fd_u(m, interior, stencil_halo);
    const std::vector<float> p = reference_fd_p(m, interior, stencil_halo);

    medium velocity = m;
    run_fd_u(velocity, interior, dim3(8, 8, 8), width, stencil_halo);
    EXPECT_TRUE(same_bits(u[0], velocity.ux)) << "ux";
    EXPECT_TRUE(same_bits(u[1], velocity.uy)) << "uy";
    EXPECT_TRUE(same_bits(u[2], velocity.uz)) << "uz";
    medium pressure = m;
    run_fd_p(pressure, interior, dim3(8, 8, 8), width, stencil_halo);
    EXPECT_TRUE(same_bits(p, pressure.p)) << "p";
}

INSTANTIATE_TEST_SUITE_P(HalfWidths, Update3dHalfWidthTest, testing::Values(1, 4, 7),
                         [](const testing::TestParamInfo<int>& info) { return "halo_" + std::to_string(info.param); });

// A halo-region launch is two blocks (16 columns) wide for an 8-plane region:
// only those 8 planes change, and in them only rows and columns 8 .. 11.
TEST_F(Update3dTest, HaloLaunchUpdatesOnlyItsPlanesAndActivePoints)
{
    const region halo_region = {domain_start + halo, domain_start + 2 * halo};
    const medium before = random_medium(12);
    const std::array<std::vector<float>, 3> u = reference_fd_u(before, halo_region);
    const std::vector<float> p = reference_fd_p(before, halo_region);

    medium velocity = before;
    run_fd_u(velocity, halo_region, dim3(8, 8, 8), 16);
    EXPECT_TRUE(same_bits(u[0], velocity.ux));
    EXPECT_TRUE(same_bits(u[1], velocity.uy));
    EXPECT_TRUE(same_bits(u[2], velocity.uz));
    medium pressure = before;
    run_fd_p(pressure, halo_region, dim3(8, 8, 8), 16);
    EXPECT_TRUE(same_bits(p, pressure.p));

    const int x = halo_region.offset() + 5;
    for (const auto& [index, updated] : std::vector<std::pair<int, bool>>{{halo - 1, false},
                                                                          {halo, true},
                                                                          {nY - halo - 1, true},
                                                                          {nY - halo, false}}) {
        for (const int n : {level + at(x, index, 10), level + at(x, 10, index)}) {
            EXPECT_EQ(float_bits(velocity.uz[n]) != float_bits(before.uz[n]), updated) << "row/column " << index;
            EXPECT_EQ(float_bits(pressure.p[n]) != float_bits(before.p[n]), updated) << "row/column " << index;
        }
    }
    for (const int plane : {halo_region.offset() - 1, halo_region.offset() + 8})
        EXPECT_EQ(float_bits(velocity.ux[level + at(plane, 10, 10)]), float_bits(before.ux[level + at(plane, 10, 10)]))
            << "plane " << plane;
}

// ---- Evaluation order and fusion, with values chosen to tell readings apart ----

constexpr float two24 = 16777216.0f;                 // 2^24: 2^24 + 1 rounds back to 2^24
const float one_plus = 1.0f + std::ldexp(1.0f, -12);  // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24
const float minus_square = -(1.0f + std::ldexp(1.0f, -11));

struct placement {
    offset at;
    float value;
};

struct designed_case {
    std::string name;
    bool backward;  // fd_p (backward derivative of level 1) or fd_u (forward of level 0 of p)
    int axis;
    std::vector<placement> values;
    float C1, C2, E;
    float derivative;  // as the formulas evaluate it
    float misread;     // as the misreading would
};

void PrintTo(const designed_case& c, std::ostream* os) { *os << c.name; }

// The cross term with the eight values v, left to right and as pairs summed in a tree.
float left_to_right(const std::array<float, 8>& v)
{
    return ((((((v[0] - v[1]) + v[2]) - v[3]) + v[4]) - v[5]) + v[6]) - v[7];
}
float pairwise(const std::array<float, 8>& v)
{
    return ((v[0] - v[1]) + (v[2] - v[3])) + ((v[4] - v[5]) + (v[6] - v[7]));
}

std::vector<designed_case> designed_cases()
{
    const float fused = std::fma(one_plus, one_plus, minus_square);
    const float unfused = one_plus * one_plus + minus_square;
    const std::array<float, 8> first_pairs = {1.0f, 0.0f, two24, two24, 0.0f, 0.0f, 0.0f, 0.0f};
    const std::array<float, 8> last_pairs = {two24, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, two24};
    const char* const axis_names[] = {"x", "y", "z"};
    std::vector<designed_case> cases;
    for (const bool backward : {false, true}) {
        for (int axis = 0; axis < 3; ++axis) {
            const std::string where = std::string(backward ? "_backward_" : "_forward_") + axis_names[axis];
            const std::array<offset, 8> cross = cross_points(backward, axis);
            for (const auto& [name, v] : {std::pair{"cross_term_left_to_right_first_pairs", first_pairs},
                                          std::pair{"cross_term_left_to_right_last_pairs", last_pairs}}) {
                designed_case c = {name + where, backward, axis, {}, 0.0f, 0.0f, 1.0f, left_to_right(v), pairwise(v)};
                for (int i = 0; i < 8; ++i)
                    c.values.push_back({cross[i], v[i]});
                cases.push_back(c);
            }
            // d1 = 1 and C1*d1 = -(1 + 2^-11) exactly; then C2*d2 + S with d2 = 1 + 2^-12.
            const offset d1_upper = along(axis, backward ? 0 : 1);
            const offset d2_upper = along(axis, backward ? 1 : 2);
            cases.push_back({"stencil_terms_fused" + where, backward, axis, {{d1_upper, 1.0f}, {d2_upper, one_plus}},
                             minus_square, one_plus, 0.0f, fused, unfused});
            // The same with E*X + S, X = 1 + 2^-12 from the first cross point.
            cases.push_back({"cross_term_fused" + where, backward, axis, {{d1_upper, 1.0f}, {cross[0], one_plus}},
                             minus_square, 0.0f, one_plus, fused, unfused});
        }
    }
    return cases;
}

class Update3dDesignedTest : public Update3dTest, public testing::WithParamInterface<designed_case> {};

// With the unit medium the update at the point is 0 - derivative: fd_u gives
// it in the velocity of the axis, fd_p in p.
TEST_P(Update3dDesignedTest, DerivativeFollowsTheOrderAndFusionOfTheFormula)
{
    const designed_case& c = GetParam();
    ASSERT_NE(float_bits(c.derivative), float_bits(c.misread));
    const int x = 12, y = 10, z = 9;
    medium m = unit_medium();
    m.dmap[dmap_entry(1, 0, 0, 1)] = c.C1;
    m.dmap[dmap_entry(2, 0, 0, 1)] = c.C2;
    m.dmap[dmap_entry(1, 1, 0, 1)] = c.E;
    std::vector<float>* velocity[] = {&m.ux, &m.uy, &m.uz};
    std::vector<float>& field = c.backward ? *velocity[c.axis] : m.p;
    const int field_level = c.backward ? level : 0;
    for (const placement& v : c.values)
        field[field_level + at(x, y, z, v.at)] = v.value;

    run_body(m, c.backward);
    const std::vector<float>& result = c.backward ? m.p : *velocity[c.axis];
    const float value = result[level + at(x, y, z)];
    EXPECT_EQ(float_bits(value), float_bits(0.0f - c.derivative)) << value;
}

INSTANTIATE_TEST_SUITE_P(Readings, Update3dDesignedTest, testing::ValuesIn(designed_cases()),
                         [](const testing::TestParamInfo<designed_case>& info) { return info.param.name; });

// ---- Physics ----

// A uniform pressure has no gradient: fd_u gives a_exp * u. Uniform level-1
// velocities have no divergence: fd_p gives a_exp * P.
TEST_F(Update3dTest, UniformFieldsOnlyAttenuate)
{
    medium m = random_medium(13);
    m.p.assign(2 * level, 1234.5f);
    std::fill(m.ux.begin() + level, m.ux.end(), 0.125f);
    std::fill(m.uy.begin() + level, m.uy.end(), -0.375f);
    std::fill(m.uz.begin() + level, m.uz.end(), 3.0f);
    const medium before = m;
    run_body(m, false);
    medium pressure = before;
    run_body(pressure, true);
    for_each_active_point(interior, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        EXPECT_EQ(float_bits(m.ux[level + n]), float_bits(before.a_exp[n] * before.ux[n]));
        EXPECT_EQ(float_bits(m.uy[level + n]), float_bits(before.a_exp[n] * before.uy[n]));
        EXPECT_EQ(float_bits(m.uz[level + n]), float_bits(before.a_exp[n] * before.uz[n]));
        EXPECT_EQ(float_bits(pressure.p[level + n]), float_bits(before.a_exp[n] * 1234.5f));
    });
}

// a_exp = 0 absorbs everything: level 1 of all four fields is zero at active points.
TEST_F(Update3dTest, ZeroAttenuationFactorGivesZeros)
{
    medium m = random_medium(14);
    m.a_exp.assign(level, 0.0f);
    run_body(m, false);
    run_body(m, true);
    for_each_active_point(interior, [&](int x, int y, int z) {
        const int n = level + at(x, y, z);
        EXPECT_EQ(m.ux[n], 0.0f);
        EXPECT_EQ(m.uy[n], 0.0f);
        EXPECT_EQ(m.uz[n], 0.0f);
        EXPECT_EQ(m.p[n], 0.0f);
    });
}

// 8th-order staggered weights, no cross term: along each axis a quadratic
// a*i + b*i^2 has the forward derivative (a + b(2i + 1)) / dX, the slope half
// a step ahead, and the backward one (a + b(2i - 1)) / dX; every axis is
// divided by dX.
TEST_F(Update3dTest, PolynomialFieldsGiveStaggeredDerivatives)
{
    medium m = unit_medium();
    const float weights[] = {1225.0f / 1024.0f, -245.0f / 3072.0f, 49.0f / 5120.0f, -5.0f / 7168.0f};
    for (int k = 1; k <= 4; ++k)
        m.dmap[dmap_entry(k, 0, 0, 1)] = weights[k - 1];
    m.rho.assign(level, 1000.0f);
    m.K.assign(level, 2.25e9f);
    m.dX = 0.5f;
    m.dT = 1.0e-4f;
    const float a[] = {3.0f, -2.0f, 1.5f}, b[] = {0.25f, 0.5f, -0.125f};
    auto polynomial = [&](int axis, int i) { return a[axis] * static_cast<float>(i) + b[axis] * static_cast<float>(i * i); };
    std::vector<float>* velocity[] = {&m.ux, &m.uy, &m.uz};
    for (int x = 0; x < nx; ++x)
        for (int y = 0; y < nY; ++y)
            for (int z = 0; z < nZ; ++z) {
                const int position[] = {x, y, z};
                m.p[at(x, y, z)] = (polynomial(0, x) + polynomial(1, y)) + polynomial(2, z);
                for (int axis = 0; axis < 3; ++axis)
                    (*velocity[axis])[level + at(x, y, z)] = polynomial(axis, position[axis]);
            }
    medium forward = m;
    run_body(forward, false);
    medium backward = m;
    backward.p.assign(2 * level, 0.0f);
    run_body(backward, true);

    const std::vector<float>* updated[] = {&forward.ux, &forward.uy, &forward.uz};
    for_each_active_point(interior, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        const int position[] = {x, y, z};
        const double s = (1.0e-4 / 1000.0) / (1.0 + m.p[n] / 2.25e9);
        double divergence = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            const double g = (a[axis] + b[axis] * (2.0 * position[axis] + 1.0)) / 0.5;
            EXPECT_NEAR((*updated[axis])[level + n], -g * s, 2e-5 * std::abs(g * s)) << axis << ": " << x << ", " << y << ", " << z;
            divergence += (a[axis] + b[axis] * (2.0 * position[axis] - 1.0)) / 0.5;
        }
        const double expected = -(2.25e9 * 1.0e-4) * divergence;
        EXPECT_NEAR(backward.p[level + n], expected, 2e-5 * std::abs(expected)) << x << ", " << y << ", " << z;
    });
}

}  // namespace
