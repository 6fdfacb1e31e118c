// Limits of the data model, checked before the x decomposition.
#include "run_limits.h"

#include <cstdint>
#include <cstdio>

int select_gpu_count(int reported)
{
    return reported > MAX_GPUS ? MAX_GPUS : reported;
}

static int fits_int32(int64_t value)
{
    return value >= 0 && value <= INT32_MAX;
}

// Prints the error for a size that does not fit; returns 1 so callers can chain.
static int report_size(const char* what, int64_t value)
{
    fprintf(stderr, "Error: %s (%lld) does not fit in a 32-bit signed integer\n", what,
            static_cast<long long>(value));
    return 1;
}

static int report_negative(const char* name, int value)
{
    fprintf(stderr, "Error: %s = %d must not be negative\n", name, value);
    return 1;
}

// Widest GPU domain of the decomposition of nX planes on ngpu GPUs, in 64
// bits: the same widths as decompose_x computes.
static int64_t widest_gpu_domain(int nX, int ngpu)
{
    if (ngpu == 1)
        return nX;
    int64_t q = nX / ngpu;
    int64_t r = nX % ngpu;
    int64_t widest = 0;
    for (int i = 0; i < ngpu; ++i) {
        int64_t width = q + (i < r ? 1 : 0) + (i == 0 || i == ngpu - 1 ? halo : 2 * halo);
        if (width > widest)
            widest = width;
    }
    return widest;
}

// A launch grid holds at most 65535 blocks along y and z, and the update
// kernels cover `extent` rows (or columns) with blocks of `block` threads: a
// larger extent would have every update launch refused, and nothing updated.
static int check_launch_extent(const char* name, int extent, int block)
{
    const int64_t blocks = (static_cast<int64_t>(extent) + block - 1) / block;
    if (blocks <= 65535)
        return 0;
    fprintf(stderr, "Error: %s = %d needs %lld blocks of %d, above the 65535 that one launch allows\n", name, extent,
            static_cast<long long>(blocks), block);
    return 1;
}

// three_d == 0: the 2D programs, no z extent, rows of two coordinates.
static int check_run_limits(int three_d, int ngpu, int nX, int nY, int nZ, int modT, int ndmap, int ncoords, int nTic,
                            int ncoordsout, int ncoordszero)
{
    if (ngpu < 1) {
        fprintf(stderr, "Error: no usable GPU (the CUDA runtime reports %d)\n", ngpu);
        return 1;
    }
    if (static_cast<int64_t>(nX) < 2 * halo * static_cast<int64_t>(ngpu)) {
        if (ngpu == 1)
            fprintf(stderr, "Error: nX = %d is below 16 planes for the 1 GPU (at least %d)\n", nX, 2 * halo);
        else
            fprintf(stderr, "Error: nX = %d is below 16 planes for each of the %d GPUs (at least %d)\n", nX, ngpu,
                    2 * halo * ngpu);
        return 1;
    }
    if (nY < 1) {
        fprintf(stderr, "Error: nY = %d must be at least 1\n", nY);
        return 1;
    }
    if (three_d && nZ < 1) {
        fprintf(stderr, "Error: nZ = %d must be at least 1\n", nZ);
        return 1;
    }
    if (modT < 1) {
        fprintf(stderr, "Error: modT = %d must be at least 1\n", modT);
        return 1;
    }
    if (ndmap < 1) {
        fprintf(stderr, "Error: ndmap = %d must be at least 1\n", ndmap);
        return 1;
    }
    if (ncoords < 0)
        return report_negative("ncoords", ncoords);
    if (nTic < 0)
        return report_negative("nTic", nTic);
    if (ncoordsout < 0)
        return report_negative("ncoordsout", ncoordsout);
    if (ncoordszero < 0)
        return report_negative("ncoordszero", ncoordszero);

    const int64_t plane = static_cast<int64_t>(nY) * (three_d ? nZ : 1);
    const int64_t columns = three_d ? 3 : 2;
    const int64_t rows_xy = static_cast<int64_t>(nX) * nY;
    if (three_d && !fits_int32(rows_xy))
        return report_size("nX * nY", rows_xy);
    const int64_t grid = static_cast<int64_t>(nX) * plane;
    if (!fits_int32(grid))
        return report_size(three_d ? "nX * nY * nZ" : "nX * nY", grid);
    const int64_t field = 2 * widest_gpu_domain(nX, ngpu) * plane;
    if (!fits_int32(field))
        return report_size("two time levels of a field on one GPU", field);
    // A halo copy moves halo planes, its byte count formed in 32 bits.
    const int64_t halo_bytes = halo * plane * 4;
    if (!fits_int32(halo_bytes))
        return report_size("the bytes of one halo copy", halo_bytes);
    const int64_t signals = static_cast<int64_t>(ncoords) * nTic;
    if (!fits_int32(signals))
        return report_size("ncoords * nTic", signals);
    const int64_t coefficients = 18 * static_cast<int64_t>(ndmap);
    if (!fits_int32(coefficients))
        return report_size("18 * ndmap", coefficients);
    const int64_t sources = columns * ncoords;
    if (!fits_int32(sources))
        return report_size(three_d ? "3 * ncoords" : "2 * ncoords", sources);
    const int64_t zero_points = columns * ncoordszero;
    if (!fits_int32(zero_points))
        return report_size(three_d ? "3 * ncoordszero" : "2 * ncoordszero", zero_points);
    // The output records hold one more column than outc; a GPU can own every row.
    const int64_t records = (columns + 1) * ncoordsout;
    if (!fits_int32(records))
        return report_size(three_d ? "4 * ncoordsout" : "3 * ncoordsout", records);
    const int64_t frame_bytes = 4 * static_cast<int64_t>(ncoordsout);
    if (!fits_int32(frame_bytes))
        return report_size("the bytes of one frame (ncoordsout * 4)", frame_bytes);
    const int block = three_d ? update_block_3d : update_block_2d;
    if (check_launch_extent("nY", nY, block) != 0 || (three_d && check_launch_extent("nZ", nZ, block) != 0))
        return 1;
    return 0;
}

int check_run_limits_2d(int ngpu, int nX, int nY, int modT, int ndmap, int ncoords, int nTic, int ncoordsout,
                        int ncoordszero)
{
    return check_run_limits(0, ngpu, nX, nY, 1, modT, ndmap, ncoords, nTic, ncoordsout, ncoordszero);
}

int check_run_limits_3d(int ngpu, int nX, int nY, int nZ, int modT, int ndmap, int ncoords, int nTic,
                        int ncoordsout, int ncoordszero)
{
    return check_run_limits(1, ngpu, nX, nY, nZ, modT, ndmap, ncoords, nTic, ncoordsout, ncoordszero);
}
