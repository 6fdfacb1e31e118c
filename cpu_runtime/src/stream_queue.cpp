// Stream creation, destruction, queueing and synchronisation.
#include "stream_queue.h"

#include "runtime_state.h"
#include "trace.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

namespace cpu_runtime {
namespace {

void serve(cudaStream_t s)
{
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        // Stopping wakes the worker but does not end it while work remains: with `stopping` set
        // and two operations queued, both still run before the empty queue leads to the exit
        // below.
        s->work_ready.wait(lock, [&] { return s->stopping || !s->queue.empty(); });
        if (s->queue.empty()) {
            s->finished = true;
            // Notified with the lock held: stop_stream cannot return from its wait until the lock
            // is free, so release_all_streams cannot delete the stream while the worker is still
            // using `idle`.
            s->idle.notify_all();
            return;
        }
        std::function<void()> operation = std::move(s->queue.front());
        s->queue.pop_front();
        // The operation has left the queue but has not finished, so `busy` keeps drain_stream
        // waiting. The lock is dropped while it runs so that callers can go on queueing.
        s->busy = true;
        lock.unlock();
        operation();
        // Destroys what the operation captured while `busy` is still set, so that these objects
        // are gone before a drain returns, and with the lock free, so that their destructors do
        // not run under it.
        operation = nullptr;
        lock.lock();
        s->busy = false;
        if (s->queue.empty())
            s->idle.notify_all();
    }
}

// The worker runs what is still queued and then ends by itself: nothing
// waits for it, as a destroyed stream's work finishes on a GPU too.
void retire_stream(cudaStream_t s)
{
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->stopping = true;
    }
    s->work_ready.notify_all();
    s->worker.detach();
}

// Retires the stream and waits until its worker has finished.
void stop_stream(cudaStream_t s)
{
    // A stream that was already destroyed has a detached worker, which is not joinable, and
    // detaching it twice would throw. Only live streams are retired here; for both kinds the wait
    // below relies on `finished`.
    if (s->worker.joinable())
        retire_stream(s);
    std::unique_lock<std::mutex> lock(s->mutex);
    s->idle.wait(lock, [&] { return s->finished; });
}

}  // namespace

bool is_default_stream(cudaStream_t stream)
{
    // Other handles are addresses of CUstream_st objects, which cannot be as low as 0, 1 or 2.
    const uintptr_t handle = reinterpret_cast<uintptr_t>(stream);
    return handle <= 2;
}

cudaError_t stream_device(cudaStream_t stream, bool require_current, int* device)
{
    int current = 0;
    // Asked before the state lock is taken, since current_device locks the same mutex. A failure
    // matters only for a default stream or with `require_current`; otherwise the stream's own
    // device is enough.
    const cudaError_t current_error = current_device(&current);
    if (is_default_stream(stream)) {
        if (current_error != cudaSuccess)
            return current_error;
        *device = current;
        return cudaSuccess;
    }
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The handle is looked up by value before it is dereferenced, as an unknown one may not point
    // to a stream at all.
    if (s.live_streams.count(stream) == 0)
        return cudaErrorInvalidResourceHandle;
    if (require_current && (current_error != cudaSuccess || stream->device != current))
        return cudaErrorInvalidResourceHandle;
    *device = stream->device;
    return cudaSuccess;
}

bool known_stream(cudaStream_t stream, int* device, int* serial)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Default handles are in neither collection and give false. Retired streams stay allocated
    // until a reset, so reading their fields below is valid.
    if (s.live_streams.count(stream) == 0 &&
        std::find(s.retired_streams.begin(), s.retired_streams.end(), stream) == s.retired_streams.end())
        return false;
    *device = stream->device;
    *serial = stream->serial;
    return true;
}

cudaError_t enqueue(cudaStream_t stream, bool require_current, std::function<void()> operation)
{
    int device = 0;
    const cudaError_t error = stream_device(stream, require_current, &device);
    if (error != cudaSuccess)
        return error;
    if (!is_default_stream(stream)) {
        State& s = state();
        // Pushed under the state lock, so that a concurrent destroy either
        // comes first (and the handle is refused) or drains this operation.
        std::lock_guard<std::mutex> state_lock(s.mutex);
        // stream_device released the lock after its own check, so the stream may have been
        // destroyed in between and must be looked up again.
        if (s.live_streams.count(stream) == 0)
            return cudaErrorInvalidResourceHandle;
        if (!s.config.synchronous) {
            {
                std::lock_guard<std::mutex> lock(stream->mutex);
                stream->queue.push_back(std::move(operation));
            }
            // The state lock is still held here, so release_all_streams cannot collect and delete
            // the stream between the push and the notification.
            stream->work_ready.notify_one();
            return cudaSuccess;
        }
    }
    // Reached by default streams and in synchronous mode, with both locks released, so the
    // operation runs on the calling thread and may itself call functions that take the state lock.
    operation();
    return cudaSuccess;
}

void drain_stream(cudaStream_t s)
{
    std::unique_lock<std::mutex> lock(s->mutex);
    // Both conditions are needed: an empty queue may still have its last operation running.
    // Operations queued during the wait prolong it, while a retired stream whose work is done
    // returns at once.
    s->idle.wait(lock, [&] { return s->queue.empty() && !s->busy; });
}

void drain_device(int device)
{
    std::vector<cudaStream_t> streams;
    {
        // The handles are copied so that the waiting happens without the state lock; otherwise
        // other runtime calls would block, and an operation needing that lock could never finish.
        // The copies stay valid after a destroy because retired streams are freed only by a reset.
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Work issued to a stream destroyed since still belongs to the device.
        for (cudaStream_t stream : s.live_streams)
            if (stream->device == device)
                streams.push_back(stream);
        for (cudaStream_t stream : s.retired_streams)
            if (stream->device == device)
                streams.push_back(stream);
    }
    for (cudaStream_t stream : streams)
        drain_stream(stream);
}

