// Source and zero-point injection: region bounds, bit-exact samples, the
// order of source and zero point, empty tables, block-size independence.
#include "kernel_launch.h"
#include "kernel_test_support.h"
#include "source_injection_2d.h"
#include "source_injection_3d.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using inject_source_2d_kernel = void (*)(float*, int*, float*, int, int, int, int, int, int, int, int, int);
using inject_source_3d_kernel = void (*)(float*, int*, float*, int, int, int, int, int, int, int, int, int, int);
using inject_zero_2d_kernel = void (*)(float*, int*, int, int, int, int, int, int);
using inject_zero_3d_kernel = void (*)(float*, int*, int, int, int, int, int, int, int);
const inject_source_2d_kernel inject_source_2d = inject_source;
const inject_source_3d_kernel inject_source_3d = inject_source;
const inject_zero_2d_kernel inject_zero_2d = inject_source_zero;
const inject_zero_3d_kernel inject_zero_3d = inject_source_zero;

// A GPU domain of global planes [40, 52) holding the region [43, 47).
constexpr int domain_start = 40;
constexpr int domain_nx = 12;
constexpr int region_start = 43;
constexpr int region_end = 47;
constexpr int nY = 5;
constexpr int halo = 8;
constexpr float untouched = -7.25f;

struct point {
    int x, y, z;
};

struct shape {
    int dims;  // 2: rows (x, y), nZ is 1; 3: rows (x, y, z)
    int block;
};

void PrintTo(const shape& s, std::ostream* os) { *os << s.dims << "d, block " << s.block; }

int nz_of(int dims) { return dims == 3 ? 4 : 1; }

// Two time levels, as the drivers allocate p.
size_t field_size(int dims) { return static_cast<size_t>(2 * domain_nx * nY * nz_of(dims)); }

size_t element_of(const point& q, int dims)
{
    const int z = dims == 3 ? q.z : 0;
    return static_cast<size_t>(((q.x - domain_start) * nY + q.y) * nz_of(dims) + z);
}

std::vector<int> table_of(const std::vector<point>& points, int dims)
{
    std::vector<int> table;
    for (const point& q : points) {
        table.push_back(q.x);
        table.push_back(q.y);
        if (dims == 3)
            table.push_back(q.z);
    }
    return table;
}

class InjectionTest : public KernelTest {
protected:
    // Launches inject_source for the region on `p`, with sample t of each row.
    void launch_source(int dims, int block, float* p, int* icc, float* icmat, int ncoords, int t, int nTic)
    {
        const dim3 grid(blocks_for(ncoords, block));
        if (dims == 2)
            launch_kernel(inject_source_2d, grid, dim3(block), stream, p, icc, icmat, ncoords, t, nY, nTic,
                          region_start, region_end, domain_start, domain_nx, halo);
        else
            launch_kernel(inject_source_3d, grid, dim3(block), stream, p, icc, icmat, ncoords, t, nY, nz_of(dims),
                          nTic, region_start, region_end, domain_start, domain_nx, halo);
    }

    void launch_zero(int dims, int block, float* p, int* icczero, int ncoordszero)
    {
        const dim3 grid(blocks_for(ncoordszero, block));
        if (dims == 2)
            launch_kernel(inject_zero_2d, grid, dim3(block), stream, p, icczero, ncoordszero, nY, region_start,
                          region_end, domain_start, domain_nx);
        else
            launch_kernel(inject_zero_3d, grid, dim3(block), stream, p, icczero, ncoordszero, nY, nz_of(dims),
                          region_start, region_end, domain_start, domain_nx);
    }

    // p after inject_source of the points' signals (nTic samples each) at step t.
    std::vector<float> inject(int dims, int block, const std::vector<point>& points,
                              const std::vector<float>& signals, int t, int nTic)
    {
        auto p = upload(std::vector<float>(field_size(dims), untouched));
        auto icc = upload(table_of(points, dims));
        auto icmat = upload(signals);
        launch_source(dims, block, p.get(), icc.get(), icmat.get(), static_cast<int>(points.size()), t, nTic);
        synchronize();
        return download(p, field_size(dims));
    }
};

class InjectionShapeTest : public InjectionTest, public testing::WithParamInterface<shape> {};

