// Start of the float writer on genout.dat, its thread and the staging frame.
#pragma once

#include <pthread.h>

#include "float_writer.h"

// init_float_writer on "genout.dat" with frames of ncoordsout floats, the
// writer thread, "Starting time stepping loop...", "Progress :      " and the
// zeroed pinned *staging_frame of ncoordsout floats (null for none), in this
// order. Returns 0, or 1 after its message when the writer cannot be set up
// (perror("Failed to initialize float writer")) or its thread cannot be
// started; the driver then returns 1.
int start_float_writer(const char* file, int line, const char* function, FloatWriterContext* writer,
                       pthread_t* writer_thread, int ncoordsout, float** staging_frame);
