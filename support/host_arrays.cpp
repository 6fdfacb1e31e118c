// The host-array allocators that every program uses.
#include "host_arrays.h"

#include "host_array_blocks.h"

// Instantiates the shared table templates for float and int; pointer tables and elements are
// separate heap blocks.
float** allocate_f_2d(int rows, int columns)
{
    return allocate_host_rows<float>(rows, columns);
}

int** allocate_i_2d(int rows, int columns)
{
    return allocate_host_rows<int>(rows, columns);
}

float*** allocate_f_3d(int planes, int rows, int columns)
{
    // Release result[0][0], then result[0], then result, because each is reached through the next.
    return allocate_host_planes<float>(planes, rows, columns);
}
