// STREAM triad bandwidth of this machine: the ceiling that the programs'
// useful bytes per second are measured against.
#pragma once

// Best of several runs of a[i] = b[i] + s * c[i] over float arrays far larger
// than the caches, split over all hardware threads, in GB/s (1e9 bytes),
// counting the two reads and the one write of each element as STREAM does.
double measure_stream_triad_gbs(void);
