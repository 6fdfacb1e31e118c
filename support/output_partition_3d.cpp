// Output-point partition of the 3D programs.
#include "output_partition.h"

namespace {

// Selects the (x, y, z) rows of outc that belong to one GPU's output range, for counting and for
// packing. Sharing the test keeps the two in step: a caller can size the record array from the
// count.
bool owns_point_3d(const int* row, int bound, int nY, int nZ, int output_start, int output_end)
{
    const int x = row[0];
    return x >= output_start && x < output_end && x - output_start < bound && row[1] < nY && row[2] < nZ;
}

} // namespace

int count_coordsout_local(int* outc, int rows, int bound, int nY, int nZ, int output_start, int output_end,
                          int /*unused*/)
{
    int count = 0;
    for (int r = 0; r < rows; ++r)
        if (owns_point_3d(outc + r * 3, bound, nY, nZ, output_start, output_end))
            ++count;
    return count;
}

void separate_coordsout_local(int* out_coords_host, int rows, int /*capacity*/, int* outc, int bound, int nY, int nZ,
                              int output_start, int output_end, int /*unused*/)
{
    int next = 0;
    for (int r = 0; r < rows; ++r) {
        const int* row = outc + r * 3;
        if (!owns_point_3d(row, bound, nY, nZ, output_start, output_end))
            continue;
        // next advances only for selected rows, so skipped rows leave no gap: with range [10, 20),
        // rows (3, 1, 1) and (12, 5, 7) give one record, {2, 5, 7, 12}.
        int* record = out_coords_host + next * 4;
        record[0] = row[0] - output_start;
        record[1] = row[1];
        record[2] = row[2];
        record[3] = row[0];
        ++next;
    }
}
