// The float writer: frames handed over by the time loop are appended to an
// output file (genout.dat) by a thread of its own, through two pinned buffers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <pthread.h>

// One pinned frame buffer.
struct FloatWriterBuffer {
    float* data;      // pinned host array of capacity floats, [0, capacity)
    size_t count;     // floats held; 0 once the writer thread has written them
    size_t capacity;  // frame byte size / 4
    int ready;        // 1: filled, owned by the writer thread; 0: free for the producer
    int last_frame;   // nonzero: the writer thread ends right after writing this buffer
};

// State shared by the main thread and the writer thread; every field is read
// and written with mutex held.
struct FloatWriterContext {
    FloatWriterBuffer buffers[2]; // used alternately
    int write_index;              // buffer the writer thread writes next, 0 or 1
    int fill_index;               // buffer fill_float_buffer fills next, 0 or 1
    pthread_mutex_t mutex;
    pthread_cond_t filled_cond;   // a buffer was filled or stop was set
    pthread_cond_t written_cond;  // the writer thread emptied a buffer
    FILE* file;
    int stop;                     // set by the driver after the time loop
    int frames_filled;            // frames handed over
    int write_failed;             // 1 after a short write, a failed flush or a failed close
};

// Allocates both pinned buffers of frame_bytes bytes, initialises the mutex and
// conditions and creates or truncates file_name. Returns 0, or -1 with
// everything acquired released again. A frame size of 0 is valid.
int init_float_writer(FloatWriterContext* context, const char* file_name, size_t frame_bytes);

// Copies count floats of frame into the next free buffer (waiting while it is
// still unwritten) and hands it to the writer thread; last nonzero ends the
// thread after that frame. A count above the capacity is truncated with a
// warning on standard output. Returns 0.
int fill_float_buffer(FloatWriterContext* context, const float* frame, size_t count, int last);

// Writer thread body (argument: the FloatWriterContext*): writes ready buffers
// in hand-over order, flushing after each, until a last frame or stop with
// nothing ready. Returns null.
void* float_writer_thread(void* context);

// Closes the file and releases the buffers, mutex and conditions; call after
// the writer thread has been joined.
void cleanup_float_writer(FloatWriterContext* context);
