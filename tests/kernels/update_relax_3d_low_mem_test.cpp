// fd_u and fd_p of the 3D two-relaxation program with maps shared by the
// axes: bit-exact agreement with a host transcription of the update formulas
// for every launch shape, the active points, the order of the auxiliary-field
// arguments, the grouping of the 3D divergence sum, and the limits the scheme
// reduces to.
#include "auxiliary_fields_3d.h"
#include "coefficient_maps.h"
#include "kernel_launch.h"
#include "kernel_test_support.h"
#include "relaxation_terms.h"
#include "stencil_reference_3d.h"
#include "update_kernels.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int halo = 8;
constexpr int nx = 28;            // planes of the GPU domain
constexpr int nY = 20;            // nY != nZ, so that a y step taken for a z step shows
constexpr int nZ = 22;
constexpr int domain_start = 40;  // global plane of local plane 0
constexpr int level = nx * nY * nZ;
constexpr int nX = 200;           // not read by the kernels

// What each auxiliary field relaxes: the derivative of its kernel along its
// axis (0 x, 1 y, 2 z), with the a and b maps of its mechanism.
struct auxiliary_role {
    int field;
    const char* name;
    bool divergence;  // fd_p's (u, v, w) or fd_u's (x, y, z)
    int axis;
    int apml, bpml;
};

const auxiliary_role roles[auxiliary_field_count] = {
    {aux_x1, "aux_x1", false, 0, apmlx1, bpmlx1}, {aux_y1, "aux_y1", false, 1, apmlx1, bpmlx1},
    {aux_z1, "aux_z1", false, 2, apmlx1, bpmlx1}, {aux_x2, "aux_x2", false, 0, apmlx2, bpmlx2},
    {aux_y2, "aux_y2", false, 1, apmlx2, bpmlx2}, {aux_z2, "aux_z2", false, 2, apmlx2, bpmlx2},
    {aux_u1, "aux_u1", true, 0, apmlu1, bpmlu1},  {aux_v1, "aux_v1", true, 1, apmlu1, bpmlu1},
    {aux_w1, "aux_w1", true, 2, apmlu1, bpmlu1},  {aux_u2, "aux_u2", true, 0, apmlu2, bpmlu2},
    {aux_v2, "aux_v2", true, 1, apmlu2, bpmlu2},  {aux_w2, "aux_w2", true, 2, apmlu2, bpmlu2},
};

// The two fields of a derivative (mechanism 1, mechanism 2).
int first_field(bool divergence, int axis) { return (divergence ? aux_u1 : aux_x1) + axis; }
int second_field(bool divergence, int axis) { return (divergence ? aux_u2 : aux_x2) + axis; }

struct medium {
    std::vector<float> rho, K, beta;
    std::vector<int> dcmap;
    int ndmap = 1;
    std::vector<float> dmap;
    std::vector<float> map[coefficient_map_count];
    std::vector<float> p, ux, uy, uz;
    std::vector<float> aux[auxiliary_field_count];  // two levels each
    float dX = 1.0f, dT = 1.0f;
};

// One region of the domain, in global planes.
struct region {
    int start, end;
    int offset() const { return start - domain_start; }
};

const region interior = {domain_start + halo, domain_start + nx - halo};

int at(int x, int y, int z) { return (x * nY + y) * nZ + z; }

int dmap_entry(int a, int b, int m, int ndmap) { return (2 * a + b) * ndmap + m; }

