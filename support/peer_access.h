// Peer access from the current GPU to every other GPU of the run.
#pragma once

// What happens at a pair that cannot be reached.
#define PEER_ACCESS_OPTIONAL 0 // go on silently with the next pair
#define PEER_ACCESS_REQUIRED 1 // stop the process with status 1

// For j = 0 .. ngpu - 1, j != gpu, in order: when gpu can access j, enables
// access and prints "GPU %d enabled peer access to GPU %d\n" on standard
// output. An unreachable pair is skipped under PEER_ACCESS_OPTIONAL; under
// PEER_ACCESS_REQUIRED it prints "GPU %d cannot access GPU %d\n" and the
// Multi-GPU text on standard error and ends the process with status 1.
// gpu must be current.
void enable_peer_access(int checked, int policy, int gpu, int ngpu);
