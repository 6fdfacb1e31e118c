// Output gather: the record test (x range, local x, y and z margins), the
// level-1 element read, records that fail at t = 0 giving 0.0 for good, and
// block-size independence.
#include "kernel_launch.h"
#include "kernel_test_support.h"
#include "output_gather.h"
#include "output_gather_2d.h"
#include "output_gather_3d.h"

#include <ostream>
#include <vector>

namespace {

using gather_2d_kernel = void (*)(int*, float*, float*, int*, int, int, int, int, int, int, int);
using gather_3d_kernel = void (*)(int*, float*, float*, int*, int, int, int, int, int, int, int, int);
const gather_2d_kernel gather_2d = compute_genout_frame_multi;
const gather_3d_kernel gather_3d = compute_genout_frame_multi;

constexpr int domain_nx = 12;
constexpr int nY = 20;
constexpr int nZ = 18;
constexpr int halo = 8;

// The output range of a GPU and the offset of its first plane in its domain.
struct gpu_range {
    const char* name;
    int output_start, output_end, output_offset;
    int first_own_plane;  // local plane of global plane output_start
};

// GPU 0 owns global planes [0, 10) of its domain [0, 12); a middle GPU with
// domain [40, 52) outputs [48, 52) - a narrow range is enough - from plane 8 on.
const gpu_range first_gpu = {"first_gpu", 0, 10, 0, 0};
const gpu_range middle_gpu = {"middle_gpu", 48, 52, halo, 8};

struct record {
    int x_global, y, z;
    int x_local_shift;  // added to x_global - output_start to build a record that fails the local test
    bool passes;
};

// The records of one GPU with their verdicts; y and z margins, the x range and
// the local x bound.
std::vector<record> records_of(const gpu_range& g, int dims)
{
    const int x = g.output_start + 1;
    std::vector<record> r = {
        {x, halo - 1, 9, 0, false},       {x, halo, 9, 0, true},       {x, nY - halo - 1, 9, 0, true},
        {x, nY - halo, 9, 0, false},      {x, -1, 9, 0, false},        {x, -1000000, 9, 0, false},
        {g.output_start, 10, 9, 0, true}, {g.output_end - 1, 9, 8, 0, true}, {g.output_end, 9, 9, 0, false},
        {g.output_start - 1, 9, 9, 0, false},
        // x_local such that lx = -1 and lx = domain_nx, with x_global in range
        {x, 9, 9, -(x - g.output_start) - g.output_offset - 1, false},
        {x, 9, 9, domain_nx - (x - g.output_start) - g.output_offset, false},
    };
    if (dims == 3) {
        const std::vector<record> z_margins = {{x, 9, halo - 1, 0, false}, {x, 9, halo, 0, true},
                                               {x, 9, nZ - halo - 1, 0, true}, {x, 9, nZ - halo, 0, false},
                                               {x, 9, -1, 0, false}};
        r.insert(r.end(), z_margins.begin(), z_margins.end());
    }
    return r;
}

int nz_of(int dims) { return dims == 3 ? nZ : 1; }

std::vector<int> out_coords_of(const std::vector<record>& records, const gpu_range& g, int dims)
{
    std::vector<int> coords;
    for (const record& r : records) {
        coords.push_back(r.x_global - g.output_start + r.x_local_shift);
        coords.push_back(r.y);
        if (dims == 3)
            coords.push_back(r.z);
        coords.push_back(r.x_global);
    }
    return coords;
}

// Level 1 element of a record's point: local plane x_global - output_start + output_offset.
int level1_element(const record& r, const gpu_range& g, int dims)
{
    const int lx = r.x_global - g.output_start + g.output_offset;
    const int z = dims == 3 ? r.z : 0;
    return ((lx + domain_nx) * nY + r.y) * nz_of(dims) + z;
}

// A field whose every element differs from every other, the levels included.
std::vector<float> distinct_field(int dims, float base)
{
    std::vector<float> p(static_cast<size_t>(2 * domain_nx * nY * nz_of(dims)));
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = base + static_cast<float>(i);
    return p;
}

struct gather_case {
    int dims;
    gpu_range gpu;
    int block;
};

void PrintTo(const gather_case& c, std::ostream* os)
{
    *os << c.dims << "d " << c.gpu.name << ", block " << c.block;
}

class GatherTest : public KernelParamTest<gather_case> {
protected:
    void launch_gather(int* out_index, float* out_values, float* p, int* out_coords, int count)
    {
        const gather_case& c = GetParam();
        const dim3 grid(blocks_for(count, c.block));
        if (c.dims == 2)
            launch_kernel(gather_2d, grid, dim3(c.block), stream, out_index, out_values, p, out_coords, count,
                          domain_nx, nY, c.gpu.output_start, c.gpu.output_end, halo, c.gpu.output_offset);
        else
            launch_kernel(gather_3d, grid, dim3(c.block), stream, out_index, out_values, p, out_coords, count,
                          domain_nx, nY, nZ, c.gpu.output_start, c.gpu.output_end, halo, c.gpu.output_offset);
    }
};

// At t = 0 a passing record reads its point of level 1 and stores its index;
// a failing one gives 0.0. When the field changes, extract_pressure_values
// follows it for the passing records and keeps 0.0 for the failing ones.
TEST_P(GatherTest, FirstStepTestsRecordsAndLaterStepsReuseTheVerdicts)
{
    const gather_case& c = GetParam();
    const std::vector<record> records = records_of(c.gpu, c.dims);
    const int count = static_cast<int>(records.size());
    std::vector<float> field = distinct_field(c.dims, 1000.0f);
    // p sits between guards of nonzero values, so a read just outside it cannot pass for 0.0.
    const size_t guard = 64;
    std::vector<float> guarded(field.size() + 2 * guard, 77.0f);
    std::copy(field.begin(), field.end(), guarded.begin() + guard);
    auto p_buffer = upload(guarded);
    float* const p = p_buffer.get() + guard;
    auto coords = upload(out_coords_of(records, c.gpu, c.dims));
    auto out_index = upload(std::vector<int>(records.size(), 12345));
    auto out_values = upload(std::vector<float>(records.size(), -1.0f));

    launch_gather(out_index.get(), out_values.get(), p, coords.get(), count);
    synchronize();
    const std::vector<int> index = download(out_index, records.size());
    std::vector<float> expected(records.size(), 0.0f);
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].passes) {
            const int k = level1_element(records[i], c.gpu, c.dims);
            expected[i] = field[k];
            EXPECT_EQ(index[i], k) << "record " << i;
        } else {
            EXPECT_LT(index[i], 0) << "record " << i;
        }
    }
    EXPECT_TRUE(same_bits(expected, download(out_values, records.size())));
    // Record 6 lies at global plane output_start, row 10, column 9.
    const int first_own = ((c.gpu.first_own_plane + domain_nx) * nY + 10) * nz_of(c.dims) + (c.dims == 3 ? 9 : 0);
    EXPECT_EQ(index[6], first_own);

    // A later output step: every value of the field has changed.
    field = distinct_field(c.dims, -5000.0f);
    std::copy(field.begin(), field.end(), guarded.begin() + guard);
    overwrite(p_buffer, guarded);
    const dim3 grid(blocks_for(count, c.block));
    launch_kernel(extract_pressure_values, grid, dim3(c.block), stream, out_index.get(), out_values.get(), p, count);
    synchronize();
    for (size_t i = 0; i < records.size(); ++i)
        expected[i] = records[i].passes ? field[level1_element(records[i], c.gpu, c.dims)] : 0.0f;
    EXPECT_TRUE(same_bits(expected, download(out_values, records.size())));
}

