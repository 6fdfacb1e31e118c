// fd_u and fd_p of the 2D two-relaxation programs: bit-exact agreement with a
// host transcription of the update formulas for every launch shape, the
// active points, the grouping and fusion of the relaxation terms, and the
// limits the scheme reduces to. Built twice: against the kernels with a map
// per axis, and (SHARED_MAPS 1) against the low-memory ones, whose x maps
// serve both gradient components and u maps both divergence terms; their
// transcription is the per-axis one with the y maps equal to the x maps and
// the w maps to the u maps.
#include "kernel_launch.h"
#include "kernel_test_support.h"
#include "relaxation_terms.h"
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

// The four derivatives: the pressure gradient along x and y (fd_u) and the
// divergence terms u (x) and w (y) (fd_p); each has a kappa map, and per
// relaxation mechanism an apml map, a bpml map and an auxiliary field.
enum derivative { grad_x, grad_y, div_u, div_w };

struct medium {
    std::vector<float> rho, K, beta;
    std::vector<int> dcmap;
    int ndmap = 1;
    std::vector<float> dmap;
    std::vector<float> kappa[4];
    std::vector<float> apml[4][2], bpml[4][2];  // [derivative][mechanism]
    std::vector<float> p, ux, uy;
    std::vector<float> aux[4][2];               // two levels each
    float dX = 1.0f, dT = 1.0f;
};

// One region of the domain, in global planes.
struct region {
    int start, end;
    int offset() const { return start - domain_start; }
};

const region interior = {domain_start + halo, domain_start + nx - halo};

int at(int x, int j) { return x * nY + j; }

int dmap_entry(int a, int b, int m, int ndmap) { return (2 * a + b) * ndmap + m; }

// Values of the size a real run meets, so that groupings and fusions round
// differently at many points: pressures of order K, gradients of order
// 1e12 and auxiliary fields of the same order, velocities whose
// differences give a divergence of order 1e7. Every map has a range of its
// own; the dmap entries no kernel reads are NaN.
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
    for (int d = 0; d < 4; ++d) {
        fill(m.kappa[d], level, 0.7f + 0.1f * d, 1.9f - 0.1f * d);
        for (int k = 0; k < 2; ++k) {
            fill(m.apml[d][k], level, -0.6f + 0.05f * (2 * d + k), 0.4f);
            fill(m.bpml[d][k], level, 0.2f + 0.05f * (2 * d + k), 1.0f);
            const float size = d < 2 ? 2.0e12f : 5.0e6f;
            fill(m.aux[d][k], 2 * level, -size, size);
        }
    }
    fill(m.p, 2 * level, -0.8e9f, 1.0e9f);
    for (std::vector<float>* u : {&m.ux, &m.uy}) {
        fill(*u, 2 * level, -0.2f, 0.2f);
        for (int i = level; i < 2 * level; ++i)
            (*u)[i] = uniform(-2.0e3f, 2.0e3f);
    }
    m.dX = 7.0e-4f;
    m.dT = 1.3e-7f;
#if SHARED_MAPS
    m.kappa[grad_y] = m.kappa[grad_x];
    m.kappa[div_w] = m.kappa[div_u];
    for (int k = 0; k < 2; ++k) {
        m.apml[grad_y][k] = m.apml[grad_x][k];
        m.bpml[grad_y][k] = m.bpml[grad_x][k];
        m.apml[div_w][k] = m.apml[div_u][k];
        m.bpml[div_w][k] = m.bpml[div_u][k];
    }
#endif
    return m;
}

// Every kappa 1, every apml and bpml 0, auxiliary fields 0.
medium neutral_medium(unsigned seed)
{
    medium m = random_medium(seed);
    for (int d = 0; d < 4; ++d) {
        m.kappa[d].assign(level, 1.0f);
        for (int k = 0; k < 2; ++k) {
            m.apml[d][k].assign(level, 0.0f);
            m.bpml[d][k].assign(level, 0.0f);
            m.aux[d][k].assign(2 * level, 0.0f);
        }
    }
    return m;
}

// ---- Host transcription of the formulas ----

stencil_inputs_2d inputs(const medium& m) { return {m.dmap, m.dcmap, m.ndmap, nY, m.dX}; }

template <class Update>
void for_each_active_point(const region& r, Update update)
{
    for (int x = r.offset(); x < r.offset() + (r.end - r.start); ++x)
        for (int j = halo; j < nY - halo; ++j)
            update(x, j);
}

// The recurrence of one mechanism at n.
float recurrence(const medium& m, int d, int k, int n, float derivative)
{
    return std::fma(m.bpml[d][k][n], m.aux[d][k][n], derivative * m.apml[d][k][n]);
}

