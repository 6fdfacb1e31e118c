// Reading and echoing the scalar parameters, and the completeness test of the
// input files a run depends on.
#include "scalar_input.h"

#include <cstdio>

#include "dat_io.h"

void report_missing_input(const char* file_name, long long file_bytes, long long expected_bytes)
{
    if (file_bytes < 0)
        fprintf(stderr, "Error: required input file %s is missing (it cannot be opened)\n", file_name);
    else
        fprintf(stderr, "Error: required input file %s is short: it has %lld bytes, %lld expected\n", file_name,
                file_bytes, expected_bytes);
}

// The reader copies raw 4-byte values whatever their type, so an int scalar
// is read straight into its own storage. Returns whether the value was read;
// *file_bytes as import_raw_data gives it.
static int read_int_scalar(const char* file_name, int* value, const char* echo, long long* file_bytes)
{
    int read = import_raw_data(file_name, value, 1, file_bytes);
    printf(echo, *value);
    return read == 1;
}

static int read_float_scalar(const char* file_name, float* value, const char* echo, long long* file_bytes)
{
    int read = import_raw_data(file_name, value, 1, file_bytes);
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

    // The required files that failed and their sizes, reported after all reads.
    const char* missing[12];
    long long missing_bytes[12];
    int missing_count = 0;
    long long file_bytes = 0;
    auto require = [&](int complete, const char* file_name) {
        if (!complete) {
            missing[missing_count] = file_name;
            missing_bytes[missing_count++] = file_bytes;
        }
    };

    require(read_int_scalar("nX.dat", nX, "nX=%d\n", &file_bytes), "nX.dat");
    require(read_int_scalar("nY.dat", nY, "nY=%d\n", &file_bytes), "nY.dat");
    if (nZ)
        require(read_int_scalar("nZ.dat", nZ, "nZ=%d\n", &file_bytes), "nZ.dat");
    require(read_int_scalar("nT.dat", nT, "nT=%d\n", &file_bytes), "nT.dat");
    *nTic = *nT;
    read_int_scalar("nTic.dat", nTic, "nTic=%d\n", nullptr);
    read_int_scalar("modT.dat", modT, "modT=%d\n", nullptr);
    require(read_float_scalar("dX.dat", dX, "dX=%e\n", &file_bytes), "dX.dat");
    require(read_float_scalar("dY.dat", dY, "dY=%e\n", &file_bytes), "dY.dat");
    require(read_float_scalar("dT.dat", dT, "dT=%e\n", &file_bytes), "dT.dat");
    require(read_float_scalar("c0.dat", c0, "c0=%e\n", &file_bytes), "c0.dat");
    read_int_scalar("ncoords.dat", ncoords, "ncoords=%d\n", nullptr);
    read_int_scalar("ncoordszero.dat", ncoordszero, "ncoordszero=%d\n", nullptr);
    require(read_int_scalar("ncoordsout.dat", ncoordsout, "ncoordsout=%d\n", &file_bytes), "ncoordsout.dat");
    require(read_int_scalar("ndmap.dat", ndmap, "ndmap=%d\n", &file_bytes), "ndmap.dat");

    if (missing_count > 0) {
        // The reader's lines are on standard output; they go out first.
        fflush(stdout);
        for (int i = 0; i < missing_count; ++i)
            report_missing_input(missing[i], missing_bytes[i], 4);
    }
    return missing_count;
}

int read_required_array(const char* file_name, void* destination, int count)
{
    long long file_bytes = 0;
    int read = import_raw_data(file_name, destination, count, &file_bytes);
    if (count > 0 && read != count) {
        fflush(stdout);
        report_missing_input(file_name, file_bytes, 4LL * count);
        return 1;
    }
    return 0;
}
