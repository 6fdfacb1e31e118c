// fd_u and fd_p of the 3D two-relaxation programs: bit-exact agreement with a
// host transcription of the update formulas for several launch shapes, the
// active points, the role and order of every argument, the grouping of the
// divergence sum, and the limits the scheme reduces to. Built twice: against
// the kernels with a map per axis, and (SHARED_MAPS 1) against the low-memory
// ones, whose x maps serve every gradient component and u maps every
// divergence term; their transcription is the per-axis one with the y and z
// maps equal to the x maps and the v and w maps to the u maps.
#include "kernel_launch.h"
#include "kernel_test_support.h"
#include "relaxation_terms.h"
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
constexpr int nY = 20;            // nY != nZ, so that a y step taken for a z step shows
constexpr int nZ = 22;
constexpr int domain_start = 40;  // global plane of local plane 0
constexpr int level = nx * nY * nZ;
constexpr int nX = 200;           // not read by the kernels

// The six derivatives: the pressure gradient along x, y, z (fd_u) and the
// divergence terms u (x), v (y), w (z) (fd_p). Each has a kappa map, and per
// relaxation mechanism an apml map, a bpml map and an auxiliary field.
enum derivative { grad_x, grad_y, grad_z, div_u, div_v, div_w, derivative_count };
const char derivative_letters[] = "xyzuvw";
const char* const velocity_names[] = {"ux", "uy", "uz"};

int first_of_kernel(int d) { return d < div_u ? grad_x : div_u; }

// The derivative whose maps serve d under test: d itself, or with shared maps
// the first derivative of d's kernel.
int map_owner(int d) { return SHARED_MAPS ? first_of_kernel(d) : d; }

// The level-1 value d enters besides its own auxiliary fields.
std::string result_of(int d) { return d < div_u ? velocity_names[d] : "p"; }

std::string aux_name(int d, int k) { return std::string("aux_") + derivative_letters[d] + std::to_string(k + 1); }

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

// The medium of the shared-map scheme: the x maps in every gradient slot, the
// u maps in every divergence slot.
medium share_maps(medium m)
{
    for (int d = 0; d < derivative_count; ++d) {
        const int first = first_of_kernel(d);
        m.kappa[d] = m.kappa[first];
        for (int k = 0; k < 2; ++k) {
            m.apml[d][k] = m.apml[first][k];
            m.bpml[d][k] = m.bpml[first][k];
        }
    }
    return m;
}

// The medium as the kernels under test can take it.
medium for_kernels(const medium& m) { return SHARED_MAPS ? share_maps(m) : m; }

// Values of the size a real run meets, so that groupings and fusions round
// differently at many points: pressures of order K, gradients of order 1e12
// with auxiliary fields of the same order, level-1 velocities whose
// differences give divergence terms of order 1e6 to 1e7. Every map and every
// auxiliary field has a range of its own, so one passed for another shows;
// the dmap entries no kernel reads are NaN. The maps are drawn per axis,
// each axis its own (the shared-map check needs them apart), and then fitted
// to the kernels under test.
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
            const float shift = 0.1f * static_cast<float>(3 * k + d % 3);
            fill(m.aux[d][k], 2 * level, size * (shift - 1.0f), size * (shift + 0.5f));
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
    return for_kernels(m);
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

// The recurrence of mechanism k of derivative d at n: b * old + (G * a),
// the product rounded first, then one fused multiply-add.
float recurrence(const medium& m, int d, int k, int n, float derivative)
{
    return std::fma(m.bpml[d][k][n], m.aux[d][k][n], derivative * m.apml[d][k][n]);
}