// Rows at region_start - 1, region_start, region_end - 1 and region_end: only
// the two inside are written, with the sample of step t (or +0.0 as zero
// points), at their own (y, z).
TEST_P(InjectionShapeTest, WritesExactlyTheRowsOfTheRegion)
{
    const int dims = GetParam().dims;
    const int nTic = 3;
    const int t = 1;
    const std::vector<point> points = {
        {region_start - 1, 1, 1}, {region_start, 2, 3}, {region_end - 1, 4, 0}, {region_end, 0, 2},
        {domain_start, 3, 1},     {region_start, 0, 0}, {region_end - 1, 1, 2},
    };
    std::vector<float> signals;
    for (size_t i = 0; i < points.size(); ++i)
        for (int s = 0; s < nTic; ++s)
            signals.push_back(100.0f * static_cast<float>(i + 1) + static_cast<float>(s));

    const std::vector<float> p = inject(dims, GetParam().block, points, signals, t, nTic);

    std::vector<float> expected(field_size(dims), untouched);
    std::vector<float> expected_zero(field_size(dims), untouched);
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].x >= region_start && points[i].x < region_end) {
            expected[element_of(points[i], dims)] = signals[i * nTic + t];
            expected_zero[element_of(points[i], dims)] = 0.0f;
        }
    EXPECT_TRUE(same_bits(expected, p)) << "inject_source";

    // The same rows as zero points.
    auto zero_field = upload(std::vector<float>(field_size(dims), untouched));
    auto icczero = upload(table_of(points, dims));
    launch_zero(dims, GetParam().block, zero_field.get(), icczero.get(), static_cast<int>(points.size()));
    synchronize();
    EXPECT_TRUE(same_bits(expected_zero, download(zero_field, field_size(dims)))) << "inject_source_zero";
}

INSTANTIATE_TEST_SUITE_P(LaunchShapes, InjectionShapeTest,
                         testing::Values(shape{2, 16}, shape{2, 1}, shape{2, 7}, shape{3, 256}, shape{3, 1},
                                         shape{3, 7}),
                         [](const testing::TestParamInfo<shape>& info) {
                             return std::to_string(info.param.dims) + "d_block" + std::to_string(info.param.block);
                         });

// The sample replaces the pressure bit for bit, including -0, infinities, a
// NaN with a payload and a subnormal, at the last step t = nTic - 1.
TEST_F(InjectionTest, CopiesSpecialSamplesBitForBit)
{
    const std::vector<float> specials = {-0.0f, std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(), float_from_bits(0x7fc12345u),
                                         float_from_bits(0xff800001u), std::numeric_limits<float>::denorm_min()};
    const int nTic = 2;
    for (int dims : {2, 3}) {
        std::vector<point> points;
        std::vector<float> signals;
        for (size_t i = 0; i < specials.size(); ++i) {
            points.push_back({region_start + static_cast<int>(i % 4), static_cast<int>(i % nY), static_cast<int>(i % 3)});
            signals.push_back(1.0f);
            signals.push_back(specials[i]);
        }
        const std::vector<float> p = inject(dims, 16, points, signals, nTic - 1, nTic);
        for (size_t i = 0; i < specials.size(); ++i)
            EXPECT_EQ(float_bits(p[element_of(points[i], dims)]), float_bits(specials[i]))
                << dims << "D, sample " << i;
    }
}

// A point listed as source and as zero point holds +0.0 after inject_source
// and then inject_source_zero on one stream; zero points outside the region
// stay as they were.
TEST_F(InjectionTest, ZeroPointAfterSourceOnOneStreamHoldsPositiveZero)
{
    for (int dims : {2, 3}) {
        for (int block : {1, 16, 256}) {
            const std::vector<point> sources = {{region_start + 1, 2, 1}, {region_start + 2, 3, 2}};
            const std::vector<point> zeros = {{region_end, 1, 1}, {region_start + 1, 2, 1}};
            auto p = upload(std::vector<float>(field_size(dims), untouched));
            auto icc = upload(table_of(sources, dims));
            auto icmat = upload(std::vector<float>{5.5f, -3.25f});
            auto icczero = upload(table_of(zeros, dims));
            launch_source(dims, block, p.get(), icc.get(), icmat.get(), 2, 0, 1);
            launch_zero(dims, block, p.get(), icczero.get(), 2);
            synchronize();

            std::vector<float> expected(field_size(dims), untouched);
            expected[element_of(sources[1], dims)] = -3.25f;
            expected[element_of(sources[0], dims)] = 0.0f;
            EXPECT_TRUE(same_bits(expected, download(p, field_size(dims)))) << dims << "D, block " << block;
        }
    }
}

// With no rows, a launch (one block, as a launch needs) leaves p untouched.
TEST_F(InjectionTest, EmptyTablesLeaveTheFieldUntouched)
{
    for (int dims : {2, 3}) {
        const std::vector<point> rows = {{region_start, 1, 1}};
        auto p = upload(std::vector<float>(field_size(dims), untouched));
        auto table = upload(table_of(rows, dims));
        auto icmat = upload(std::vector<float>{9.0f});
        launch_source(dims, 16, p.get(), table.get(), icmat.get(), 0, 0, 1);
        launch_zero(dims, 16, p.get(), table.get(), 0);
        synchronize();
        EXPECT_TRUE(same_bits(std::vector<float>(field_size(dims), untouched), download(p, field_size(dims))))
            << dims << "D";
    }
}

}  // namespace
