// The progress fraction, overwriting the previous one in place.
#include "progress.h"

#include <cstdio>

void print_progress(int t, int nT)
{
    printf("\b\b\b\b\b%0.3f", static_cast<double>(t) / static_cast<double>(nT - 1));
    fflush(stdout);
}
