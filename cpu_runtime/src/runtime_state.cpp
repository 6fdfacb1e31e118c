// The CPU runtime's single state instance, the per-thread slots and the
// report of memory and launches printed at exit.
#include "runtime_state.h"

#include "trace.h"

#include <cstdio>
#include <cstdlib>

namespace cpu_runtime {
namespace {

void print_report()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The setting is read at exit and not at registration, so the configuration of the latest
    // reset decides.
    if (!s.config.report)
        return;
    for (int device = 0; device < s.config.device_count; ++device)
        std::fprintf(stderr, "cpu_runtime: device %d: current %zu bytes, peak %zu bytes\n", device,
                     s.device_usage[device].current, s.device_usage[device].peak);
    std::fprintf(stderr, "cpu_runtime: pinned: current %zu bytes, peak %zu bytes\n", s.pinned_usage.current,
                 s.pinned_usage.peak);
    std::fprintf(stderr, "cpu_runtime: kernel launches: generic %llu, baseline %llu, fma %llu\n",
                 s.launches[0].load(), s.launches[1].load(), s.launches[2].load());
}

// Runs inside the initialiser of the static in state(), so neither read_config nor start_trace may
// call state(): re-entering it is undefined. No lock is needed, as no other thread has the pointer
// yet.
State* create_state()
{
    State* s = new State;
    s->config = read_config();
    s->faults_armed.store(!s->config.faults.empty());
    s->kernel_choice.store(s->config.kernels);
    start_trace(s->config.trace_path);
    std::atexit(print_report);
    return s;
}

}  // namespace

State& state()
{
    static State* const instance = create_state();
    return *instance;
}

ThreadSlot& thread_slot()
{
    thread_local ThreadSlot slot{0, cudaSuccess, 0};
    // The acquire load pairs with the release increment in cpu_runtime_reset. A slot still at
    // generation 0 after the first reset sees 1 and goes back to cudaSuccess and device 0.
    const unsigned generation = state().generation.load(std::memory_order_acquire);
    if (slot.generation != generation)
        slot = ThreadSlot{generation, cudaSuccess, 0};
    return slot;
}

int device_count()
{
    // A reset replaces the configuration under this lock. The mutex is not recursive, so callers
    // must not hold it.
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.config.device_count;
}

// Errors are returned without being recorded, which is left to the caller; `device` is written
// only on success.
cudaError_t current_device(int* device)
{
    const int count = device_count();
    if (count == 0)
        return cudaErrorNoDevice;
    const int current = thread_slot().device;
    // A reset to fewer devices can leave a thread on a device that is gone.
    if (current >= count)
        return cudaErrorInvalidDevice;
    *device = current;
    return cudaSuccess;
}

}  // namespace cpu_runtime