// The medium after fd_u on the region.
medium reference_fd_u(const medium& m, const region& r)
{
    medium out = m;
    for_each_active_point(r, [&](int x, int y, int z) {
        const int n = at(x, y, z);
        const float s = (m.dT / m.rho[n]) / std::fma(1.0f / m.K[n], m.p[n], 1.0f);
        for (int axis = 0; axis < 3; ++axis) {
            const int d = grad_x + axis;
            const float G = reference_derivative_3d(inputs(m), m.p, 0, false, axis, x, y, z);
            const float first = recurrence(m, d, 0, n, G);
            const float second = recurrence(m, d, 1, n, G);
            out.aux[d][0][level + n] = first;
            out.aux[d][1][level + n] = second;
            out.u[axis][level + n] = m.u[axis][n] - s * ((G / m.kappa[d][n] + first) + second);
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
        float quotients[3], fresh[3][2];
        for (int axis = 0; axis < 3; ++axis) {
            const int d = div_u + axis;
            const float D = reference_derivative_3d(inputs(m), m.u[axis], level, true, axis, x, y, z);
            for (int k = 0; k < 2; ++k) {
                fresh[axis][k] = recurrence(m, d, k, n, D);
                out.aux[d][k][level + n] = fresh[axis][k];
            }
            quotients[axis] = D / m.kappa[d][n];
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
            fields.push_back({aux_name(d, k), &m.aux[d][k]});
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

// The names of the fields whose element i differs between two media.
std::vector<std::string> differing_fields(const medium& before, const medium& after, int i)
{
    std::vector<std::string> names;
    const auto was = named_fields(before), now = named_fields(after);
    for (size_t f = 0; f < was.size(); ++f)
        if (float_bits((*was[f].second)[i]) != float_bits((*now[f].second)[i]))
            names.push_back(was[f].first);
    return names;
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
    // dcmap, the maps, p, ux, uy, uz, the three auxiliary fields of
    // mechanism 1, then of mechanism 2, and the eleven scalars. The per-axis
    // kernels take the three kappa maps, then the a/b pairs of mechanism 1
    // of the three terms, then of mechanism 2; with one_map_set every term's
    // slots get the first term's device arrays. The low-memory kernels take
    // the first term's kappa and a/b pairs only.
    void run(medium& m, bool pressure, const region& r, const dim3& block, int columns, bool one_map_set = false)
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
        auto slot = [&](int axis) { return one_map_set ? 0 : axis; };
        auto kap = [&](int axis) { return kappa[slot(axis)].get(); };
        auto a = [&](int axis, int k) { return apml[slot(axis)][k].get(); };
        auto b = [&](int axis, int k) { return bpml[slot(axis)][k].get(); };
        auto x = [&](int axis, int k) { return aux[axis][k].get(); };
#if SHARED_MAPS
        const cudaError_t launched =
            launch_kernel(pressure ? fd_p : fd_u, grid_for(columns, block), block, stream, map1.get(), map2.get(),
                          dmap.get(), dcmap.get(), kap(0), a(0, 0), b(0, 0), a(0, 1), b(0, 1), p.get(), u[0].get(),
                          u[1].get(), u[2].get(), x(0, 0), x(1, 0), x(2, 0), x(0, 1), x(1, 1), x(2, 1), halo, nx, nX,
                          nY, nZ, m.dX, m.dT, m.ndmap, r.start, r.end, r.offset());
#else
        const cudaError_t launched =
            launch_kernel(pressure ? fd_p : fd_u, grid_for(columns, block), block, stream, map1.get(), map2.get(),
                          dmap.get(), dcmap.get(), kap(0), kap(1), kap(2), a(0, 0), b(0, 0), a(1, 0), b(1, 0), a(2, 0),
                          b(2, 0), a(0, 1), b(0, 1), a(1, 1), b(1, 1), a(2, 1), b(2, 1), p.get(), u[0].get(),
                          u[1].get(), u[2].get(), x(0, 0), x(1, 0), x(2, 0), x(0, 1), x(1, 1), x(2, 1), halo, nx, nX,
                          nY, nZ, m.dX, m.dT, m.ndmap, r.start, r.end, r.offset());
#endif
        ASSERT_EQ(launched, cudaSuccess);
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
// points, in every field the kernel writes, and leaves every other element
// of every field as it was.
TEST_P(UpdateRelax3dShapeTest, MatchesHostReferenceBitForBit)
{
    const dim3 block = GetParam().block;
    const int width = interior.end - interior.start;
    for (unsigned seed : {21u, 22u}) {
        const medium m = random_medium(seed);
        medium velocity = m;
        run(velocity, false, interior, block, width);
        EXPECT_TRUE(same_fields(reference_fd_u(m, interior), velocity)) << "fd_u, seed " << seed;
        medium pressure = m;
        run(pressure, true, interior, block, width);
        EXPECT_TRUE(same_fields(reference_fd_p(m, interior), pressure)) << "fd_p, seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(LaunchShapes, UpdateRelax3dShapeTest,
                         testing::Values(launch_shape{"blocks_8x8x8", dim3(8, 8, 8)},
                                         launch_shape{"blocks_1x1x1", dim3(1, 1, 1)},
                                         launch_shape{"blocks_7x3x5", dim3(7, 3, 5)}),
                         [](const testing::TestParamInfo<launch_shape>& info) { return info.param.name; });

// A halo-region launch is two blocks (16 columns) wide for an 8-plane region:
// only those planes change, and in them only rows halo .. nY - halo - 1 and
// columns halo .. nZ - halo - 1, in every field the kernel writes. An empty
// region changes nothing.
TEST_F(UpdateRelax3dTest, HaloLaunchUpdatesOnlyItsPlanesAndActivePoints)
{
    const region halo_region = {domain_start + nx - 2 * halo, domain_start + nx - halo};
    const medium before = random_medium(23);
    medium velocity = before;
    run(velocity, false, halo_region, dim3(8, 8, 8), 16);
    EXPECT_TRUE(same_fields(reference_fd_u(before, halo_region), velocity));
    medium pressure = before;
    run(pressure, true, halo_region, dim3(8, 8, 8), 16);
    EXPECT_TRUE(same_fields(reference_fd_p(before, halo_region), pressure));

    std::vector<std::string> written[2] = {{"ux", "uy", "uz"}, {"p"}};  // fd_u, fd_p
    for (int d = 0; d < derivative_count; ++d)
        for (int k = 0; k < 2; ++k)
            written[d >= div_u].push_back(aux_name(d, k));
    for (auto& names : written)
        std::sort(names.begin(), names.end());
    auto differing = [&](const medium& after, int n) {
        std::vector<std::string> names = differing_fields(before, after, level + n);
        std::sort(names.begin(), names.end());
        return names;
    };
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
        const int n = at(x, point.y, point.z);
        EXPECT_EQ(differing(velocity, n), point.updated ? written[0] : std::vector<std::string>{}) << point.what;
        EXPECT_EQ(differing(pressure, n), point.updated ? written[1] : std::vector<std::string>{}) << point.what;
    }
    for (const int plane : {halo_region.offset() - 1, halo_region.offset() + halo}) {
        EXPECT_TRUE(differing(velocity, at(plane, 10, 10)).empty()) << "plane " << plane;
        EXPECT_TRUE(differing(pressure, at(plane, 10, 10)).empty()) << "plane " << plane;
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

// Level 0 of an auxiliary field reaches its own results only. A per-axis map
// reaches those of its own derivative; a shared map those of every
// derivative it serves.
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
        for (int k = 0; k < 2; ++k)
            cases.push_back({kernel + aux_name(d, k) + "_level_0", pressure,
                             [d, k](medium& m) -> std::vector<float>& { return m.aux[d][k]; },
                             {result_of(d), aux_name(d, k)}});
        if (map_owner(d) != d)
            continue;
        std::vector<std::string> results, fields[2];
        for (int e = 0; e < derivative_count; ++e)
            if (map_owner(e) == d) {
                if (std::find(results.begin(), results.end(), result_of(e)) == results.end())
                    results.push_back(result_of(e));
                for (int k = 0; k < 2; ++k)
                    fields[k].push_back(aux_name(e, k));
            }
        const std::string letter(1, derivative_letters[d]);
        cases.push_back({kernel + "kappa" + letter, pressure,
                         [d](medium& m) -> std::vector<float>& { return m.kappa[d]; }, results});
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> both = results;
            both.insert(both.end(), fields[k].begin(), fields[k].end());
            const std::string suffix = letter + std::to_string(k + 1);
            cases.push_back({kernel + "apml" + suffix, pressure,
                             [d, k](medium& m) -> std::vector<float>& { return m.apml[d][k]; }, both});
            cases.push_back({kernel + "bpml" + suffix, pressure,
                             [d, k](medium& m) -> std::vector<float>& { return m.bpml[d][k]; }, both});
        }
    }
    return cases;
}

class UpdateRelax3dRoleTest : public UpdateRelax3dTest, public testing::WithParamInterface<role_case> {};

// Each map, and level 0 of each auxiliary field, reaches exactly the results
// it serves: a map or field passed in another's place, or read at another
// point, shows as a change in the wrong field or at the wrong point.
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

// The auxiliary fields come mechanism 1 of the three terms, then mechanism
// 2, while the recurrences run derivative by derivative (x1, x2, y1, ...).
// With linear fields and small exact values every new value names the
// derivative, mechanism and maps it was computed with, and no rounding
// blurs them: a unit medium with the single stencil weight C1 = 1 and no
// cross term gives the exact slopes 3, 5, 7 of p = 3x + 5y + 7z (forward)
// and of ux = 3x, uy = 5y, uz = 7z (backward); s = 1 and f = 1 at the point.
TEST_F(UpdateRelax3dTest, EveryAuxiliaryFieldTakesItsOwnDerivativeMechanismAndMaps)
{
    const int x0 = 12, y0 = 10, z0 = 11, n = at(x0, y0, z0);
    const float slopes[3] = {3.0f, 5.0f, 7.0f};
    medium m;
    m.rho.assign(level, 1.0f);
    m.K.assign(level, 1.0f);
    m.beta.assign(level, 0.0f);
    m.dcmap.assign(level, 0);
    m.dmap.assign(18, 0.0f);
    m.dmap[dmap_entry(1, 0, 0, 1)] = 1.0f;
    m.p.assign(2 * level, 0.0f);
    for (int axis = 0; axis < 3; ++axis)
        m.u[axis].assign(2 * level, 1000.0f * static_cast<float>(axis + 1));
    for (int x = 0; x < nx; ++x)
        for (int y = 0; y < nY; ++y)
            for (int z = 0; z < nZ; ++z) {
                const float steps[3] = {static_cast<float>(x - x0), static_cast<float>(y - y0),
                                        static_cast<float>(z - z0)};
                m.p[at(x, y, z)] = slopes[0] * steps[0] + slopes[1] * steps[1] + slopes[2] * steps[2];
                for (int axis = 0; axis < 3; ++axis)
                    m.u[axis][level + at(x, y, z)] = slopes[axis] * steps[axis];
            }
    // Powers of two and small dyadic values of their own per derivative and
    // mechanism; old values 16 .. 512 per kernel.
    for (int d = 0; d < derivative_count; ++d) {
        const int axis = d % 3, divergence = d >= div_u;
        m.kappa[d].assign(level, std::ldexp(1.0f, 1 + axis + divergence));
        for (int k = 0; k < 2; ++k) {
            m.apml[d][k].assign(level, std::ldexp(1.0f + 0.25f * axis, 2 * k + divergence));
            m.bpml[d][k].assign(level, std::ldexp(1.0f + 0.125f * axis, -1 - k * (1 + divergence)));
            m.aux[d][k].assign(2 * level, std::ldexp(1.0f, 4 + axis + 3 * k));
        }
    }
    m = for_kernels(m);
    medium velocity = m;
    run_body(velocity, false);
    medium pressure = m;
    run_body(pressure, true);

    float S = 0.0f;  // exact, in any order
    for (int d = 0; d < derivative_count; ++d) {
        const int axis = d % 3;
        float fresh[2];
        for (int k = 0; k < 2; ++k) {
            fresh[k] = m.bpml[d][k][n] * m.aux[d][k][n] + slopes[axis] * m.apml[d][k][n];
            EXPECT_EQ((d < div_u ? velocity : pressure).aux[d][k][level + n], fresh[k]) << aux_name(d, k);
        }
        const float quotient = slopes[axis] / m.kappa[d][n];
        if (d < div_u)
            EXPECT_EQ(velocity.u[axis][level + n], m.u[axis][n] - ((quotient + fresh[0]) + fresh[1])) << result_of(d);
        else
            S += quotient + fresh[0] + fresh[1];
    }
    EXPECT_EQ(pressure.p[level + n], -S);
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

// ---- Shared maps and limits of the scheme ----

#if !SHARED_MAPS
// With the x maps in every gradient slot and the u maps in every divergence
// slot (the same device arrays), the per-axis kernels compute the shared-map
// scheme: the y, z, v and w maps of the medium are not read.
TEST_F(UpdateRelax3dTest, OneMapPerUpdateGivesTheSharedMapScheme)
{
    const medium m = random_medium(24);
    const medium shared_velocity = reference_fd_u(share_maps(m), interior);
    const medium shared_pressure = reference_fd_p(share_maps(m), interior);
    ASSERT_FALSE(same_fields(reference_fd_u(m, interior), shared_velocity)) << "the maps do not tell the forms apart";
    ASSERT_FALSE(same_fields(reference_fd_p(m, interior), shared_pressure)) << "the maps do not tell the forms apart";
    const int width = interior.end - interior.start;
    medium velocity = m;
    run(velocity, false, interior, dim3(8, 8, 8), width, true);
    EXPECT_TRUE(same_fields(shared_velocity, velocity));
    medium pressure = m;
    run(pressure, true, interior, dim3(8, 8, 8), width, true);
    EXPECT_TRUE(same_fields(shared_pressure, pressure));
}
#endif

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
                EXPECT_EQ((d < div_u ? velocity : pressure).aux[d][k][level + n], 0.0f) << aux_name(d, k);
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
                EXPECT_EQ(float_bits(kept.aux[d][k][level + n]), float_bits(keep.aux[d][k][n])) << aux_name(d, k);
                EXPECT_EQ(float_bits(forgot.aux[d][k][level + n]), float_bits(derivative * forget.apml[d][k][n]))
                    << aux_name(d, k);
            }
        }
    });
}

}  // namespace
