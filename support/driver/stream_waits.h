// The host waits that separate the phases of a time step.
#pragma once

#include <initializer_list>

#include "gpu_streams.h"

// For each GPU in index order, made current: waits for the listed streams of
// it, in list order.
void wait_for_streams(const char* file, int line, const char* function, int ngpu, gpu_stream_tables streams,
                      std::initializer_list<int> which);

// For each GPU in index order, made current: waits until all its work is done.
void synchronize_gpus(const char* file, int line, const char* function, int ngpu);
