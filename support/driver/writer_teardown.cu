// The last line of the run, and the stop of the float writer thread and
// release of its context.
#include "writer_teardown.h"

#include <cstdio>

#include <cuda_runtime.h>

int finish_output(FloatWriterContext* writer, pthread_t writer_thread, float* staging_frame)
{
    puts("\nDone.");
    // The last hand-over has copied the frame; no stream uses it any more.
    cudaFreeHost(staging_frame);
    pthread_mutex_lock(&writer->mutex);
    writer->stop = 1;
    pthread_cond_signal(&writer->filled_cond);
    pthread_mutex_unlock(&writer->mutex);
    pthread_join(writer_thread, nullptr);
    // The thread has ended: the flag can be read without the mutex, but
    // cleanup_float_writer may still set it on a failed close.
    cleanup_float_writer(writer);
    if (writer->write_failed) {
        fprintf(stderr, "Error: genout.dat could not be written completely\n");
        return 1;
    }
    return 0;
}
