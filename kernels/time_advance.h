// Time advance of one field: level 1 copied over level 0.
#pragma once

#include <cuda_runtime.h>

// destination[i] = source[i] for 0 <= i < count; one thread per element.
__global__ void proceed_time(float* destination, const float* source, int count);