// The medium after fd_u on the region.
medium reference_fd_u(const medium& m, const region& r)
{
    medium out = m;
    for_each_active_point(r, [&](int x, int j) {
        const int n = at(x, j);
        const float s = (m.dT / m.rho[n]) / std::fma(1.0f / m.K[n], m.p[n], 1.0f);
        for (int d : {grad_x, grad_y}) {
            const float G = reference_forward_2d(inputs(m), m.p, 0, x, j, d);
            const float first = recurrence(m, d, 0, n, G);
            const float second = recurrence(m, d, 1, n, G);
            out.aux[d][0][level + n] = first;
            out.aux[d][1][level + n] = second;
            std::vector<float>& u = d == grad_x ? out.ux : out.uy;
            u[level + n] = u[n] - s * ((G / m.kappa[d][n] + first) + second);
        }
    });
    return out;
}

// The medium after fd_p on the region.
medium reference_fd_p(const medium& m, const region& r)
{
    medium out = m;
    for_each_active_point(r, [&](int x, int j) {
        const int n = at(x, j);
        const float Dx = reference_backward_2d(inputs(m), m.ux, level, x, j, 0);
        const float Dy = reference_backward_2d(inputs(m), m.uy, level, x, j, 1);
        const float u1 = recurrence(m, div_u, 0, n, Dx), u2 = recurrence(m, div_u, 1, n, Dx);
        const float w1 = recurrence(m, div_w, 0, n, Dy), w2 = recurrence(m, div_w, 1, n, Dy);
        out.aux[div_u][0][level + n] = u1;
        out.aux[div_u][1][level + n] = u2;
        out.aux[div_w][0][level + n] = w1;
        out.aux[div_w][1][level + n] = w2;
        const float S = ((((Dx / m.kappa[div_u][n] + Dy / m.kappa[div_w][n]) + u1) + u2) + w1) + w2;
        const float P = m.p[n];
        const float f = std::fma(P, (1.0f / m.K[n]) * (1.0f - (m.beta[n] + m.beta[n])), 1.0f);
        out.p[level + n] = P - ((m.K[n] * m.dT) * S) * f;
    });
    return out;
}

// Every field of two media, bit for bit.
testing::AssertionResult same_fields(const medium& expected, const medium& actual)
{
    const char* names[4][2] = {{"aux_x1", "aux_x2"}, {"aux_y1", "aux_y2"}, {"aux_u1", "aux_u2"}, {"aux_w1", "aux_w2"}};
    for (auto [name, a, b] : {std::tuple{"p", &expected.p, &actual.p}, std::tuple{"ux", &expected.ux, &actual.ux},
                              std::tuple{"uy", &expected.uy, &actual.uy}})
        if (testing::AssertionResult same = same_bits(*a, *b); !same)
            return testing::AssertionFailure() << name << ": " << same.message();
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < 2; ++k)
            if (testing::AssertionResult same = same_bits(expected.aux[d][k], actual.aux[d][k]); !same)
                return testing::AssertionFailure() << names[d][k] << ": " << same.message();
    return testing::AssertionSuccess();
}

// ---- Kernel runs ----

dim3 grid_for(int columns, const dim3& block)
{
    return dim3(blocks_for(columns, static_cast<int>(block.x)), blocks_for(nY, static_cast<int>(block.y)));
}

