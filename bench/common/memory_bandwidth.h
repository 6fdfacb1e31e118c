// Memory bandwidth of this machine, the yardstick every benchmark prints its
// rates against.
#pragma once

// Best of several multi-threaded copies of a 256 MB buffer into another, in
// GB/s (1e9 bytes) counting each byte read and each byte written once.
double measure_memory_bandwidth_gbs(void);
