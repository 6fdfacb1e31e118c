// Test hook: returns the runtime to its state at process start.
#include "cpu_runtime_testing.h"

#include "memory_registry.h"
#include "runtime_state.h"
#include "stream_queue.h"
#include "trace.h"

using namespace cpu_runtime;

void cpu_runtime_reset(void)
{
    release_all_streams();
    release_all_allocations();
    State& s = state();
    std::string trace_path;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.peer_enabled.clear();
        s.pool_access.clear();
        s.call_counts.clear();
        for (auto& count : s.launches)
            count.store(0);
        s.config = read_config();
        s.faults_armed.store(!s.config.faults.empty());
        s.kernel_choice.store(s.config.kernels);
        trace_path = s.config.trace_path;
        // Every thread's last error and current device start over.
        s.generation.fetch_add(1, std::memory_order_release);
    }
    // A new trace, whose names count from the start again.
    start_trace(trace_path);
}