class UpdateRelax2dTest : public KernelTest {
protected:
    // fd_u over the region with `columns` thread columns; the fields of m take the result.
    void run_fd_u(medium& m, const region& r, const dim3& block, int columns)
    {
        auto rho = upload(m.rho), K = upload(m.K), dmap = upload(m.dmap);
        auto dcmap = upload(m.dcmap);
        auto kx = upload(m.kappa[grad_x]), ky = upload(m.kappa[grad_y]);
        auto ax1 = upload(m.apml[grad_x][0]), bx1 = upload(m.bpml[grad_x][0]);
        auto ay1 = upload(m.apml[grad_y][0]), by1 = upload(m.bpml[grad_y][0]);
        auto ax2 = upload(m.apml[grad_x][1]), bx2 = upload(m.bpml[grad_x][1]);
        auto ay2 = upload(m.apml[grad_y][1]), by2 = upload(m.bpml[grad_y][1]);
        auto p = upload(m.p), ux = upload(m.ux), uy = upload(m.uy);
        auto x1 = upload(m.aux[grad_x][0]), y1 = upload(m.aux[grad_y][0]);
        auto x2 = upload(m.aux[grad_x][1]), y2 = upload(m.aux[grad_y][1]);
#if SHARED_MAPS
        ASSERT_EQ(launch_kernel(fd_u, grid_for(columns, block), block, stream, rho.get(), K.get(), dmap.get(),
                                dcmap.get(), kx.get(), ax1.get(), bx1.get(), ax2.get(), bx2.get(), p.get(), ux.get(),
                                uy.get(), x1.get(), y1.get(), x2.get(), y2.get(), halo, nx, nX, nY, m.dX, m.dT,
                                m.ndmap, r.start, r.end, r.offset()),
                  cudaSuccess);
#else
        ASSERT_EQ(launch_kernel(fd_u, grid_for(columns, block), block, stream, rho.get(), K.get(), dmap.get(),
                                dcmap.get(), kx.get(), ky.get(), ax1.get(), bx1.get(), ay1.get(), by1.get(), ax2.get(),
                                bx2.get(), ay2.get(), by2.get(), p.get(), ux.get(), uy.get(), x1.get(), y1.get(),
                                x2.get(), y2.get(), halo, nx, nX, nY, m.dX, m.dT, m.ndmap, r.start, r.end, r.offset()),
                  cudaSuccess);
#endif
        synchronize();
        m.p = download(p, m.p.size());
        m.ux = download(ux, m.ux.size());
        m.uy = download(uy, m.uy.size());
        m.aux[grad_x][0] = download(x1, 2 * level);
        m.aux[grad_y][0] = download(y1, 2 * level);
        m.aux[grad_x][1] = download(x2, 2 * level);
        m.aux[grad_y][1] = download(y2, 2 * level);
    }

