// Input cases for the 3D exponential-attenuation program.
#include "case_3d.h"

// Does for three dimensions what case_2d.cpp does for two: fills a Case3d in memory, writes it out
// as input files and runs the program on them. Points become rows of three, and the functions
// share their names with the 2D ones, so the type of the case selects the overload. The weights
// and the collection of results come from case_2d.h, so a change there affects both programs.
const char* const program_3d = "tavorin_3d_exp_attenuation_multi_gpu";

Case3d water_case_3d(int nX, int nY, int nZ, int nT)
{
    Case3d c;
    c.nX = nX;
    c.nY = nY;
    c.nZ = nZ;
    c.nT = nT;
    c.nTic = nT;
    c.dT = 0.2f * c.dX / 1500.0f;
    // The cast comes first so that the whole product is computed in size_t: a grid of 1300 points
    // a side has 2197000000, more than a 32-bit int holds.
    const size_t points = static_cast<size_t>(nX) * nY * nZ;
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

// The new row of icc and the new row of icmat belong together by position, so both are appended in
// one call. nTic must not change afterwards, or the rows already stored would have the wrong
// length.
void add_source(Case3d& c, int x, int y, int z, const std::vector<float>& signal)
{
    c.icc.insert(c.icc.end(), {x, y, z});
    for (int t = 0; t < c.nTic; ++t)
        c.icmat.push_back(t < static_cast<int>(signal.size()) ? signal[t] : 0.0f);
}

void add_receiver(Case3d& c, int x, int y, int z)
{
    c.outc.insert(c.outc.end(), {x, y, z});
}

void write_case(const Case3d& c, const RunDirectory& dir)
{
    write_int_scalar(dir.file("nX.dat"), c.nX);
    write_int_scalar(dir.file("nY.dat"), c.nY);
    write_int_scalar(dir.file("nZ.dat"), c.nZ);
    write_int_scalar(dir.file("nT.dat"), c.nT);
    write_int_scalar(dir.file("nTic.dat"), c.nTic);
    write_int_scalar(dir.file("modT.dat"), c.modT);
    write_float_scalar(dir.file("dX.dat"), c.dX);
    write_float_scalar(dir.file("dY.dat"), c.dY);
    write_float_scalar(dir.file("dT.dat"), c.dT);
    write_float_scalar(dir.file("c0.dat"), c.c0);
    // Three entries make one point here: six values in icc give a count of 2, not 3.
    write_int_scalar(dir.file("ncoords.dat"), static_cast<int32_t>(c.icc.size() / 3));
    write_int_scalar(dir.file("ncoordszero.dat"), 0);
    write_int_scalar(dir.file("ncoordsout.dat"), static_cast<int32_t>(c.outc.size() / 3));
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

CaseRun run_case(const Case3d& c, const std::vector<std::string>& environment,
                 const std::function<void(const RunDirectory&)>& edit)
{
    RunDirectory dir;
    write_case(c, dir);
    if (edit)
        edit(dir);
    // Only the program name differs from the 2D run from here on; the results are collected before
    // dir goes out of scope.
    return run_in_directory(program_3d, dir, environment);
}
