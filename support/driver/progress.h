// The progress line of the time loop.
#pragma once

// Prints "\b\b\b\b\b%0.3f" with t / (nT - 1) in double (0/0 for nT = 1, a
// not-a-number as printf prints it) and flushes standard output.
void print_progress(int t, int nT);
