// The float writer's set-up, hand-over, writer thread and release.
#include "float_writer.h"

#include <cuda_runtime.h>

#include <cstring>

namespace {

// A frame of no floats needs no buffer: it stays null, and no pinned
// allocation of 0 bytes is asked for, which some CUDA versions answer
// without setting the pointer. Any other request must produce a buffer.
bool allocate_frame_buffer(float** data, size_t frame_bytes)
{
    *data = nullptr;
    if (frame_bytes == 0)
        return true;
    if (cudaMallocHost(reinterpret_cast<void**>(data), frame_bytes) != cudaSuccess) {
        *data = nullptr;
        return false;
    }
    return *data != nullptr;
}

void empty_buffer(FloatWriterBuffer* buffer, size_t frame_bytes)
{
    buffer->count = 0;
    buffer->capacity = frame_bytes / 4;
    buffer->ready = 0;
    buffer->last_frame = 0;
}

} // namespace

int init_float_writer(FloatWriterContext* context, const char* file_name, size_t frame_bytes)
{
    FloatWriterBuffer* buffers = context->buffers;
    if (!allocate_frame_buffer(&buffers[0].data, frame_bytes))
        return -1;
    empty_buffer(&buffers[0], frame_bytes);
    if (!allocate_frame_buffer(&buffers[1].data, frame_bytes)) {
        cudaFreeHost(buffers[0].data);
        return -1;
    }
    empty_buffer(&buffers[1], frame_bytes);
    context->write_index = 0;
    context->fill_index = 0;
    context->stop = 0;
    context->frames_filled = 0;
    context->write_failed = 0;
    pthread_mutex_init(&context->mutex, nullptr);
    pthread_cond_init(&context->filled_cond, nullptr);
    pthread_cond_init(&context->written_cond, nullptr);
    context->file = fopen(file_name, "wb");
    if (context->file == nullptr) {
        cudaFreeHost(buffers[0].data);
        cudaFreeHost(buffers[1].data);
        pthread_mutex_destroy(&context->mutex);
        pthread_cond_destroy(&context->filled_cond);
        pthread_cond_destroy(&context->written_cond);
        return -1;
    }
    return 0;
}

int fill_float_buffer(FloatWriterContext* context, const float* frame, size_t count, int last)
{
    pthread_mutex_lock(&context->mutex);
    FloatWriterBuffer* buffer = &context->buffers[context->fill_index];
    while (buffer->ready)
        pthread_cond_wait(&context->written_cond, &context->mutex);
    if (count > buffer->capacity) {
        printf("Warning: Float array size (%zu) exceeds buffer capacity (%zu), truncating\n", count,
               buffer->capacity);
        count = buffer->capacity;
    }
    // No copy of an empty frame: its buffer may be a null pointer.
    if (count > 0)
        memcpy(buffer->data, frame, count * sizeof(float));
    buffer->count = count;
    buffer->ready = 1;
    buffer->last_frame = last;
    context->frames_filled += 1;
    context->fill_index = (context->fill_index + 1) % 2;
    pthread_cond_signal(&context->filled_cond);
    pthread_mutex_unlock(&context->mutex);
    return 0;
}

void* float_writer_thread(void* argument)
{
    FloatWriterContext* context = static_cast<FloatWriterContext*>(argument);
    for (;;) {
        pthread_mutex_lock(&context->mutex);
        // ready before stop: a thread told to stop still writes every waiting frame.
        FloatWriterBuffer* buffer = &context->buffers[context->write_index];
        while (!buffer->ready) {
            if (context->stop) {
                pthread_mutex_unlock(&context->mutex);
                return nullptr;
            }
            pthread_cond_wait(&context->filled_cond, &context->mutex);
        }
        if (buffer->count != 0) {
            const size_t written = fwrite(buffer->data, sizeof(float), buffer->count, context->file);
            if (written != buffer->count) {
                fprintf(stderr, "Warning: Only wrote %zu of %zu floats\n", written, buffer->count);
                context->write_failed = 1;
            }
            if (fflush(context->file) != 0)
                context->write_failed = 1;
        }
        const int last_frame = buffer->last_frame;
        buffer->count = 0;
        buffer->ready = 0;
        buffer->last_frame = 0;
        context->write_index = (context->write_index + 1) % 2;
        pthread_cond_signal(&context->written_cond);
        pthread_mutex_unlock(&context->mutex);
        if (last_frame)
            return nullptr;
    }
}

void cleanup_float_writer(FloatWriterContext* context)
{
    if (context->file != nullptr) {
        if (fclose(context->file) != 0)
            context->write_failed = 1;
        context->file = nullptr;
    }
    cudaFreeHost(context->buffers[0].data);
    cudaFreeHost(context->buffers[1].data);
    pthread_mutex_destroy(&context->mutex);
    pthread_cond_destroy(&context->filled_cond);
    pthread_cond_destroy(&context->written_cond);
}
