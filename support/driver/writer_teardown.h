// Stop of the float writer after the time loop.
#pragma once

#include <pthread.h>

#include "float_writer.h"

// Sets stop under the writer's mutex, signals it, joins the writer thread and
// releases the context with cleanup_float_writer. Returns 0, or 1 after a line
// on standard error when genout.dat could not be written completely; the
// driver finishes its teardown and then ends with that status.
int stop_float_writer(FloatWriterContext* writer, pthread_t writer_thread);
