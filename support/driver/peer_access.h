// Peer access from the current GPU to every other GPU of the run.
#pragma once

// What happens at a pair that cannot be reached.
enum peer_access_policy {
    peer_access_optional,  // go on silently with the next pair
    peer_access_required   // stop the process with status 1
};

// For j = 0 .. ngpu - 1, j != gpu, in order: when gpu can access j, enables
// access, grants gpu read-write access to j's default memory pool and prints
// "GPU %d enabled peer access to GPU %d\n" on standard output. An
// unreachable pair is skipped under peer_access_optional; under
// peer_access_required it prints "GPU %d cannot access GPU %d\n" and the
// Multi-GPU text on standard error and ends the process with status 1.
// gpu must be current. A failed runtime call is reported as made at
// file:line in function.
void enable_peer_access(const char* file, int line, const char* function, peer_access_policy policy, int gpu,
                        int ngpu);
