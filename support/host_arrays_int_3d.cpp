// The int32 3D host-array allocator, carried by the 3D programs only.
#include "host_arrays.h"

#include "host_array_blocks.h"

int*** allocate_i_3d(int planes, int rows, int columns)
{
    return allocate_host_planes<int>(planes, rows, columns);
}
