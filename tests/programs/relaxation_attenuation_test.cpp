// Attenuation and dispersion of one relaxation mechanism: a plane wave in
// water with apml = -8.0e-4 and bpml = 0.8546 in mechanism 1 of every
// gradient and divergence term (kappa 1, dX = 0.15 mm, dT = 25 ns) loses
// alpha = 10.68 Np/m (0.93 dB/cm) at 1 MHz and travels at c = 1495.6 m/s:
// k = (omega / c0) / s with s = 1/kappa + a / (1 - b exp(-i omega dT)),
// alpha = -Im k, c = omega / Re k. Every 2D two-relaxation program.
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double f0 = 1.0e6;
constexpr float apml = -8.0e-4f, bpml = 0.8546f;
// What the frequency response of the mechanism gives at f0.
constexpr double expected_alpha = 10.68, expected_c = 1495.6;

// A line source across every updated row at x = 8 sends a two-cycle
// Hann-windowed tone at f0 along x, 10 cells per wavelength; receivers on the
// centre row 12 and 62 cells from it, 5 wavelengths apart. The fixed border
// rows diffract the wave at the ends of the line: that reaches the near
// receiver from frame 300 on and the far one from frame 390 on, and the echo
// of the far x border reaches the far receiver from frame 390 on, while the
// tone has passed the near one by frame 150 and the far one by frame 350.
constexpr int near_x = 20, far_x = 70, centre_y = 85, nT = 370, near_frames = 290;

Case plane_wave_case(const Program& program)
{
    Case c = water_case(program, {96, 170, 1}, nT);
    c.dX = 1.5e-4f;
    c.dT = 2.5e-8f;
    c.floats["dmap.dat"] = coefficient_set(staggered_weights(4));
    for (const InputFile& input : program.array_inputs) {
        const std::string& name = input.name;
        const bool mechanism_1 = name.size() > 5 && name.compare(name.size() - 5, 5, "1.dat") == 0;
        if (mechanism_1 && (input.role == InputRole::apml || input.role == InputRole::bpml))
            c.floats[name].assign(c.floats[name].size(), input.role == InputRole::apml ? apml : bpml);
    }
    const int steps_per_period = 40;
    c.nTic = 2 * steps_per_period;
    std::vector<float> tone(c.nTic);
    for (int t = 0; t < c.nTic; ++t) {
        const double window = std::sin(pi * t / c.nTic);
        tone[t] = static_cast<float>(window * window * std::sin(2.0 * pi * t / steps_per_period));
    }
    for (int y = 8; y < c.nY - 8; ++y)
        add_source(c, {8, y, 0}, tone);
    add_receiver(c, {near_x, centre_y, 0});
    add_receiver(c, {far_x, centre_y, 0});
    return c;
}

// The spectrum at f0 of receiver r over its first `frames` frames.
std::complex<double> spectrum_at_f0(const std::vector<float>& p, int r, int frames, double dT)
{
    std::complex<double> sum = 0.0;
    for (int k = 0; k < frames; ++k)
        sum += static_cast<double>(p[2 * k + r]) * std::polar(1.0, -2.0 * pi * f0 * k * dT);
    return sum;
}

std::vector<const Program*> relaxation_programs_2d()
{
    std::vector<const Program*> kept;
    for (const Program* program : programs_under_test(2))
        if (program->attenuation != Attenuation::exponential)
            kept.push_back(program);
    return kept;
}

using RelaxationAttenuation = ::testing::TestWithParam<const Program*>;

TEST_P(RelaxationAttenuation, PlaneWaveLosesAlphaAndTravelsAtC)
{
    const Case c = plane_wave_case(*GetParam());
    const CaseRun run = run_case(c, {devices(1)});
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    const std::vector<float> p = as_floats(run.genout);
    ASSERT_EQ(p.size(), static_cast<size_t>(nT) * 2);
    // The far receiver holds the whole tone: its last frames are quiet.
    float peak = 0.0f, tail = 0.0f;
    for (int k = 0; k < nT; ++k) {
        float& largest = k < nT - 20 ? peak : tail;
        largest = std::fmax(largest, std::fabs(p[2 * k + 1]));
    }
    EXPECT_LT(tail, 1e-3f * peak);

    const std::complex<double> ratio = spectrum_at_f0(p, 1, nT, c.dT) / spectrum_at_f0(p, 0, near_frames, c.dT);
    const double distance = (far_x - near_x) * static_cast<double>(c.dX);
    const double alpha = -std::log(std::abs(ratio)) / distance;
    // Re k * distance is 5 wavelengths and a little: unwrap the phase by 5 turns.
    const double re_k = (2.0 * pi * 5.0 - std::arg(ratio)) / distance;
    const double speed = 2.0 * pi * f0 / re_k;
    // The grid itself, at 10 points per wavelength and a Courant number of
    // 0.25, adds 0.1 % to c (10.675 Np/m and 1497.1 m/s measured).
    EXPECT_NEAR(alpha, expected_alpha, 0.03 * expected_alpha);
    EXPECT_NEAR(speed, expected_c, 0.0015 * expected_c);
}

INSTANTIATE_TEST_SUITE_P(Programs, RelaxationAttenuation, ::testing::ValuesIn(relaxation_programs_2d()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RelaxationAttenuation);

}  // namespace
