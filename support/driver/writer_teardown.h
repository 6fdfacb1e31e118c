// The end of the time loop's output: the last line, the staging frame and the
// float writer.
#pragma once

#include <pthread.h>

#include "float_writer.h"

// Prints "\nDone.", releases the pinned staging_frame (its result not
// examined), then sets stop under the writer's mutex, signals it, joins the
// writer thread and releases the context with cleanup_float_writer. Returns
// 0, or 1 after a line on standard error when genout.dat could not be
// written completely; the driver finishes its teardown and then ends with
// that status.
int finish_output(FloatWriterContext* writer, pthread_t writer_thread, float* staging_frame);