void release_all_streams()
{
    std::vector<cudaStream_t> streams;
    {
        // The registry is emptied first, so from here on other threads are refused with these
        // handles. Stopping follows outside the lock, since the remaining operations still run to
        // their end and may need it.
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        streams.assign(s.live_streams.begin(), s.live_streams.end());
        streams.insert(streams.end(), s.retired_streams.begin(), s.retired_streams.end());
        s.live_streams.clear();
        s.retired_streams.clear();
        std::fill(std::begin(s.streams_created), std::end(s.streams_created), 0);
    }
    for (cudaStream_t stream : streams) {
        stop_stream(stream);
        delete stream;
    }
}

}  // namespace cpu_runtime

using namespace cpu_runtime;

namespace {

cudaError_t get_priority_range(int* least_priority, int* greatest_priority)
{
    if (cudaError_t fault = injected_fault("cudaDeviceGetStreamPriorityRange", cudaErrorInvalidDevice))
        return fault;
    // Either output may be null, and is then skipped without an error.
    if (least_priority != nullptr)
        *least_priority = least_stream_priority;
    if (greatest_priority != nullptr)
        *greatest_priority = greatest_stream_priority;
    return cudaSuccess;
}

cudaError_t create_stream(cudaStream_t* stream, unsigned int flags, int priority)
{
    if (cudaError_t fault = injected_fault("cudaStreamCreateWithPriority", cudaErrorInvalidValue))
        return fault;
    if (stream == nullptr || (flags != cudaStreamDefault && flags != cudaStreamNonBlocking))
        return record_error(cudaErrorInvalidValue);
    int device = 0;
    if (cudaError_t error = current_device(&device))
        return record_error(error);
    cudaStream_t created = new CUstream_st;
    created->device = device;
    // The greater priority is the smaller number, so -5 is the lower bound: a request of 3 becomes
    // 0 and one of -9 becomes -5.
    created->priority = std::clamp(priority, greatest_stream_priority, least_stream_priority);
    created->flags = flags;
    try {
        // The worker starts only after the fields above are set. If no thread can be started, the
        // stream is not yet registered, so deleting it is all the cleanup needed.
        created->worker = std::thread(serve, created);
    } catch (const std::system_error&) {
        delete created;
        return record_error(cudaErrorMemoryAllocation);
    }
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The counter is read before it is incremented, so a device's first stream gets serial 0.
        // A creation that failed above uses up no number.
        created->serial = s.streams_created[device]++;
        s.live_streams.insert(created);
    }
    *stream = created;
    return cudaSuccess;
}

cudaError_t destroy_stream(cudaStream_t stream)
{
    if (cudaError_t fault = injected_fault("cudaStreamDestroy", cudaErrorInvalidValue))
        return fault;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Default handles are never in this set, so they are refused like unknown or already destroyed
    // ones.
    if (s.live_streams.erase(stream) == 0)
        return record_error(cudaErrorInvalidResourceHandle);
    // As on a GPU the call returns at once; the queue is drained, not
    // discarded, since its work was issued and must happen.
    retire_stream(stream);
    s.retired_streams.push_back(stream);
    return cudaSuccess;
}

cudaError_t synchronize_stream(cudaStream_t stream)
{
    if (cudaError_t fault = injected_fault("cudaStreamSynchronize", cudaErrorInvalidValue))
        return fault;
    int device = 0;
    // Passing false allows waiting for a stream of a device that is not current. A default stream
    // has nothing to drain, as its operations ran at issue.
    if (cudaError_t error = stream_device(stream, false, &device))
        return record_error(error);
    if (!is_default_stream(stream))
        drain_stream(stream);
    return cudaSuccess;
}

cudaError_t synchronize_device()
{
    if (cudaError_t fault = injected_fault("cudaDeviceSynchronize", cudaErrorInvalidValue))
        return fault;
    int device = 0;
    if (cudaError_t error = current_device(&device))
        return record_error(error);
    // Covers destroyed streams that are still finishing their queues as well as live ones.
    drain_device(device);
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaDeviceGetStreamPriorityRange(int* least_priority, int* greatest_priority)
{
    TraceLine line("cudaDeviceGetStreamPriorityRange");
    const cudaError_t result = get_priority_range(least_priority, greatest_priority);
    line.produced("least_priority", result, least_priority).produced("greatest_priority", result, greatest_priority);
    return line.finish(result);
}

cudaError_t cudaStreamCreateWithPriority(cudaStream_t* stream, unsigned int flags, int priority)
{
    TraceLine line("cudaStreamCreateWithPriority");
    const cudaError_t result = create_stream(stream, flags, priority);
    // The priority traced is the one requested, not the clamped value stored in the stream.
    line.produced("stream", result, stream).number("flags", flags).number("priority", priority);
    return line.finish(result);
}

cudaError_t cudaStreamDestroy(cudaStream_t stream)
{
    TraceLine line("cudaStreamDestroy");
    line.stream("stream", stream);
    return line.finish(destroy_stream(stream));
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream)
{
    TraceLine line("cudaStreamSynchronize");
    line.stream("stream", stream);
    return line.finish(synchronize_stream(stream));
}

cudaError_t cudaDeviceSynchronize(void)
{
    TraceLine line("cudaDeviceSynchronize");
    return line.finish(synchronize_device());
}
