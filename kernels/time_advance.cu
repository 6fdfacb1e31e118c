// Time advance: the new level of a field becomes its current level.
#include "time_advance.h"

#include "kernel_launch.h"
#include "thread_index.h"

// destination[i] = source[i], i in [0, count); bit for bit.
__global__ void proceed_time(float* destination, const float* source, int count)
{
    const int i = thread_index_x();
    if (i >= count)
        return;
    destination[i] = source[i];
}
TAVORIN_REGISTER_KERNEL(proceed_time);