    // fd_p over the region; the fields of m take the result.
    void run_fd_p(medium& m, const region& r, const dim3& block, int columns)
    {
        auto K = upload(m.K), beta = upload(m.beta), dmap = upload(m.dmap);
        auto dcmap = upload(m.dcmap);
        auto ku = upload(m.kappa[div_u]), kw = upload(m.kappa[div_w]);
        auto au1 = upload(m.apml[div_u][0]), bu1 = upload(m.bpml[div_u][0]);
        auto aw1 = upload(m.apml[div_w][0]), bw1 = upload(m.bpml[div_w][0]);
        auto au2 = upload(m.apml[div_u][1]), bu2 = upload(m.bpml[div_u][1]);
        auto aw2 = upload(m.apml[div_w][1]), bw2 = upload(m.bpml[div_w][1]);
        auto p = upload(m.p), ux = upload(m.ux), uy = upload(m.uy);
        auto u1 = upload(m.aux[div_u][0]), w1 = upload(m.aux[div_w][0]);
        auto u2 = upload(m.aux[div_u][1]), w2 = upload(m.aux[div_w][1]);
#if SHARED_MAPS
        ASSERT_EQ(launch_kernel(fd_p, grid_for(columns, block), block, stream, K.get(), beta.get(), dmap.get(),
                                dcmap.get(), ku.get(), au1.get(), bu1.get(), au2.get(), bu2.get(), p.get(), ux.get(),
                                uy.get(), u1.get(), w1.get(), u2.get(), w2.get(), halo, nx, nX, nY, m.dX, m.dT,
                                m.ndmap, r.start, r.end, r.offset()),
                  cudaSuccess);
#else
        ASSERT_EQ(launch_kernel(fd_p, grid_for(columns, block), block, stream, K.get(), beta.get(), dmap.get(),
                                dcmap.get(), ku.get(), kw.get(), au1.get(), bu1.get(), aw1.get(), bw1.get(), au2.get(),
                                bu2.get(), aw2.get(), bw2.get(), p.get(), ux.get(), uy.get(), u1.get(), w1.get(),
                                u2.get(), w2.get(), halo, nx, nX, nY, m.dX, m.dT, m.ndmap, r.start, r.end, r.offset()),
                  cudaSuccess);
#endif
        synchronize();
        m.p = download(p, m.p.size());
        m.ux = download(ux, m.ux.size());
        m.uy = download(uy, m.uy.size());
        m.aux[div_u][0] = download(u1, 2 * level);
        m.aux[div_w][0] = download(w1, 2 * level);
        m.aux[div_u][1] = download(u2, 2 * level);
        m.aux[div_w][1] = download(w2, 2 * level);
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

struct launch_shape {
    const char* name;
    dim3 block;
};

class UpdateRelax2dShapeTest : public UpdateRelax2dTest, public testing::WithParamInterface<launch_shape> {};

// Every launch shape gives the bits of the host transcription at the active
// points, in the fields the kernel writes, and leaves every other element
// of every field as it was. The maps have ranges of their own, so a map
// passed for another shows.
TEST_P(UpdateRelax2dShapeTest, MatchesHostReferenceBitForBit)
{
    const dim3 block = GetParam().block;
    const int width = interior.end - interior.start;
    for (unsigned seed : {1u, 2u}) {
        const medium m = random_medium(seed);
        medium velocity = m;
        run_fd_u(velocity, interior, block, width);
        EXPECT_TRUE(same_fields(reference_fd_u(m, interior), velocity)) << "fd_u, seed " << seed;
        medium pressure = m;
        run_fd_p(pressure, interior, block, width);
        EXPECT_TRUE(same_fields(reference_fd_p(m, interior), pressure)) << "fd_p, seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(LaunchShapes, UpdateRelax2dShapeTest,
                         testing::Values(launch_shape{"blocks_16x16", dim3(16, 16)},
                                         launch_shape{"blocks_1x1", dim3(1, 1)},
                                         launch_shape{"blocks_7x3", dim3(7, 3)}),
                         [](const testing::TestParamInfo<launch_shape>& info) { return info.param.name; });

// A halo-region launch of 16 columns for an 8-plane region changes only those
// planes, and in them only rows halo .. nY - halo - 1, auxiliary fields included.
TEST_F(UpdateRelax2dTest, HaloLaunchUpdatesOnlyItsPlanesAndActiveRows)
{
    const region halo_region = {domain_start + nx - 2 * halo, domain_start + nx - halo};
    const medium before = random_medium(3);
    medium velocity = before;
    run_fd_u(velocity, halo_region, dim3(16, 16), 16);
    EXPECT_TRUE(same_fields(reference_fd_u(before, halo_region), velocity));
    medium pressure = before;
    run_fd_p(pressure, halo_region, dim3(16, 16), 16);
    EXPECT_TRUE(same_fields(reference_fd_p(before, halo_region), pressure));

    const int x = halo_region.offset() + 3;
    for (const auto& [row, updated] : std::vector<std::pair<int, bool>>{
             {halo - 1, false}, {halo, true}, {nY - halo - 1, true}, {nY - halo, false}}) {
        const int n = level + at(x, row);
        EXPECT_EQ(float_bits(velocity.aux[grad_y][1][n]) != float_bits(before.aux[grad_y][1][n]), updated) << row;
        EXPECT_EQ(float_bits(pressure.aux[div_w][1][n]) != float_bits(before.aux[div_w][1][n]), updated) << row;
    }
}

// ---- Grouping and fusion of the relaxation terms, with values chosen to tell readings apart ----

const float two24 = 16777216.0f;                      // 2^24 + 1 rounds back to 2^24
const float one_plus = 1.0f + std::ldexp(1.0f, -12);  // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24
const float one_plus_twice = 1.0f + std::ldexp(1.0f, -11);

struct term_case {
    const char* name;
    float computed;  // the term as the kernels compute it
    float formula;   // the formula's reading, evaluated here (the build contracts nothing)
    float misread;   // another reading
};

void PrintTo(const term_case& c, std::ostream* os) { *os << c.name; }

std::vector<term_case> term_cases()
{
    return {
        // b*old exact inside the fma, G*a rounded first: (1+2^-12)^2 - (1+2^-11) = 2^-24.
        {"recurrence_fuses_b_times_old", relaxation_step(-1.0f, one_plus_twice, one_plus, one_plus),
         std::fma(one_plus, one_plus, -1.0f * one_plus_twice), one_plus * one_plus + -1.0f * one_plus_twice},
        // G*a rounded before the fma: rounding (1+2^-12)^2 loses 2^-24.
        {"recurrence_rounds_g_times_a", relaxation_step(one_plus, one_plus, -1.0f, one_plus_twice),
         std::fma(-1.0f, one_plus_twice, one_plus * one_plus), std::fma(one_plus, one_plus, -1.0f * one_plus_twice)},
        // ((G/kappa + aux1) + aux2): 1 + 2^24 rounds to 2^24 before the second field.
        {"velocity_adds_left_to_right", relaxed_velocity(0.0f, 1.0f, 1.0f, 1.0f, two24, -two24),
         0.0f - 1.0f * ((1.0f / 1.0f + two24) + -two24), 0.0f - 1.0f * (1.0f / 1.0f + (two24 + -two24))},
        // The two quotients are added before the first auxiliary value.
        {"divergence_quotients_first", divergence_sum_2d(1.0f, 1.0f, two24, 1.0f, -two24, 0.0f, 0.0f, 0.0f),
         ((((1.0f + two24) + -two24) + 0.0f) + 0.0f) + 0.0f, 1.0f + ((two24 + -two24) + 0.0f)},
        // Then u1, u2, w1, w2 in turn.
        {"divergence_fields_in_order", divergence_sum_2d(0.0f, 1.0f, 0.0f, 1.0f, 1.0f, two24, -two24, 0.0f),
         ((((0.0f + 0.0f) + 1.0f) + two24) + -two24) + 0.0f, (((0.0f + 1.0f) + -two24) + two24) + 0.0f},
        // (K*dT)*S before the factor; these three round differently in the other grouping.
        {"pressure_groups_k_dt_first", relaxed_pressure(0.0f, 1.49f, 1.89f, 1.93f, 1.0f),
         0.0f - ((1.49f * 1.89f) * 1.93f) * 1.0f, 0.0f - (1.49f * (1.89f * 1.93f)) * 1.0f},
    };
}

class RelaxationTermTest : public testing::TestWithParam<term_case> {};

TEST_P(RelaxationTermTest, FollowsTheGroupingOfTheFormula)
{
    const term_case& c = GetParam();
    ASSERT_NE(float_bits(c.formula), float_bits(c.misread)) << "the design does not tell the readings apart";
    EXPECT_EQ(float_bits(c.computed), float_bits(c.formula)) << c.computed << " vs " << c.formula;
}

INSTANTIATE_TEST_SUITE_P(Terms, RelaxationTermTest, testing::ValuesIn(term_cases()),
                         [](const testing::TestParamInfo<term_case>& info) { return info.param.name; });

// ---- Limits of the scheme ----

// With every kappa 1 and every apml, bpml and auxiliary field 0, the updates
// are those of the exponential-attenuation scheme without attenuation:
// u1 = u0 - G*s and p1 = P - ((K*dT)*(Dx + Dy))*f; the auxiliary fields get
// zeros (of either sign).
TEST_F(UpdateRelax2dTest, NeutralMapsGiveTheUnattenuatedUpdate)
{
    const medium m = neutral_medium(4);
    medium velocity = m;
    run_body(velocity, false);
    medium pressure = m;
    run_body(pressure, true);
    for_each_active_point(interior, [&](int x, int j) {
        const int n = at(x, j);
        const float s = (m.dT / m.rho[n]) / std::fma(1.0f / m.K[n], m.p[n], 1.0f);
        EXPECT_EQ(velocity.ux[level + n], m.ux[n] - reference_forward_2d(inputs(m), m.p, 0, x, j, 0) * s);
        EXPECT_EQ(velocity.uy[level + n], m.uy[n] - reference_forward_2d(inputs(m), m.p, 0, x, j, 1) * s);
        const float q = (m.K[n] * m.dT) * (reference_backward_2d(inputs(m), m.ux, level, x, j, 0) +
                                           reference_backward_2d(inputs(m), m.uy, level, x, j, 1));
        const float f = std::fma(m.p[n], (1.0f / m.K[n]) * (1.0f - (m.beta[n] + m.beta[n])), 1.0f);
        EXPECT_EQ(pressure.p[level + n], m.p[n] - q * f);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(velocity.aux[grad_x][k][level + n], 0.0f);
            EXPECT_EQ(pressure.aux[div_w][k][level + n], 0.0f);
        }
    });
}

// apml 0 and bpml 1 keep an auxiliary field's old value; bpml 0 makes it
// apml times the derivative of the step, with no memory.
TEST_F(UpdateRelax2dTest, RecurrenceKeepsOrForgetsTheOldValue)
{
    medium keep = random_medium(5);
    medium forget = keep;
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < 2; ++k) {
            keep.apml[d][k].assign(level, 0.0f);
            keep.bpml[d][k].assign(level, 1.0f);
            forget.bpml[d][k].assign(level, 0.0f);
        }
    medium kept = keep;
    run_body(kept, false);
    run_body(kept, true);
    medium forgot = forget;
    run_body(forgot, false);
    for_each_active_point(interior, [&](int x, int j) {
        const int n = at(x, j);
        for (int d = 0; d < 4; ++d)
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(float_bits(kept.aux[d][k][level + n]), float_bits(keep.aux[d][k][n]));
        const float gy = reference_forward_2d(inputs(forget), forget.p, 0, x, j, 1);
        EXPECT_EQ(float_bits(forgot.aux[grad_y][1][level + n]), float_bits(gy * forget.apml[grad_y][1][n]));
    });
}

}  // namespace
