// Streams as in-order queues, each drained by a worker thread of its own.
#pragma once

#include <cuda_runtime.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

struct CUstream_st {
    int device;
    int serial;  // 0 for the first stream of its device since start or reset
    int priority;
    unsigned flags;
    std::mutex mutex;  // guards queue, busy, stopping and finished
    std::condition_variable work_ready;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;  // operations not yet started, in issue order
    bool busy = false;  // an operation is running
    bool stopping = false;
    bool finished = false;  // the worker has run its last operation and returned
    std::thread worker;
};

namespace cpu_runtime {

// Handles 0, cudaStreamLegacy (0x1) and cudaStreamPerThread (0x2) name the
// calling thread's default stream, whose operations run at issue.
bool is_default_stream(cudaStream_t stream);

// The device of a live stream (the current device for a default stream).
// An unknown or destroyed handle, or, with require_current, a stream of a
// device other than the current one, gives cudaErrorInvalidResourceHandle.
cudaError_t stream_device(cudaStream_t stream, bool require_current, int* device);

// The device and serial of a stream created since start or reset, live or
// destroyed; false for any other handle.
bool known_stream(cudaStream_t stream, int* device, int* serial);

// Queues `operation` on `stream` after the same checks as stream_device; a
// default stream, or synchronous mode, runs it here and now.
cudaError_t enqueue(cudaStream_t stream, bool require_current, std::function<void()> operation);

// Waits until everything queued on `stream` has finished.
void drain_stream(cudaStream_t stream);

// Waits for every live stream of `device`.
void drain_device(int device);

// Drains, stops and frees every stream, live or destroyed (reset only).
void release_all_streams();

}  // namespace cpu_runtime
