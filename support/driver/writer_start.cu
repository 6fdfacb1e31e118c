// Start of the float writer, its thread and the pinned staging frame.
#include "writer_start.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <cuda_runtime.h>

#include "check_cuda.h"
#include "device_arrays.h"

int start_float_writer(const char* file, int line, const char* function, FloatWriterContext* writer,
                       pthread_t* writer_thread, int ncoordsout, float** staging_frame)
{
    const size_t frame_bytes = bytes_of(ncoordsout);
    if (init_float_writer(writer, "genout.dat", frame_bytes) != 0) {
        perror("Failed to initialize float writer");
        return 1;
    }
    int started = pthread_create(writer_thread, nullptr, float_writer_thread, writer);
    if (started != 0) {
        // Without the thread the second hand-over would wait for ever.
        fprintf(stderr, "Error: could not start the float writer thread: %s\n", strerror(started));
        cleanup_float_writer(writer);
        return 1;
    }
    puts("Starting time stepping loop...");
    printf("Progress :      ");
    allocate_pinned(file, line, function, ncoordsout, staging_frame);
    // Frame positions of output points that no GPU holds stay 0.
    if (ncoordsout > 0)
        memset(*staging_frame, 0, frame_bytes);
    return 0;
}
