// fd_u and fd_p of the 3D two-relaxation program with per-axis maps:
// bit-exact agreement with a host transcription of the update formulas for
// several launch shapes, the active points, the role of every argument, the
// shared-map form of the scheme, and the limits the scheme reduces to.
#include "kernel_launch.h"
#include "kernel_test_support.h"
#include "stencil_reference_3d.h"
#include "update_kernels.h"

#include <algorithm>
#include <cmath>
#include <functional>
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

// The six derivatives: the pressure gradient along x, y, z (fd_u) and the
// divergence terms u (x), v (y), w (z) (fd_p). Each has a kappa map, and per
// relaxation mechanism an apml map, a bpml map and an auxiliary field.
enum derivative { grad_x, grad_y, grad_z, div_u, div_v, div_w, derivative_count };
const char derivative_letters[] = "xyzuvw";
const char* const velocity_names[] = {"ux", "uy", "uz"};

struct medium {
    std::vector<float> rho, K, beta;
    std::vector<int> dcmap;
    int ndmap = 1;
    std::vector<float> dmap;
    std::vector<float> kappa[derivative_count];
    std::vector<float> apml[derivative_count][2], bpml[derivative_count][2];  // [derivative][mechanism]
    std::vector<float> p, u[3];                                              // u[axis]: ux, uy, uz
    std::vector<float> aux[derivative_count][2];                             // two levels each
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
// and gradient auxiliary fields of the same order, level-1 velocities whose
// differences give divergences of order 1e7 and divergence auxiliary fields
// of order 5e6. Every map has a range of its own; the dmap entries no kernel
// reads are NaN.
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
    for (int d = 0; d < derivative_count; ++d) {
        fill(m.kappa[d], level, 0.7f + 0.05f * d, 1.9f - 0.05f * d);
        for (int k = 0; k < 2; ++k) {
            fill(m.apml[d][k], level, -0.6f + 0.03f * (2 * d + k), 0.4f);
            fill(m.bpml[d][k], level, 0.2f + 0.03f * (2 * d + k), 1.0f);
            const float size = d < div_u ? 2.0e12f : 5.0e6f;
            fill(m.aux[d][k], 2 * level, -size, size);
        }
    }
    fill(m.p, 2 * level, -0.8e9f, 1.0e9f);
    for (std::vector<float>& u : m.u) {
        fill(u, 2 * level, -0.2f, 0.2f);
        for (int i = level; i < 2 * level; ++i)
            u[i] = uniform(-2.0e3f, 2.0e3f);
    }
    m.dX = 7.0e-4f;
    m.dT = 1.3e-7f;
    return m;
}

// Every kappa 1, every apml and bpml 0, auxiliary fields 0.
medium neutral_medium(unsigned seed)
{
    medium m = random_medium(seed);
    for (int d = 0; d < derivative_count; ++d) {
        m.kappa[d].assign(level, 1.0f);
        for (int k = 0; k < 2; ++k) {
            m.apml[d][k].assign(level, 0.0f);
            m.bpml[d][k].assign(level, 0.0f);
            m.aux[d][k].assign(2 * level, 0.0f);
        }
    }
    return m;
}

// Which derivative's maps serve derivative d: its own (per axis), or, in
// the shared-map form of the scheme, those of the first derivative of its
// kernel, x for the gradient and u for the divergence.
enum map_sharing { per_axis_maps, shared_maps };

int map_owner(int d, map_sharing sharing)
{
    return sharing == per_axis_maps ? d : d < div_u ? grad_x : div_u;
}

// ---- Host transcription of the formulas ----

stencil_inputs_3d inputs(const medium& m) { return {m.dmap, m.dcmap, m.ndmap, nY, nZ, m.dX}; }

template <class Update>
void for_each_active_point(const region& r, Update update)
{
    for (int x = r.offset(); x < r.offset() + (r.end - r.start); ++x)
        for (int y = halo; y < nY - halo; ++y)
            for (int z = halo; z < nZ - halo; ++z)
                update(x, y, z);
}

// The recurrence of mechanism k of derivative d at n, with the maps of
// derivative `maps`: b * old + (G * a), one fused multiply-add.
float recurrence(const medium& m, int d, int maps, int k, int n, float derivative)
{
    return std::fma(m.bpml[maps][k][n], m.aux[d][k][n], derivative * m.apml[maps][k][n]);
}

