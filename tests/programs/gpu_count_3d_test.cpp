// The 3D program's genout.dat does not depend on the number of GPUs nor on
// whether the CPU runtime runs the streams concurrently or one call at a time.
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_3d.h"

namespace {

// nX = 128 so that eight GPUs fit (16 planes each, empty bodies). A varied
// medium with two coefficient sets, one with a cross coefficient, so that
// any difference in a neighbour value shows in the bits. Sources sit on,
// next to and across the GPU boundaries of 2 GPUs (64), 3 GPUs (43, 86) and
// 8 GPUs (multiples of 16), in the fixed border and in a y margin; signals
// stop before the last steps. Receivers along two lines, sorted by x.
Case3d boundary_case()
{
    Case3d c = water_case_3d(128, 18, 20, 12);
    c.nTic = 8;
    c.ndmap = 2;
    std::vector<float> dmap(36, 0.0f);
    for (int k = 1; k <= 8; ++k) {
        dmap[2 * k * 2 + 0] = c.dmap[2 * k];
        dmap[2 * k * 2 + 1] = 0.9f * c.dmap[2 * k];
    }
    dmap[3 * 2 + 1] = 0.02f;  // E of set 1
    c.dmap = dmap;

    std::mt19937 random(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (size_t i = 0; i < c.rho.size(); ++i) {
        c.rho[i] = 900.0f + 200.0f * unit(random);
        c.K[i] = 2.0e9f + 5.0e8f * unit(random);
        c.beta[i] = 3.5f * unit(random);
        c.a_exp[i] = 1.0f - 0.001f * unit(random);
        c.dcmap[i] = unit(random) < 0.5f ? 0 : 1;
    }

    const int xs[] = {7, 8, 15, 16, 31, 32, 42, 43, 48, 50, 56, 57, 63, 64, 71, 72, 79, 85, 86, 94, 112, 119, 120};
    int n = 0;
    for (int x : xs) {
        const int y = 8 + n % 2;
        const int z = 8 + n % 4;
        add_source(c, x, y, z, gaussian_pulse(c.nTic, 1.0f + 0.25f * (n % 5), 1.0f, 1000.0f + 10.0f * n));
        ++n;
    }
    add_source(c, 60, 2, 9, gaussian_pulse(c.nTic, 2.0f, 1.0f, 500.0f));
    for (int x = 0; x < c.nX; ++x) {
        add_receiver(c, x, 9, 10);
        add_receiver(c, x, 8, 11);
    }
    return c;
}

struct RunKind {
    int gpus;
    bool synchronous;
};

void PrintTo(const RunKind& k, std::ostream* os)
{
    *os << k.gpus << (k.gpus == 1 ? " GPU" : " GPUs") << (k.synchronous ? ", synchronous" : "");
}

class Genout3dGpuCount : public ::testing::TestWithParam<RunKind> {
protected:
    // One reference run on one GPU for every comparison.
    static void SetUpTestSuite() { reference = new CaseRun(run_case(boundary_case(), {"CPU_RUNTIME_DEVICES=1"})); }
    static void TearDownTestSuite()
    {
        delete reference;
        reference = nullptr;
    }
    static CaseRun* reference;
};

CaseRun* Genout3dGpuCount::reference = nullptr;

TEST_P(Genout3dGpuCount, SameBitsAsOneGpu)
{
    const Case3d c = boundary_case();
    const CaseRun& reference = *Genout3dGpuCount::reference;
    ASSERT_EQ(reference.result.exit_status, 0) << reference.result.err;
    const size_t frame_bytes = c.outc.size() / 3 * 4;
    ASSERT_EQ(reference.genout.size(), 12 * frame_bytes);

    // The last frame carries the waves of every source across the boundaries.
    const std::vector<float> values = as_floats(reference.genout);
    int nonzero = 0;
    for (size_t i = values.size() - c.outc.size() / 3; i < values.size(); ++i)
        nonzero += values[i] != 0.0f;
    ASSERT_GT(nonzero, 200);

    const RunKind kind = GetParam();
    std::vector<std::string> environment = {"CPU_RUNTIME_DEVICES=" + std::to_string(kind.gpus)};
    if (kind.synchronous)
        environment.push_back("CPU_RUNTIME_SYNC=1");
    const CaseRun run = run_case(c, environment);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    // Eight GPUs of 16 planes have empty bodies: a launch over no plane would
    // be refused and show up at the next injection's error query.
    EXPECT_EQ(run.result.out.find("CUDA error"), std::string::npos);
    EXPECT_EQ(run.result.err, "");
    ASSERT_EQ(run.genout.size(), reference.genout.size());
    for (size_t f = 0; f < 12; ++f)
        EXPECT_EQ(run.genout.substr(f * frame_bytes, frame_bytes), reference.genout.substr(f * frame_bytes, frame_bytes))
            << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Gpus, Genout3dGpuCount,
                         ::testing::Values(RunKind{2, false}, RunKind{3, false}, RunKind{8, false}, RunKind{1, true},
                                           RunKind{3, true}, RunKind{8, true}),
                         [](const ::testing::TestParamInfo<RunKind>& info) {
                             return std::to_string(info.param.gpus) + (info.param.synchronous ? "Sync" : "");
                         });

}  // namespace