INSTANTIATE_TEST_SUITE_P(Shapes, GatherTest,
                         testing::Values(gather_case{2, first_gpu, 16}, gather_case{2, middle_gpu, 16},
                                         gather_case{2, middle_gpu, 1}, gather_case{2, first_gpu, 7},
                                         gather_case{3, first_gpu, 16}, gather_case{3, middle_gpu, 16},
                                         gather_case{3, middle_gpu, 1}, gather_case{3, first_gpu, 7}),
                         [](const testing::TestParamInfo<gather_case>& info) {
                             return std::to_string(info.param.dims) + "d_" + info.param.gpu.name + "_block" +
                                    std::to_string(info.param.block);
                         });

// With nY <= 2 halo no record passes, whatever its x.
TEST_F(KernelTest, GatherGivesZeroEverywhereWhenTheMarginsMeet)
{
    const int small_nY = 2 * halo;
    std::vector<int> coords;
    for (int y = 0; y < small_nY; ++y) {
        coords.push_back(1);
        coords.push_back(y);
        coords.push_back(1);
    }
    auto p = upload(std::vector<float>(static_cast<size_t>(2 * domain_nx * small_nY), 3.0f));
    auto out_coords = upload(coords);
    auto out_index = upload(std::vector<int>(small_nY, 0));
    auto out_values = upload(std::vector<float>(small_nY, -1.0f));
    launch_kernel(gather_2d, dim3(1), dim3(16), stream, out_index.get(), out_values.get(), p.get(), out_coords.get(),
                  small_nY, domain_nx, small_nY, 0, 10, halo, 0);
    launch_kernel(extract_pressure_values, dim3(1), dim3(16), stream, out_index.get(), out_values.get(), p.get(),
                  small_nY);
    synchronize();
    EXPECT_TRUE(same_bits(std::vector<float>(small_nY, 0.0f), download(out_values, small_nY)));
}

}  // namespace