// The medium after fd_u on the region.
medium reference_fd_u(const medium& m, const region& r, map_sharing sharing = per_axis_maps)
{
    medium out = m;
    for_each_active_point(r, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        const float s = (m.dT / m.rho[n]) / std::fma(1.0f / m.K[n], m.p[n], 1.0f);
        for (int axis = 0; axis < 3; ++axis) {
            const int d = grad_x + axis, maps = map_owner(d, sharing);
            const float G = reference_derivative_3d(inputs(m), m.p, 0, false, axis, x, y, z);
            const float first = recurrence(m, d, maps, 0, n, G);
            const float second = recurrence(m, d, maps, 1, n, G);
            out.aux[d][0][level + n] = first;
            out.aux[d][1][level + n] = second;
            out.u[axis][level + n] = m.u[axis][n] - s * ((G / m.kappa[maps][n] + first) + second);
        }
    });
    return out;
}

// The medium after fd_p on the region.
medium reference_fd_p(const medium& m, const region& r, map_sharing sharing = per_axis_maps)
{
    medium out = m;
    for_each_active_point(r, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        float quotients[3], fresh[3][2];
        for (int axis = 0; axis < 3; ++axis) {
            const int d = div_u + axis, maps = map_owner(d, sharing);
            const float D = reference_derivative_3d(inputs(m), m.u[axis], level, true, axis, x, y, z);
            for (int k = 0; k < 2; ++k) {
                fresh[axis][k] = recurrence(m, d, maps, k, n, D);
                out.aux[d][k][level + n] = fresh[axis][k];
            }
            quotients[axis] = D / m.kappa[maps][n];
        }
        const float S = ((((((((quotients[0] + quotients[1]) + quotients[2]) + fresh[0][0]) + fresh[0][1]) +
                             fresh[1][0]) + fresh[1][1]) + fresh[2][0]) + fresh[2][1]);
        const float P = m.p[n];
        const float f = std::fma(P, (1.0f / m.K[n]) * (1.0f - (m.beta[n] + m.beta[n])), 1.0f);
        out.p[level + n] = P - ((m.K[n] * m.dT) * S) * f;
    });
    return out;
}

// The fields of a medium with their names: p, ux, uy, uz, aux_x1 ... aux_w2.
std::vector<std::pair<std::string, const std::vector<float>*>> named_fields(const medium& m)
{
    std::vector<std::pair<std::string, const std::vector<float>*>> fields = {{"p", &m.p}};
    for (int axis = 0; axis < 3; ++axis)
        fields.push_back({velocity_names[axis], &m.u[axis]});
    for (int d = 0; d < derivative_count; ++d)
        for (int k = 0; k < 2; ++k)
            fields.push_back({std::string("aux_") + derivative_letters[d] + std::to_string(k + 1), &m.aux[d][k]});
    return fields;
}

