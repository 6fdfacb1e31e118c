// Content checks of dcmap and of the point tables, made on the host before
// any upload.
#include "table_checks.h"

#include <cstdint>
#include <cstdio>

int check_dcmap_values_2d(const int* dcmap, int nX, int nY, int ndmap)
{
    for (int x = 0; x < nX; ++x)
        for (int y = 0; y < nY; ++y) {
            int value = dcmap[static_cast<int64_t>(x) * nY + y];
            if (value < 0 || value >= ndmap) {
                fprintf(stderr, "Error: dcmap.dat value %d at point (%d, %d) is outside [0, %d)\n", value, x, y,
                        ndmap);
                return 1;
            }
        }
    return 0;
}

int check_dcmap_values_3d(const int* dcmap, int nX, int nY, int nZ, int ndmap)
{
    for (int x = 0; x < nX; ++x)
        for (int y = 0; y < nY; ++y)
            for (int z = 0; z < nZ; ++z) {
                int value = dcmap[(static_cast<int64_t>(x) * nY + y) * nZ + z];
                if (value < 0 || value >= ndmap) {
                    fprintf(stderr, "Error: dcmap.dat value %d at point (%d, %d, %d) is outside [0, %d)\n", value,
                            x, y, z, ndmap);
                    return 1;
                }
            }
    return 0;
}

// Reports a coordinate of row `row` outside [0, extent); returns 1 if so.
static int check_coordinate(const char* file_name, int row, const char* axis, int value, int extent)
{
    if (value >= 0 && value < extent)
        return 0;
    fprintf(stderr, "Error: %s row %d has %s = %d outside [0, %d)\n", file_name, row, axis, value, extent);
    return 1;
}

int check_point_rows_2d(const char* file_name, const int* rows, int count, int nY)
{
    for (int r = 0; r < count; ++r)
        if (check_coordinate(file_name, r, "y", rows[2 * static_cast<int64_t>(r) + 1], nY))
            return 1;
    return 0;
}

int check_point_rows_3d(const char* file_name, const int* rows, int count, int nY, int nZ)
{
    for (int r = 0; r < count; ++r) {
        const int* row = rows + 3 * static_cast<int64_t>(r);
        if (check_coordinate(file_name, r, "y", row[1], nY) || check_coordinate(file_name, r, "z", row[2], nZ))
            return 1;
    }
    return 0;
}
