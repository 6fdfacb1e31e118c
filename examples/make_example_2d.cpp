// Writes a small 2D case into the current directory: a tone burst from a line
// of sources into water holding a denser, stiffer inclusion, recorded by a
// line of receivers behind it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

static int write_raw(const char* name, const void* data, size_t bytes)
{
    FILE* file = fopen(name, "wb");
    if (!file || fwrite(data, 1, bytes, file) != bytes || fclose(file) != 0) {
        fprintf(stderr, "make_example_2d: cannot write %s\n", name);
        return 1;
    }
    return 0;
}

static int write_int(const char* name, int32_t value)
{
    return write_raw(name, &value, sizeof value);
}

static int write_float(const char* name, float value)
{
    return write_raw(name, &value, sizeof value);
}

template <class T>
static int write_array(const char* name, const std::vector<T>& values)
{
    return write_raw(name, values.data(), values.size() * sizeof(T));
}

// C_1 .. C_8 of the 16-point staggered first derivative: sum_k C_k (2k - 1)^(2m - 1) = [m == 1].
static std::vector<double> staggered_weights()
{
    const int n = 8;
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1));
    for (int m = 0; m < n; ++m) {
        for (int k = 0; k < n; ++k)
            a[m][k] = std::pow(2.0 * k + 1.0, 2.0 * m + 1.0);
        a[m][n] = m == 0 ? 1.0 : 0.0;
    }
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        std::swap(a[col], a[pivot]);
        for (int r = 0; r < n; ++r)
            if (r != col) {
                const double f = a[r][col] / a[col][col];
                for (int k = col; k <= n; ++k)
                    a[r][k] -= f * a[col][k];
            }
    }
    std::vector<double> c(n);
    for (int k = 0; k < n; ++k)
        c[k] = a[k][n] / a[k][k];
    return c;
}

int main()
{
    const int nX = 160, nY = 120, nT = 700, modT = 2;
    const float dX = 0.5e-3f, c_water = 1500.0f, rho_water = 1000.0f;
    // Courant number 0.2 keeps the 16-point stencil stable.
    const float dT = 0.2f * dX / c_water;
    // 500 kHz, 3 cycles under a Hann window: 6 points per wavelength.
    const double frequency = 5.0e5;
    const int burst_steps = static_cast<int>(std::lround(3.0 / frequency / dT));
    const int nTic = burst_steps;

    const size_t points = static_cast<size_t>(nX) * nY;
    // Maps [x][y]: water, and a disc of 12 planes radius at (90, 60) with
    // the density and sound speed of soft tissue-like material.
    std::vector<float> rho(points), K(points), beta(points), a_exp(points), c(points);
    std::vector<int32_t> dcmap(points, 0);
    for (int x = 0; x < nX; ++x)
        for (int y = 0; y < nY; ++y) {
            const size_t i = static_cast<size_t>(x) * nY + y;
            const bool inclusion = (x - 90) * (x - 90) + (y - 60) * (y - 60) <= 12 * 12;
            const float density = inclusion ? 1200.0f : rho_water;
            const float speed = inclusion ? 1800.0f : c_water;
            rho[i] = density;
            K[i] = density * speed * speed;
            beta[i] = inclusion ? 5.0f : 3.5f;
            a_exp[i] = inclusion ? 0.9995f : 1.0f;
            c[i] = speed;
        }

    std::vector<float> dmap(18, 0.0f);
    const std::vector<double> w = staggered_weights();
    for (int k = 1; k <= 8; ++k)
        dmap[2 * k] = static_cast<float>(w[k - 1]);

    // A line of sources at x = 30 across the middle half of y, all in phase:
    // a nearly plane tone burst travelling towards +x.
    std::vector<int32_t> icc;
    std::vector<float> icmat;
    const double pi = std::acos(-1.0);
    for (int y = 30; y < 90; ++y) {
        icc.push_back(30);
        icc.push_back(y);
        for (int t = 0; t < nTic; ++t) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * pi * t / (nTic - 1));
            icmat.push_back(static_cast<float>(1.0e5 * window * std::sin(2.0 * pi * frequency * t * dT)));
        }
    }
    // Receivers along y at x = 125, behind the inclusion, every 6 rows.
    std::vector<int32_t> outc;
    for (int y = 12; y < nY - 12; y += 6) {
        outc.push_back(125);
        outc.push_back(y);
    }

    int failed = 0;
    failed |= write_int("nX.dat", nX) | write_int("nY.dat", nY) | write_int("nT.dat", nT);
    failed |= write_int("nTic.dat", nTic) | write_int("modT.dat", modT);
    failed |= write_float("dX.dat", dX) | write_float("dY.dat", dX) | write_float("dT.dat", dT);
    failed |= write_float("c0.dat", c_water);
    failed |= write_int("ncoords.dat", static_cast<int32_t>(icc.size() / 2)) | write_int("ncoordszero.dat", 0);
    failed |= write_int("ncoordsout.dat", static_cast<int32_t>(outc.size() / 2)) | write_int("ndmap.dat", 1);
    failed |= write_array("d.dat", std::vector<float>(18, 0.0f)) | write_array("dmap.dat", dmap);
    failed |= write_array("dcmap.dat", dcmap) | write_array("c.dat", c) | write_array("rho.dat", rho);
    failed |= write_array("K.dat", K) | write_array("beta.dat", beta) | write_array("a_exp.dat", a_exp);
    failed |= write_array("icc.dat", icc) | write_array("outc.dat", outc) | write_array("icmat.dat", icmat);
    if (failed)
        return 1;
    printf("Example written: %d x %d grid, %d steps of %.3e s, %zu sources, %zu receivers, frames every %d steps\n",
           nX, nY, nT, static_cast<double>(dT), icc.size() / 2, outc.size() / 2, modT);
    return 0;
}