// Every field of two media, both levels, bit for bit.
testing::AssertionResult same_fields(const medium& expected, const medium& actual)
{
    const auto want = named_fields(expected), got = named_fields(actual);
    for (size_t f = 0; f < want.size(); ++f)
        if (testing::AssertionResult same = same_bits(*want[f].second, *got[f].second); !same)
            return testing::AssertionFailure() << want[f].first << ": " << same.message();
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

class UpdateRelax3dTest : public KernelTest {
protected:
    // fd_u (pressure false) or fd_p over the region with `columns` thread
    // columns along x; the fields of m take the result. Each argument is
    // passed at its place in the kernel's list: rho, K (fd_p: K, beta), dmap,
    // dcmap, the three kappa maps, the a/b pairs of mechanism 1 of the three
    // terms, then of mechanism 2, p, ux, uy, uz, the three auxiliary fields
    // of mechanism 1, then of mechanism 2, and the eleven scalars. With
    // shared maps every term's slots get the first term's device arrays.
    void run(medium& m, bool pressure, const region& r, const dim3& block, int columns,
             map_sharing sharing = per_axis_maps)
    {
        const int first = pressure ? div_u : grad_x;
        auto map1 = upload(pressure ? m.K : m.rho), map2 = upload(pressure ? m.beta : m.K);
        auto dmap = upload(m.dmap);
        auto dcmap = upload(m.dcmap);
        device_array<float> kappa[3], apml[3][2], bpml[3][2], aux[3][2], u[3];
        for (int axis = 0; axis < 3; ++axis) {
            kappa[axis] = upload(m.kappa[first + axis]);
            for (int k = 0; k < 2; ++k) {
                apml[axis][k] = upload(m.apml[first + axis][k]);
                bpml[axis][k] = upload(m.bpml[first + axis][k]);
                aux[axis][k] = upload(m.aux[first + axis][k]);
            }
            u[axis] = upload(m.u[axis]);
        }
        auto p = upload(m.p);
        auto slot = [&](int axis) { return map_owner(first + axis, sharing) - first; };
        auto kap = [&](int axis) { return kappa[slot(axis)].get(); };
        auto a = [&](int axis, int k) { return apml[slot(axis)][k].get(); };
        auto b = [&](int axis, int k) { return bpml[slot(axis)][k].get(); };
        auto x = [&](int axis, int k) { return aux[axis][k].get(); };
        ASSERT_EQ(launch_kernel(pressure ? fd_p : fd_u, grid_for(columns, block), block, stream, map1.get(),
                                map2.get(), dmap.get(), dcmap.get(), kap(0), kap(1), kap(2), a(0, 0), b(0, 0),
                                a(1, 0), b(1, 0), a(2, 0), b(2, 0), a(0, 1), b(0, 1), a(1, 1), b(1, 1), a(2, 1),
                                b(2, 1), p.get(), u[0].get(), u[1].get(), u[2].get(), x(0, 0), x(1, 0), x(2, 0),
                                x(0, 1), x(1, 1), x(2, 1), halo, nx, nX, nY, nZ, m.dX, m.dT, m.ndmap, r.start,
                                r.end, r.offset()),
                  cudaSuccess);
        synchronize();
        m.p = download(p, m.p.size());
        for (int axis = 0; axis < 3; ++axis) {
            m.u[axis] = download(u[axis], m.u[axis].size());
            for (int k = 0; k < 2; ++k)
                m.aux[first + axis][k] = download(aux[axis][k], 2 * level);
        }
    }

    void run_body(medium& m, bool pressure)
    {
        run(m, pressure, interior, dim3(8, 8, 8), interior.end - interior.start);
    }
};

class UpdateRelax3dShapeTest : public UpdateRelax3dTest, public testing::WithParamInterface<launch_shape> {};

// Every launch shape gives the bits of the host transcription at the active
// points, in the fields the kernel writes, and leaves every other element
// of every field as it was. The maps have ranges of their own, so a map
// passed for another shows.
TEST_P(UpdateRelax3dShapeTest, MatchesHostReferenceBitForBit)
{
    const dim3 block = GetParam().block;
    const int width = interior.end - interior.start;
    const medium m = random_medium(21);
    medium velocity = m;
    run(velocity, false, interior, block, width);
    EXPECT_TRUE(same_fields(reference_fd_u(m, interior), velocity)) << "fd_u";
    medium pressure = m;
    run(pressure, true, interior, block, width);
    EXPECT_TRUE(same_fields(reference_fd_p(m, interior), pressure)) << "fd_p";
}

INSTANTIATE_TEST_SUITE_P(LaunchShapes, UpdateRelax3dShapeTest,
                         testing::Values(launch_shape{"blocks_8x8x8", dim3(8, 8, 8)},
                                         launch_shape{"blocks_1x1x1", dim3(1, 1, 1)},
                                         launch_shape{"blocks_7x3x5", dim3(7, 3, 5)}),
                         [](const testing::TestParamInfo<launch_shape>& info) { return info.param.name; });

// A halo-region launch is two blocks (16 columns) wide for an 8-plane region:
// only those 8 planes change, and in them only rows and columns
// halo .. n - halo - 1, auxiliary fields included. An empty region changes
// nothing.
TEST_F(UpdateRelax3dTest, HaloLaunchUpdatesOnlyItsPlanesAndActivePoints)
{
    const region halo_region = {domain_start + nx - 2 * halo, domain_start + nx - halo};
    const medium before = random_medium(22);
    medium velocity = before;
    run(velocity, false, halo_region, dim3(8, 8, 8), 16);
    EXPECT_TRUE(same_fields(reference_fd_u(before, halo_region), velocity));
    medium pressure = before;
    run(pressure, true, halo_region, dim3(8, 8, 8), 16);
    EXPECT_TRUE(same_fields(reference_fd_p(before, halo_region), pressure));

    const int x = halo_region.offset() + 6;
    for (const auto& [index, updated] : std::vector<std::pair<int, bool>>{
             {halo - 1, false}, {halo, true}, {nY - halo - 1, true}, {nY - halo, false}})
        for (const int n : {level + at(x, index, 10), level + at(x, 10, index)}) {
            EXPECT_EQ(float_bits(velocity.aux[grad_z][1][n]) != float_bits(before.aux[grad_z][1][n]), updated)
                << "row/column " << index;
            EXPECT_EQ(float_bits(pressure.aux[div_v][0][n]) != float_bits(before.aux[div_v][0][n]), updated)
                << "row/column " << index;
        }
    for (const int plane : {halo_region.offset() - 1, halo_region.offset() + halo}) {
        const int n = level + at(plane, 10, 10);
        EXPECT_EQ(float_bits(velocity.aux[grad_x][0][n]), float_bits(before.aux[grad_x][0][n])) << "plane " << plane;
        EXPECT_EQ(float_bits(pressure.p[n]), float_bits(before.p[n])) << "plane " << plane;
    }

    const region empty = {halo_region.start, halo_region.start};
    for (const bool kernel_is_fd_p : {false, true}) {
        medium untouched = before;
        run(untouched, kernel_is_fd_p, empty, dim3(8, 8, 8), 16);
        EXPECT_TRUE(same_fields(before, untouched)) << (kernel_is_fd_p ? "fd_p" : "fd_u");
    }
}

// ---- The role of every argument ----

// One input of a kernel changed at one active point, and the fields whose
// level 1 must change there (and nowhere else), while every other field
// stays as it was.
struct role_case {
    std::string name;
    bool pressure;  // fd_p, else fd_u
    std::function<std::vector<float>&(medium&)> input;
    std::vector<std::string> changed;
};

void PrintTo(const role_case& c, std::ostream* os) { *os << c.name; }

std::vector<role_case> role_cases()
{
    std::vector<role_case> cases;
    cases.push_back({"fd_u_rho", false, [](medium& m) -> std::vector<float>& { return m.rho; }, {"ux", "uy", "uz"}});
    cases.push_back({"fd_u_K", false, [](medium& m) -> std::vector<float>& { return m.K; }, {"ux", "uy", "uz"}});
    cases.push_back({"fd_p_K", true, [](medium& m) -> std::vector<float>& { return m.K; }, {"p"}});
    cases.push_back({"fd_p_beta", true, [](medium& m) -> std::vector<float>& { return m.beta; }, {"p"}});
    for (int d = 0; d < derivative_count; ++d) {
        const bool pressure = d >= div_u;
        const std::string kernel = pressure ? "fd_p_" : "fd_u_";
        const std::string letter(1, derivative_letters[d]);
        const std::string updated = pressure ? "p" : velocity_names[d];
        cases.push_back({kernel + "kappa" + letter, pressure,
                         [d](medium& m) -> std::vector<float>& { return m.kappa[d]; }, {updated}});
        for (int k = 0; k < 2; ++k) {
            const std::string suffix = letter + std::to_string(k + 1);
            const std::vector<std::string> both = {updated, "aux_" + suffix};
            cases.push_back({kernel + "apml" + suffix, pressure,
                             [d, k](medium& m) -> std::vector<float>& { return m.apml[d][k]; }, both});
            cases.push_back({kernel + "bpml" + suffix, pressure,
                             [d, k](medium& m) -> std::vector<float>& { return m.bpml[d][k]; }, both});
            cases.push_back({kernel + "aux_" + suffix + "_level_0", pressure,
                             [d, k](medium& m) -> std::vector<float>& { return m.aux[d][k]; }, both});
        }
    }
    return cases;
}

class UpdateRelax3dRoleTest : public UpdateRelax3dTest, public testing::WithParamInterface<role_case> {};

// Each map, and level 0 of each auxiliary field, reaches exactly the results
// of its own derivative and mechanism: a map or field passed in another's
// place, or read at another point, shows as a change in the wrong field or
// at the wrong point.
TEST_P(UpdateRelax3dRoleTest, InputChangesOnlyItsOwnResultsAtItsPoint)
{
    const role_case& c = GetParam();
    const int n = at(14, 10, 11);
    const medium m = random_medium(23);
    medium base = m;
    run_body(base, c.pressure);
    medium changed = m;
    float& value = c.input(changed)[n];
    value = value * 1.25f + 0.125f;
    run_body(changed, c.pressure);

    const auto want = named_fields(base), got = named_fields(changed);
    for (size_t f = 0; f < want.size(); ++f) {
        std::vector<int> expected;
        if (got[f].second == &c.input(changed))
            expected.push_back(n);  // the changed input itself, at level 0
        if (std::find(c.changed.begin(), c.changed.end(), want[f].first) != c.changed.end())
            expected.push_back(level + n);
        std::vector<int> differing;
        for (int i = 0; i < 2 * level; ++i)
            if (float_bits((*want[f].second)[i]) != float_bits((*got[f].second)[i]))
                differing.push_back(i);
        EXPECT_EQ(differing, expected) << want[f].first;
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, UpdateRelax3dRoleTest, testing::ValuesIn(role_cases()),
                         [](const testing::TestParamInfo<role_case>& info) { return info.param.name; });

// ---- Shared maps and limits of the scheme ----

// With the x maps in every gradient slot and the u maps in every divergence
// slot (the same device arrays), the kernels compute the scheme with one set
// of maps per update: the y, z, v and w maps of the medium are not read.
TEST_F(UpdateRelax3dTest, OneMapPerUpdateGivesTheSharedMapScheme)
{
    const medium m = random_medium(24);
    const medium shared_velocity = reference_fd_u(m, interior, shared_maps);
    const medium shared_pressure = reference_fd_p(m, interior, shared_maps);
    ASSERT_FALSE(same_fields(reference_fd_u(m, interior), shared_velocity)) << "the maps do not tell the forms apart";
    ASSERT_FALSE(same_fields(reference_fd_p(m, interior), shared_pressure)) << "the maps do not tell the forms apart";
    const int width = interior.end - interior.start;
    medium velocity = m;
    run(velocity, false, interior, dim3(8, 8, 8), width, shared_maps);
    EXPECT_TRUE(same_fields(shared_velocity, velocity));
    medium pressure = m;
    run(pressure, true, interior, dim3(8, 8, 8), width, shared_maps);
    EXPECT_TRUE(same_fields(shared_pressure, pressure));
}

// With every kappa 1 and every apml, bpml and auxiliary field 0, the updates
// are those of the exponential-attenuation scheme without attenuation:
// u1 = u0 - G*s and p1 = P - ((K*dT)*((Dx + Dy) + Dz))*f; the auxiliary
// fields get zeros (of either sign, as may the results).
TEST_F(UpdateRelax3dTest, NeutralMapsGiveTheUnattenuatedUpdate)
{
    const medium m = neutral_medium(25);
    medium velocity = m;
    run_body(velocity, false);
    medium pressure = m;
    run_body(pressure, true);
    for_each_active_point(interior, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        const float s = (m.dT / m.rho[n]) / std::fma(1.0f / m.K[n], m.p[n], 1.0f);
        float divergence[3];
        for (int axis = 0; axis < 3; ++axis) {
            const float G = reference_derivative_3d(inputs(m), m.p, 0, false, axis, x, y, z);
            EXPECT_EQ(velocity.u[axis][level + n], m.u[axis][n] - G * s) << velocity_names[axis];
            divergence[axis] = reference_derivative_3d(inputs(m), m.u[axis], level, true, axis, x, y, z);
        }
        const float q = (m.K[n] * m.dT) * ((divergence[0] + divergence[1]) + divergence[2]);
        const float f = std::fma(m.p[n], (1.0f / m.K[n]) * (1.0f - (m.beta[n] + m.beta[n])), 1.0f);
        EXPECT_EQ(pressure.p[level + n], m.p[n] - q * f);
        for (int d = 0; d < derivative_count; ++d)
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ((d < div_u ? velocity : pressure).aux[d][k][level + n], 0.0f);
    });
}

// apml 0 and bpml 1 keep every auxiliary field's old value; bpml 0 makes it
// apml times the derivative of the step, with no memory.
TEST_F(UpdateRelax3dTest, RecurrenceKeepsOrForgetsTheOldValue)
{
    medium keep = random_medium(26);
    medium forget = keep;
    for (int d = 0; d < derivative_count; ++d)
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
    run_body(forgot, true);
    for_each_active_point(interior, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        for (int d = 0; d < derivative_count; ++d) {
            const int axis = d % 3;
            const bool backward = d >= div_u;
            // fd_p ran after fd_u: the backward derivatives read the level-1
            // velocities that fd_u wrote.
            const float derivative = reference_derivative_3d(inputs(forgot), backward ? forgot.u[axis] : forget.p,
                                                             backward ? level : 0, backward, axis, x, y, z);
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(float_bits(kept.aux[d][k][level + n]), float_bits(keep.aux[d][k][n]));
                EXPECT_EQ(float_bits(forgot.aux[d][k][level + n]), float_bits(derivative * forget.apml[d][k][n]));
            }
        }
    });
}

}  // namespace
