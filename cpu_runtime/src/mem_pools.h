// The default memory pools, one per device, whose handles stay the same for
// the whole process.
#pragma once

#include <cuda_runtime.h>

namespace cpu_runtime {

// The device whose default pool `pool` is; -1 for any other handle, and for
// the pool of a device beyond the current device count.
int pool_device(cudaMemPool_t pool);

}  // namespace cpu_runtime