// Values of the size a real run meets, so that groupings and fusions round
// differently at many points: pressures of order K, gradients of order 1e12
// with auxiliary fields of the same order, level-1 velocities whose
// differences give divergence terms of order 1e6 to 1e7. Every map and
// every auxiliary field has a range of its own, so one passed for another
// shows; the dmap entries no kernel reads are NaN.
medium random_medium(unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&random](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    auto fill = [&](std::vector<float>& v, int count, float low, float high) {
        v.resize(count);
        for (float& value : v)
            value = uniform(low, high);
    };
    medium m;
    m.ndmap = 2;
    m.dmap.assign(18 * m.ndmap, std::numeric_limits<float>::quiet_NaN());
    for (int set = 0; set < m.ndmap; ++set) {
        for (int k = 1; k <= 8; ++k)
            m.dmap[dmap_entry(k, 0, set, m.ndmap)] = uniform(-1.3f, 1.3f);
        m.dmap[dmap_entry(1, 1, set, m.ndmap)] = uniform(-0.2f, 0.2f);
    }
    fill(m.rho, level, 800.0f, 2000.0f);
    fill(m.K, level, 1.0e9f, 3.5e9f);
    fill(m.beta, level, 2.0f, 8.0f);
    for (int i = 0; i < level; ++i)
        m.dcmap.push_back(static_cast<int>(random() % 2));
    const struct {
        int map;
        float low, high;
    } ranges[coefficient_map_count] = {
        {kappax, 0.6f, 0.9f},   {kappau, 1.1f, 1.6f},   {apmlx1, -0.6f, -0.3f}, {bpmlx1, 0.2f, 0.4f},
        {apmlx2, 0.3f, 0.6f},   {bpmlx2, 0.5f, 0.7f},   {apmlu1, -0.9f, -0.6f}, {bpmlu1, 0.75f, 0.85f},
        {apmlu2, 0.65f, 0.95f}, {bpmlu2, 0.9f, 1.0f},
    };
    for (const auto& r : ranges)
        fill(m.map[r.map], level, r.low, r.high);
    for (const auxiliary_role& role : roles) {
        const float size = role.divergence ? 5.0e6f : 2.0e12f;
        const float shift = 0.1f * static_cast<float>(role.field % 6);
        fill(m.aux[role.field], 2 * level, size * (shift - 1.0f), size * (shift + 0.5f));
    }
    fill(m.p, 2 * level, -0.8e9f, 1.0e9f);
    for (std::vector<float>* u : {&m.ux, &m.uy, &m.uz}) {
        fill(*u, 2 * level, -0.2f, 0.2f);
        for (int i = level; i < 2 * level; ++i)
            (*u)[i] = uniform(-2.0e3f, 2.0e3f);
    }
    m.dX = 7.0e-4f;
    m.dT = 1.3e-7f;
    return m;
}

// ---- Host transcription of the formulas ----

stencil_inputs_3d inputs(const medium& m) { return {m.dmap, m.dcmap, m.ndmap, nY, nZ, m.dX}; }

std::vector<float>& velocity(medium& m, int axis) { return axis == 0 ? m.ux : axis == 1 ? m.uy : m.uz; }
const std::vector<float>& velocity(const medium& m, int axis) { return axis == 0 ? m.ux : axis == 1 ? m.uy : m.uz; }

// Forward derivative of level 0 of p, or backward derivative of level 1 of
// the velocity of the axis, at (x, y, z).
float reference_derivative(const medium& m, bool backward, int axis, int x, int y, int z)
{
    const std::vector<float>& field = backward ? velocity(m, axis) : m.p;
    return reference_derivative_3d(inputs(m), field, backward ? level : 0, backward, axis, x, y, z);
}

template <class Update>
void for_each_active_point(const region& r, Update update)
{
    for (int x = r.offset(); x < r.offset() + (r.end - r.start); ++x)
        for (int y = halo; y < nY - halo; ++y)
            for (int z = halo; z < nZ - halo; ++z)
                update(x, y, z);
}

// The new value of auxiliary field f at n for the derivative D:
// b * old + (D * a), the product rounded first, then one fused multiply-add.
float recurrence(const medium& m, int f, int n, float derivative)
{
    const auxiliary_role& role = roles[f];
    return std::fma(m.map[role.bpml][n], m.aux[f][n], derivative * m.map[role.apml][n]);
}

// The medium after fd_u on the region.
medium reference_fd_u(const medium& m, const region& r)
{
    medium out = m;
    for_each_active_point(r, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        const float s = (m.dT / m.rho[n]) / std::fma(1.0f / m.K[n], m.p[n], 1.0f);
        for (int axis = 0; axis < 3; ++axis) {
            const float G = reference_derivative(m, false, axis, x, y, z);
            const int f1 = first_field(false, axis), f2 = second_field(false, axis);
            const float first = recurrence(m, f1, n, G);
            const float second = recurrence(m, f2, n, G);
            out.aux[f1][level + n] = first;
            out.aux[f2][level + n] = second;
            velocity(out, axis)[level + n] = velocity(m, axis)[n] - s * ((G / m.map[kappax][n] + first) + second);
        }
    });
    return out;
}

