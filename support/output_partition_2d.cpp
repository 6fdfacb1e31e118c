// Output-point partition of the 2D programs.
#include "output_partition.h"

namespace {

// Selects the (x, y) rows of outc that belong to one GPU's output range, and either counts them or
// packs them as local records. Both functions go through this one test, so with equal arguments
// the count is exactly the number of records written.
bool owns_point_2d(const int* row, int bound, int nY, int output_start, int output_end)
{
    const int x = row[0];
    return x >= output_start && x < output_end && x - output_start < bound && row[1] < nY;
}

} // namespace

int count_coordsout_local(int* outc, int rows, int bound, int nY, int output_start, int output_end, int /*unused*/)
{
    int count = 0;
    for (int r = 0; r < rows; ++r)
        if (owns_point_2d(outc + r * 2, bound, nY, output_start, output_end))
            ++count;
    return count;
}

void separate_coordsout_local(int* out_coords_host, int rows, int /*capacity*/, int* outc, int bound, int nY,
                              int output_start, int output_end, int /*unused*/)
{
    int next = 0;
    for (int r = 0; r < rows; ++r) {
        const int* row = outc + r * 2;
        if (!owns_point_2d(row, bound, nY, output_start, output_end))
            continue;
        int* record = out_coords_host + next * 3;
        // With output_start 10, a selected row (12, 5) becomes {2, 5, 12}.
        record[0] = row[0] - output_start;
        record[1] = row[1];
        record[2] = row[0];
        ++next;
    }
}
