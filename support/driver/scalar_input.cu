// Reading and echoing the scalar parameters, and the completeness test of the
// input files a run depends on.
#include "scalar_input.h"

#include <cstdio>

#include "dat_io.h"

void report_missing_input(const char* file_name)
{
    fprintf(stderr, "Error: required input file %s is missing or short\n", file_name);
}

// import_float_data reads raw 4-byte values whatever their type, so an int
// scalar is read into its own storage.
static int read_int_scalar(const char* file_name, int* value, const char* echo)
{
    int read = import_float_data(file_name, reinterpret_cast<float*>(value), 1);
    printf(echo, *value);
    return read == 1;
}

static int read_float_scalar(const char* file_name, float* value, const char* echo)
{
    int read = import_float_data(file_name, value, 1);
    printf(echo, static_cast<double>(*value));
    return read == 1;
}

int read_scalar_inputs(int* nX, int* nY, int* nZ, int* nT, int* nTic, int* modT, float* dX, float* dY, float* dT,
                       float* c0, int* ncoords, int* ncoordszero, int* ncoordsout, int* ndmap)
{
    *ncoords = 1344684;
    *ncoordszero = 0;
    *modT = 1;
    // Scalars without a default start at 0, so that a missing file leaves a
    // known value behind for the echo.
    *nX = 0;
    *nY = 0;
    if (nZ)
        *nZ = 0;
    *nT = 0;
    *dX = 0.0f;
    *dY = 0.0f;
    *dT = 0.0f;
    *c0 = 0.0f;
    *ncoordsout = 0;
    *ndmap = 0;

    // Names of the required files that failed, reported after all reads.
    const char* missing[12];
    int missing_count = 0;
    auto require = [&](int complete, const char* file_name) {
        if (!complete)
            missing[missing_count++] = file_name;
    };

    require(read_int_scalar("nX.dat", nX, "nX=%d\n"), "nX.dat");
    require(read_int_scalar("nY.dat", nY, "nY=%d\n"), "nY.dat");
    if (nZ)
        require(read_int_scalar("nZ.dat", nZ, "nZ=%d\n"), "nZ.dat");
    require(read_int_scalar("nT.dat", nT, "nT=%d\n"), "nT.dat");
    *nTic = *nT;
    read_int_scalar("nTic.dat", nTic, "nTic=%d\n");
    read_int_scalar("modT.dat", modT, "modT=%d\n");
    require(read_float_scalar("dX.dat", dX, "dX=%e\n"), "dX.dat");
    require(read_float_scalar("dY.dat", dY, "dY=%e\n"), "dY.dat");
    require(read_float_scalar("dT.dat", dT, "dT=%e\n"), "dT.dat");
    require(read_float_scalar("c0.dat", c0, "c0=%e\n"), "c0.dat");
    read_int_scalar("ncoords.dat", ncoords, "ncoords=%d\n");
    read_int_scalar("ncoordszero.dat", ncoordszero, "ncoordszero=%d\n");
    require(read_int_scalar("ncoordsout.dat", ncoordsout, "ncoordsout=%d\n"), "ncoordsout.dat");
    require(read_int_scalar("ndmap.dat", ndmap, "ndmap=%d\n"), "ndmap.dat");

    if (missing_count > 0) {
        // The reader's lines are on standard output; they go out first.
        fflush(stdout);
        for (int i = 0; i < missing_count; ++i)
            report_missing_input(missing[i]);
    }
    return missing_count;
}

int read_required_array(const char* file_name, void* destination, int count)
{
    int read = import_float_data(file_name, static_cast<float*>(destination), count);
    if (count > 0 && read != count) {
        fflush(stdout);
        report_missing_input(file_name);
        return 1;
    }
    return 0;
}