// The medium after fd_p on the region.
medium reference_fd_p(const medium& m, const region& r)
{
    medium out = m;
    for_each_active_point(r, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        const float kappa = m.map[kappau][n];
        float D[3], first[3], second[3];
        for (int axis = 0; axis < 3; ++axis) {
            D[axis] = reference_derivative(m, true, axis, x, y, z);
            const int f1 = first_field(true, axis), f2 = second_field(true, axis);
            first[axis] = recurrence(m, f1, n, D[axis]);
            second[axis] = recurrence(m, f2, n, D[axis]);
            out.aux[f1][level + n] = first[axis];
            out.aux[f2][level + n] = second[axis];
        }
        const float S = ((((((((D[0] / kappa + D[1] / kappa) + D[2] / kappa) + first[0]) + second[0]) + first[1]) +
                           second[1]) +
                          first[2]) +
                         second[2]);
        const float P = m.p[n];
        const float f = std::fma(P, (1.0f / m.K[n]) * (1.0f - (m.beta[n] + m.beta[n])), 1.0f);
        out.p[level + n] = P - ((m.K[n] * m.dT) * S) * f;
    });
    return out;
}

// Every field of two media, bit for bit.
testing::AssertionResult same_fields(const medium& expected, const medium& actual)
{
    for (auto [name, a, b] : {std::tuple{"p", &expected.p, &actual.p}, std::tuple{"ux", &expected.ux, &actual.ux},
                              std::tuple{"uy", &expected.uy, &actual.uy}, std::tuple{"uz", &expected.uz, &actual.uz}})
        if (testing::AssertionResult same = same_bits(*a, *b); !same)
            return testing::AssertionFailure() << name << ": " << same.message();
    for (const auxiliary_role& role : roles)
        if (testing::AssertionResult same = same_bits(expected.aux[role.field], actual.aux[role.field]); !same)
            return testing::AssertionFailure() << role.name << ": " << same.message();
    return testing::AssertionSuccess();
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

class UpdateRelax3dLowMemTest : public KernelTest {
protected:
    // fd_u over the region with `columns` thread columns along x; the fields of m take the result.
    void run_fd_u(medium& m, const region& r, const dim3& block, int columns)
    {
        auto rho = upload(m.rho), K = upload(m.K), dmap = upload(m.dmap);
        auto dcmap = upload(m.dcmap);
        auto kappa = upload(m.map[kappax]);
        auto a1 = upload(m.map[apmlx1]), b1 = upload(m.map[bpmlx1]);
        auto a2 = upload(m.map[apmlx2]), b2 = upload(m.map[bpmlx2]);
        auto p = upload(m.p), ux = upload(m.ux), uy = upload(m.uy), uz = upload(m.uz);
        auto x1 = upload(m.aux[aux_x1]), y1 = upload(m.aux[aux_y1]), z1 = upload(m.aux[aux_z1]);
        auto x2 = upload(m.aux[aux_x2]), y2 = upload(m.aux[aux_y2]), z2 = upload(m.aux[aux_z2]);
        ASSERT_EQ(launch_kernel(fd_u, grid_for(columns, block), block, stream, rho.get(), K.get(), dmap.get(),
                                dcmap.get(), kappa.get(), a1.get(), b1.get(), a2.get(), b2.get(), p.get(), ux.get(),
                                uy.get(), uz.get(), x1.get(), y1.get(), z1.get(), x2.get(), y2.get(), z2.get(), halo,
                                nx, nX, nY, nZ, m.dX, m.dT, m.ndmap, r.start, r.end, r.offset()),
                  cudaSuccess);
        synchronize();
        m.p = download(p, m.p.size());
        m.ux = download(ux, m.ux.size());
        m.uy = download(uy, m.uy.size());
        m.uz = download(uz, m.uz.size());
        m.aux[aux_x1] = download(x1, 2 * level);
        m.aux[aux_y1] = download(y1, 2 * level);
        m.aux[aux_z1] = download(z1, 2 * level);
        m.aux[aux_x2] = download(x2, 2 * level);
        m.aux[aux_y2] = download(y2, 2 * level);
        m.aux[aux_z2] = download(z2, 2 * level);
    }

    // fd_p over the region; the fields of m take the result.
    void run_fd_p(medium& m, const region& r, const dim3& block, int columns)
    {
        auto K = upload(m.K), beta = upload(m.beta), dmap = upload(m.dmap);
        auto dcmap = upload(m.dcmap);
        auto kappa = upload(m.map[kappau]);
        auto a1 = upload(m.map[apmlu1]), b1 = upload(m.map[bpmlu1]);
        auto a2 = upload(m.map[apmlu2]), b2 = upload(m.map[bpmlu2]);
        auto p = upload(m.p), ux = upload(m.ux), uy = upload(m.uy), uz = upload(m.uz);
        auto u1 = upload(m.aux[aux_u1]), v1 = upload(m.aux[aux_v1]), w1 = upload(m.aux[aux_w1]);
        auto u2 = upload(m.aux[aux_u2]), v2 = upload(m.aux[aux_v2]), w2 = upload(m.aux[aux_w2]);
        ASSERT_EQ(launch_kernel(fd_p, grid_for(columns, block), block, stream, K.get(), beta.get(), dmap.get(),
                                dcmap.get(), kappa.get(), a1.get(), b1.get(), a2.get(), b2.get(), p.get(), ux.get(),
                                uy.get(), uz.get(), u1.get(), v1.get(), w1.get(), u2.get(), v2.get(), w2.get(), halo,
                                nx, nX, nY, nZ, m.dX, m.dT, m.ndmap, r.start, r.end, r.offset()),
                  cudaSuccess);
        synchronize();
        m.p = download(p, m.p.size());
        m.ux = download(ux, m.ux.size());
        m.uy = download(uy, m.uy.size());
        m.uz = download(uz, m.uz.size());
        m.aux[aux_u1] = download(u1, 2 * level);
        m.aux[aux_v1] = download(v1, 2 * level);
        m.aux[aux_w1] = download(w1, 2 * level);
        m.aux[aux_u2] = download(u2, 2 * level);
        m.aux[aux_v2] = download(v2, 2 * level);
        m.aux[aux_w2] = download(w2, 2 * level);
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

class UpdateRelax3dLowMemShapeTest : public UpdateRelax3dLowMemTest,
                                     public testing::WithParamInterface<launch_shape> {};

// Every launch shape gives the bits of the host transcription at the active
// points, in every field the kernel writes, and leaves every other element
// of every field as it was.
TEST_P(UpdateRelax3dLowMemShapeTest, MatchesHostReferenceBitForBit)
{
    const dim3 block = GetParam().block;
    const int width = interior.end - interior.start;
    for (unsigned seed : {21u, 22u}) {
        const medium m = random_medium(seed);
        medium velocity_update = m;
        run_fd_u(velocity_update, interior, block, width);
        EXPECT_TRUE(same_fields(reference_fd_u(m, interior), velocity_update)) << "fd_u, seed " << seed;
        medium pressure_update = m;
        run_fd_p(pressure_update, interior, block, width);
        EXPECT_TRUE(same_fields(reference_fd_p(m, interior), pressure_update)) << "fd_p, seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(LaunchShapes, UpdateRelax3dLowMemShapeTest,
                         testing::Values(launch_shape{"blocks_8x8x8", dim3(8, 8, 8)},
                                         launch_shape{"blocks_1x1x1", dim3(1, 1, 1)},
                                         launch_shape{"blocks_7x3x5", dim3(7, 3, 5)}),
                         [](const testing::TestParamInfo<launch_shape>& info) { return info.param.name; });

// A halo-region launch is two blocks (16 columns) wide for an 8-plane region:
// only those planes change, and in them only rows halo .. nY - halo - 1 and
// columns halo .. nZ - halo - 1, auxiliary fields included.
TEST_F(UpdateRelax3dLowMemTest, HaloLaunchUpdatesOnlyItsPlanesAndActivePoints)
{
    const region halo_region = {domain_start + nx - 2 * halo, domain_start + nx - halo};
    const medium before = random_medium(23);
    medium velocity_update = before;
    run_fd_u(velocity_update, halo_region, dim3(8, 8, 8), 16);
    EXPECT_TRUE(same_fields(reference_fd_u(before, halo_region), velocity_update));
    medium pressure_update = before;
    run_fd_p(pressure_update, halo_region, dim3(8, 8, 8), 16);
    EXPECT_TRUE(same_fields(reference_fd_p(before, halo_region), pressure_update));

    const int x = halo_region.offset() + 5;
    struct margin {
        const char* what;
        int y, z;
        bool updated;
    };
    for (const margin& point : {margin{"row below the margin", halo - 1, 10, false},
                                margin{"first active row", halo, 10, true},
                                margin{"last active row", nY - halo - 1, 10, true},
                                margin{"row above the margin", nY - halo, 10, false},
                                margin{"column below the margin", 10, halo - 1, false},
                                margin{"first active column", 10, halo, true},
                                margin{"last active column", 10, nZ - halo - 1, true},
                                margin{"column above the margin", 10, nZ - halo, false}}) {
        const int n = level + at(x, point.y, point.z);
        EXPECT_EQ(float_bits(velocity_update.aux[aux_z2][n]) != float_bits(before.aux[aux_z2][n]), point.updated)
            << point.what;
        EXPECT_EQ(float_bits(velocity_update.uz[n]) != float_bits(before.uz[n]), point.updated) << point.what;
        EXPECT_EQ(float_bits(pressure_update.aux[aux_w2][n]) != float_bits(before.aux[aux_w2][n]), point.updated)
            << point.what;
        EXPECT_EQ(float_bits(pressure_update.p[n]) != float_bits(before.p[n]), point.updated) << point.what;
    }
    for (const int plane : {halo_region.offset() - 1, halo_region.offset() + halo}) {
        const int n = level + at(plane, 10, 10);
        EXPECT_EQ(float_bits(velocity_update.aux[aux_x1][n]), float_bits(before.aux[aux_x1][n])) << "plane " << plane;
        EXPECT_EQ(float_bits(pressure_update.aux[aux_u1][n]), float_bits(before.aux[aux_u1][n])) << "plane " << plane;
    }
}

// ---- The order of the auxiliary-field arguments ----

// The arguments come mechanism 1 of x, y, z, then mechanism 2, while the
// recurrences run derivative by derivative (x1, x2, y1, ...). With linear
// fields and small exact values every field's new value names the
// derivative and mechanism it was computed with: new = b * old + D * a.
// A unit medium with the single stencil weight C1 = 1 and no cross term
// gives the exact slopes Gx, Gy, Gz = 3, 5, 7 of p = 3x + 5y + 7z (forward)
// and Dx, Dy, Dz = 3, 5, 7 of ux = 3x, uy = 5y, uz = 7z (backward); p and
// the other inputs make s = 1 and f = 1 at the point.
struct argument_case {
    int field;
    float expected;
};

class UpdateRelax3dLowMemArgumentTest : public UpdateRelax3dLowMemTest {
protected:
    static constexpr int x0 = 12, y0 = 10, z0 = 11;

    medium linear_medium()
    {
        medium m;
        m.rho.assign(level, 1.0f);
        m.K.assign(level, 1.0f);
        m.beta.assign(level, 0.0f);
        m.dcmap.assign(level, 0);
        m.dmap.assign(18, 0.0f);
        m.dmap[dmap_entry(1, 0, 0, 1)] = 1.0f;
        m.p.assign(2 * level, 0.0f);
        for (std::vector<float>* u : {&m.ux, &m.uy, &m.uz})
            u->assign(2 * level, 0.0f);
        // Old values, a power of two of its own per field.
        for (int f = 0; f < auxiliary_field_count; ++f)
            m.aux[f].assign(2 * level, std::ldexp(1.0f, 4 + (f % 6)));
        const float values[coefficient_map_count] = {
            // kappax, kappau, apmlu1, bpmlu1, apmlx1, bpmlx1, apmlu2, bpmlu2, apmlx2, bpmlx2
            2.0f, 4.0f, 2.0f, 0.5f, 1.0f, 0.5f, 8.0f, 0.125f, 4.0f, 0.25f};
        for (int map = 0; map < coefficient_map_count; ++map)
            m.map[map].assign(level, values[map]);
        return m;
    }
};

TEST_F(UpdateRelax3dLowMemArgumentTest, GradientFieldsTakeTheirOwnDerivativeAndMechanism)
{
    medium m = linear_medium();
    const float slopes[3] = {3.0f, 5.0f, 7.0f};
    for (int x = 0; x < nx; ++x)
        for (int y = 0; y < nY; ++y)
            for (int z = 0; z < nZ; ++z)
                m.p[at(x, y, z)] = slopes[0] * static_cast<float>(x - x0) + slopes[1] * static_cast<float>(y - y0) +
                                   slopes[2] * static_cast<float>(z - z0);
    m.ux.assign(2 * level, 1000.0f);
    m.uy.assign(2 * level, 2000.0f);
    m.uz.assign(2 * level, 3000.0f);
    run_body(m, false);

    const int n = level + at(x0, y0, z0);
    // Old values 16, 32, 64, 128, 256, 512; mechanism 1 a = 1, b = 0.5;
    // mechanism 2 a = 4, b = 0.25.
    for (const argument_case& c : {argument_case{aux_x1, 0.5f * 16 + 3 * 1}, argument_case{aux_y1, 0.5f * 32 + 5 * 1},
                                   argument_case{aux_z1, 0.5f * 64 + 7 * 1}, argument_case{aux_x2, 0.25f * 128 + 3 * 4},
                                   argument_case{aux_y2, 0.25f * 256 + 5 * 4},
                                   argument_case{aux_z2, 0.25f * 512 + 7 * 4}})
        EXPECT_EQ(m.aux[c.field][n], c.expected) << roles[c.field].name;
    // u1 = u0 - ((G / kappax + first) + second), kappax = 2.
    EXPECT_EQ(m.ux[n], 1000.0f - ((1.5f + 11.0f) + 44.0f));
    EXPECT_EQ(m.uy[n], 2000.0f - ((2.5f + 21.0f) + 84.0f));
    EXPECT_EQ(m.uz[n], 3000.0f - ((3.5f + 39.0f) + 156.0f));
}

TEST_F(UpdateRelax3dLowMemArgumentTest, DivergenceFieldsTakeTheirOwnDerivativeAndMechanism)
{
    medium m = linear_medium();
    for (int x = 0; x < nx; ++x)
        for (int y = 0; y < nY; ++y)
            for (int z = 0; z < nZ; ++z) {
                m.ux[level + at(x, y, z)] = 3.0f * static_cast<float>(x - x0);
                m.uy[level + at(x, y, z)] = 5.0f * static_cast<float>(y - y0);
                m.uz[level + at(x, y, z)] = 7.0f * static_cast<float>(z - z0);
            }
    run_body(m, true);

    const int n = level + at(x0, y0, z0);
    // Old values 16, 32, 64, 128, 256, 512; mechanism 1 a = 2, b = 0.5;
    // mechanism 2 a = 8, b = 0.125. u is the x term, v the y term, w the z term.
    for (const argument_case& c : {argument_case{aux_u1, 0.5f * 16 + 3 * 2}, argument_case{aux_v1, 0.5f * 32 + 5 * 2},
                                   argument_case{aux_w1, 0.5f * 64 + 7 * 2}, argument_case{aux_u2, 0.125f * 128 + 3 * 8},
                                   argument_case{aux_v2, 0.125f * 256 + 5 * 8},
                                   argument_case{aux_w2, 0.125f * 512 + 7 * 8}})
        EXPECT_EQ(m.aux[c.field][n], c.expected) << roles[c.field].name;
    // p1 = 0 - S with S = (3 + 5 + 7) / kappau + the six new values, kappau = 4.
    EXPECT_EQ(m.p[n], -(3.75f + 14.0f + 40.0f + 26.0f + 72.0f + 46.0f + 120.0f));
}

// ---- Grouping of the 3D divergence sum, with values chosen to tell readings apart ----

const float two24 = 16777216.0f;  // 2^24 + 1 rounds back to 2^24

struct sum_case {
    const char* name;
    float computed;  // the sum as the kernels compute it
    float formula;   // the formula's reading, strictly left to right
    float misread;   // another reading
};

void PrintTo(const sum_case& c, std::ostream* os) { *os << c.name; }

std::vector<sum_case> sum_cases()
{
    return {
        // The three quotients, in axis order, come before the first field.
        {"quotients_left_to_right", divergence_sum_3d(1.0f, 1.0f, two24, 1.0f, -two24, 1.0f, 0, 0, 0, 0, 0, 0),
         (1.0f + two24) + -two24, 1.0f + (two24 + -two24)},
        {"third_quotient_before_fields", divergence_sum_3d(0.0f, 1.0f, 1.0f, 1.0f, two24, 1.0f, -two24, 0, 0, 0, 0, 0),
         ((0.0f + 1.0f) + two24) + -two24, (0.0f + 1.0f) + (two24 + -two24)},
        // Then u1, u2, v1, v2, w1, w2 in turn.
        {"fields_u_before_v", divergence_sum_3d(0, 1.0f, 0, 1.0f, 0, 1.0f, 1.0f, two24, -two24, 0, 0, 0),
         ((1.0f + two24) + -two24), (1.0f + -two24) + two24},
        {"fields_v_before_w", divergence_sum_3d(0, 1.0f, 0, 1.0f, 0, 1.0f, 0, 0, 0, 1.0f, two24, -two24),
         ((1.0f + two24) + -two24), (1.0f + -two24) + two24},
    };
}

class RelaxationSum3dTest : public testing::TestWithParam<sum_case> {};

TEST_P(RelaxationSum3dTest, AddsStrictlyLeftToRight)
{
    const sum_case& c = GetParam();
    ASSERT_NE(float_bits(c.formula), float_bits(c.misread)) << "the design does not tell the readings apart";
    EXPECT_EQ(float_bits(c.computed), float_bits(c.formula)) << c.computed << " vs " << c.formula;
}

INSTANTIATE_TEST_SUITE_P(Sums, RelaxationSum3dTest, testing::ValuesIn(sum_cases()),
                         [](const testing::TestParamInfo<sum_case>& info) { return info.param.name; });

// ---- Limits of the scheme ----

// With every kappa 1 and every apml, bpml and auxiliary field 0, the updates
// are those of the exponential-attenuation scheme with a_exp 1:
// u1 = u0 - G*s and p1 = P - ((K*dT)*((Dx + Dy) + Dz))*f; the auxiliary
// fields get zeros (of either sign), and zeros may differ in sign.
TEST_F(UpdateRelax3dLowMemTest, NeutralMapsGiveTheUnattenuatedUpdate)
{
    medium m = random_medium(24);
    for (int map = 0; map < coefficient_map_count; ++map)
        m.map[map].assign(level, map == kappax || map == kappau ? 1.0f : 0.0f);
    for (std::vector<float>& field : m.aux)
        field.assign(2 * level, 0.0f);
    medium velocity_update = m;
    run_body(velocity_update, false);
    medium pressure_update = m;
    run_body(pressure_update, true);
    for_each_active_point(interior, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        const float s = (m.dT / m.rho[n]) / std::fma(1.0f / m.K[n], m.p[n], 1.0f);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(velocity(velocity_update, axis)[level + n],
                      velocity(m, axis)[n] - reference_derivative(m, false, axis, x, y, z) * s)
                << "axis " << axis;
        const float q = (reference_derivative(m, true, 0, x, y, z) + reference_derivative(m, true, 1, x, y, z)) +
                        reference_derivative(m, true, 2, x, y, z);
        const float f = std::fma(m.p[n], (1.0f / m.K[n]) * (1.0f - (m.beta[n] + m.beta[n])), 1.0f);
        EXPECT_EQ(pressure_update.p[level + n], m.p[n] - ((m.K[n] * m.dT) * q) * f);
        for (const auxiliary_role& role : roles) {
            const medium& updated = role.divergence ? pressure_update : velocity_update;
            EXPECT_EQ(updated.aux[role.field][level + n], 0.0f) << role.name;
        }
    });
}

// apml 0 and bpml 1 keep every auxiliary field's old value; bpml 0 makes it
// apml times the derivative of the step, with no memory.
TEST_F(UpdateRelax3dLowMemTest, RecurrenceKeepsOrForgetsTheOldValue)
{
    medium keep = random_medium(25);
    medium forget = keep;
    for (int map : {apmlx1, apmlx2, apmlu1, apmlu2})
        keep.map[map].assign(level, 0.0f);
    for (int map : {bpmlx1, bpmlx2, bpmlu1, bpmlu2}) {
        keep.map[map].assign(level, 1.0f);
        forget.map[map].assign(level, 0.0f);
    }
    medium kept = keep;
    run_body(kept, false);
    run_body(kept, true);
    medium forgot = forget;
    run_body(forgot, false);
    run_body(forgot, true);
    for_each_active_point(interior, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        for (const auxiliary_role& role : roles) {
            EXPECT_EQ(float_bits(kept.aux[role.field][level + n]), float_bits(keep.aux[role.field][n])) << role.name;
            // fd_p reads the velocities fd_u wrote, as in a step.
            const medium& inputs_of_kernel = role.divergence ? forgot : forget;
            const float D = reference_derivative(inputs_of_kernel, role.divergence, role.axis, x, y, z);
            EXPECT_EQ(float_bits(forgot.aux[role.field][level + n]), float_bits(D * forget.map[role.apml][n]))
                << role.name;
        }
    });
}

}  // namespace
