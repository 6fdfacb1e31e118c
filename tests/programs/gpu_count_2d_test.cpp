// genout.dat of the 2D program does not depend on the number of GPUs, nor on
// whether the runtime runs the streams concurrently.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_2d.h"

namespace {

// A heterogeneous nonlinear medium on 136 x 24 planes: every map varies with
// x and y and two coefficient sets alternate, so a map uploaded at the wrong
// planes changes the result. Sources sit inside bodies, on and next to the
// GPU boundaries of 2, 3 and 8 GPUs (68; 46, 91; multiples of 17) and within
// the ghost planes of the neighbours; receivers, sorted by x, cover the grid.
Case2d boundary_case(int nX, int nT)
{
    Case2d c = water_case(nX, 24, nT);
    c.ndmap = 2;
    std::vector<float> dmap(36, 0.0f);
    const std::vector<double> w = staggered_weights();
    for (int k = 1; k <= 8; ++k) {
        dmap[2 * k * 2 + 0] = static_cast<float>(w[k - 1]);
        dmap[2 * k * 2 + 1] = static_cast<float>(0.95 * w[k - 1]);
    }
    dmap[3 * 2 + 0] = 0.01f;   // E of set 0
    dmap[3 * 2 + 1] = -0.02f;  // E of set 1
    c.dmap = dmap;
    for (int x = 0; x < nX; ++x)
        for (int y = 0; y < c.nY; ++y) {
            const size_t i = static_cast<size_t>(x) * c.nY + y;
            c.rho[i] = 1000.0f + 37.0f * (x % 5) + 3.0f * y;
            c.K[i] = 2.25e9f * (1.0f + 0.01f * (x % 3));
            c.beta[i] = 3.5f + 0.1f * (y % 4);
            c.a_exp[i] = 1.0f - 0.0005f * ((x + y) % 3);
            c.dcmap[i] = (x / 3 + y) % 2;
        }
    const std::vector<int> xs = {12, 17, 20, 33, 34, 44, 46, 49, 60, 67, 68, 72, 90, 91, 95, 119, 125};
    for (size_t s = 0; s < xs.size(); ++s) {
        if (xs[s] >= nX - 8)
            continue;
        add_source(c, xs[s], 9 + static_cast<int>(s % 6),
                   gaussian_pulse(nT, 3.0f + s % 4, 1.5f, 2.0e4f * (1.0f + 0.1f * s)));
    }
    for (int x = 0; x < nX; x += 3)
        for (int y : {8, 12, 15})
            add_receiver(c, x, y);
    return c;
}

struct CountCase {
    int nX;
    std::vector<std::string> environment;
};

// e.g. "nX=136 DEVICES=3 SYNC=1"
void PrintTo(const CountCase& cc, std::ostream* os)
{
    const std::string prefix = "CPU_RUNTIME_";
    *os << "nX=" << cc.nX;
    for (const std::string& variable : cc.environment)
        *os << " " << (variable.rfind(prefix, 0) == 0 ? variable.substr(prefix.size()) : variable);
}

class GpuCount2d : public ::testing::TestWithParam<CountCase> {};

TEST_P(GpuCount2d, GenoutBitIdenticalToOneGpu)
{
    const CountCase cc = GetParam();
    const Case2d c = boundary_case(cc.nX, 24);
    const CaseRun reference = run_case(c, {"CPU_RUNTIME_DEVICES=1"});
    ASSERT_EQ(reference.result.exit_status, 0) << reference.result.err;
    const CaseRun run = run_case(c, cc.environment);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    ASSERT_EQ(run.genout.size(), reference.genout.size());
    // The sources' waves have reached the receivers; equality is not of zeros.
    int nonzero = 0;
    for (float v : as_floats(reference.genout))
        nonzero += v != 0.0f;
    EXPECT_GT(nonzero, 100);
    const std::vector<float> a = as_floats(reference.genout), b = as_floats(run.genout);
    const int per_frame = static_cast<int>(c.outc.size() / 2);
    for (size_t i = 0; i < a.size(); ++i)
        if (memcmp(&a[i], &b[i], 4) != 0) {
            ADD_FAILURE() << "first difference at frame " << i / per_frame << ", point " << i % per_frame
                          << " (x = " << c.outc[2 * (i % per_frame)] << "): " << a[i] << " vs " << b[i];
            break;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, GpuCount2d,
    ::testing::Values(CountCase{136, {"CPU_RUNTIME_DEVICES=2"}}, CountCase{136, {"CPU_RUNTIME_DEVICES=3"}},
                      CountCase{136, {"CPU_RUNTIME_DEVICES=8"}},
                      CountCase{136, {"CPU_RUNTIME_DEVICES=3", "CPU_RUNTIME_SYNC=1"}},
                      CountCase{136, {"CPU_RUNTIME_DEVICES=8", "CPU_RUNTIME_SYNC=1"}},
                      // Output ranges of 16 planes: empty body regions.
                      CountCase{32, {"CPU_RUNTIME_DEVICES=2"}}, CountCase{48, {"CPU_RUNTIME_DEVICES=3"}}));

TEST(GpuCount2d, OnlyTheFirstEightOfMoreGpusAreUsed)
{
    const CaseRun run = run_case(boundary_case(136, 2), {"CPU_RUNTIME_DEVICES=9"});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    EXPECT_NE(run.result.out.find("Number of GPUs: 8\n"), std::string::npos);
    EXPECT_EQ(run.result.out.find("GPU 8"), std::string::npos);
}

}  // namespace
