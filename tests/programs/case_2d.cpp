// Input cases for the 2D exponential-attenuation program.
#include "case_2d.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

// Builds the inputs of a 2D run in memory, writes them to a directory, runs the program there and
// keeps what it left behind. A Case2d starts in water_case, which fixes the grid and nTic;
// add_source and add_receiver then append rows to it. run_case writes the case, applies the edit
// and hands over to run_in_directory. The row counts are not stored in the case but derived from
// its vectors when it is written.
const char* const program_2d = "tavorin_2d_exponential_attenuation_gpu";

std::vector<double> staggered_weights()
{
    // Solve the 8 x 8 system A c = e1 with A[m][k] = (2k + 1)^(2m + 1), by
    // Gaussian elimination with partial pivoting in double.
    const int n = 8;
    // Column n holds the right-hand side, so row swaps and eliminations carry it along.
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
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
        // Rows above the pivot are cleared as well as those below, which leaves a diagonal matrix
        // and needs no back substitution. With two unknowns, the rows (1 3 | 1) and (1 27 | 0)
        // become (1 0 | 9/8) and (0 24 | -1), which gives the weights 9/8 and -1/24.
        for (int r = 0; r < n; ++r) {
            if (r == col)
                continue;
            // Taken before the inner loop, whose first step overwrites a[r][col].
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

Case2d water_case(int nX, int nY, int nT)
{
    Case2d c;
    c.nX = nX;
    c.nY = nY;
    c.nT = nT;
    c.nTic = nT;
    c.dT = 0.2f * c.dX / 1500.0f;
    const size_t points = static_cast<size_t>(nX) * nY;
    c.rho.assign(points, 1000.0f);
    c.K.assign(points, 1000.0f * 1500.0f * 1500.0f);
    c.beta.assign(points, 0.0f);
    c.a_exp.assign(points, 1.0f);
    c.c.assign(points, 1500.0f);
    c.dcmap.assign(points, 0);
    c.dmap.assign(18, 0.0f);
    const std::vector<double> w = staggered_weights();
    for (int k = 1; k <= 8; ++k)
        c.dmap[2 * k] = static_cast<float>(w[k - 1]);  // [k][0] of set 0; E = [1][1] stays 0
    return c;
}

// nTic must have its final value before the first call, because each row of icmat takes its length
// from it. With nTic 5, a signal of 3 samples gains two zeros and one of 8 loses its last three.
void add_source(Case2d& c, int x, int y, const std::vector<float>& signal)
{
    c.icc.push_back(x);
    c.icc.push_back(y);
    for (int t = 0; t < c.nTic; ++t)
        c.icmat.push_back(t < static_cast<int>(signal.size()) ? signal[t] : 0.0f);
}

void add_receiver(Case2d& c, int x, int y)
{
    c.outc.push_back(x);
    c.outc.push_back(y);
}

std::vector<float> gaussian_pulse(int samples, float centre, float width, float amplitude)
{
    std::vector<float> s(samples);
    for (int t = 0; t < samples; ++t) {
        // One width away from the centre u * u is 1, so the sample is about 0.37 of the amplitude.
        // The width must not be zero.
        const double u = (t - centre) / width;
        s[t] = static_cast<float>(amplitude * std::exp(-u * u));
    }
    return s;
}

void write_case(const Case2d& c, const RunDirectory& dir)
{
    write_int_scalar(dir.file("nX.dat"), c.nX);
    write_int_scalar(dir.file("nY.dat"), c.nY);
    write_int_scalar(dir.file("nT.dat"), c.nT);
    write_int_scalar(dir.file("nTic.dat"), c.nTic);
    write_int_scalar(dir.file("modT.dat"), c.modT);
    write_float_scalar(dir.file("dX.dat"), c.dX);
    write_float_scalar(dir.file("dY.dat"), c.dY);
    write_float_scalar(dir.file("dT.dat"), c.dT);
    write_float_scalar(dir.file("c0.dat"), c.c0);
    // Two entries make one point: six values in icc give a count of 3.
    write_int_scalar(dir.file("ncoords.dat"), static_cast<int32_t>(c.icc.size() / 2));
    write_int_scalar(dir.file("ncoordszero.dat"), 0);
    write_int_scalar(dir.file("ncoordsout.dat"), static_cast<int32_t>(c.outc.size() / 2));
    write_int_scalar(dir.file("ndmap.dat"), c.ndmap);
    write_float_dat(dir.file("d.dat"), std::vector<float>(18, 0.0f));
    write_float_dat(dir.file("dmap.dat"), c.dmap);
    write_int_dat(dir.file("dcmap.dat"), c.dcmap);
    write_float_dat(dir.file("c.dat"), c.c);
    write_float_dat(dir.file("rho.dat"), c.rho);
    write_float_dat(dir.file("K.dat"), c.K);
    write_float_dat(dir.file("beta.dat"), c.beta);
    write_float_dat(dir.file("a_exp.dat"), c.a_exp);
    write_int_dat(dir.file("icc.dat"), c.icc);
    write_int_dat(dir.file("outc.dat"), c.outc);
    write_float_dat(dir.file("icmat.dat"), c.icmat);
}

std::string read_lines(const std::string& file, int bytes)
{
    return "Reading data from file " + file + " (size: " + std::to_string(bytes) + " bytes)...\nClosing file " + file +
           "...\n";
}

// The text ends in a dot after the last newline, with no line break behind it, so a comparison
// with console output must expect the next text on the same line as the dot.
std::string missing_lines(const std::string& file, int bytes)
{
    return "Reading data from file " + file + " (size: " + std::to_string(bytes) +
           " bytes)...\nError: Could not open file: " + file + "\n.";
}

CaseRun run_case(const Case2d& c, const std::vector<std::string>& environment,
                 const std::function<void(const RunDirectory&)>& edit)
{
    RunDirectory dir;
    write_case(c, dir);
    // The default edit is an empty function, which tests false and must not be called. The edit
    // comes after write_case so that its changes to the files are the ones the program meets.
    if (edit)
        edit(dir);
    return run_in_directory(program_2d, dir, environment);
}

CaseRun run_in_directory(const char* program, const RunDirectory& dir, const std::vector<std::string>& environment)
{
    CaseRun run;
    run.result = run_program(program, dir.path(), environment);
    const std::string genout = dir.file("genout.dat");
    run.genout_exists = file_exists(genout);
    // Only a regular file is read: a test may put a directory or a device there.
    struct stat info;
    std::ifstream in;
    // lstat looks at a symbolic link itself, so a link to a regular file is not read either. In
    // such cases genout stays empty, whatever genout_exists says.
    if (lstat(genout.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        in.open(genout, std::ios::binary);
    if (in.is_open())
        run.genout.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

std::vector<float> as_floats(const std::string& bytes)
{
    // The division drops an incomplete last value: 10 bytes give 2 floats.
    std::vector<float> values(bytes.size() / sizeof(float));
    // data() of an empty vector may be null, which memcpy does not allow even for zero bytes.
    if (!values.empty())
        memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}
