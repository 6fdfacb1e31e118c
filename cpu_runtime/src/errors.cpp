// Last-error slot, error texts and injected faults.
#include "runtime_state.h"
#include "trace.h"

namespace cpu_runtime {

// Hands its argument back so that callers can store and return an error in one statement. A later
// error replaces an earlier one, and successful calls do not come through here, so they leave a
// pending error in place.
cudaError_t record_error(cudaError_t error)
{
    thread_slot().last_error = error;
    return error;
}

// Returns `cudaSuccess` when the call should go ahead. Otherwise it returns the error to report,
// already recorded for this thread.
cudaError_t injected_fault(const char* function, cudaError_t fitting)
{
    State& s = state();
    // Without armed faults, calls skip the mutex and are not counted.
    if (!s.faults_armed.load(std::memory_order_relaxed))
        return cudaSuccess;
    cudaError_t code = cudaSuccess;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Counts are kept per function name in the shared state, so calls from different threads
        // add up. A rule for call 3 of `cudaMemcpy` fires once, on the third call whichever thread
        // makes it.
        const long long call = ++s.call_counts[function];
        // The loop does not stop at a match, so of two rules for the same call the later one
        // decides.
        for (const FaultRule& rule : s.config.faults)
            if (rule.call == call && rule.function == function)
                code = rule.code != cudaSuccess ? rule.code : fitting;
    }
    if (code != cudaSuccess)
        record_error(code);
    return code;
}

}  // namespace cpu_runtime

using namespace cpu_runtime;

cudaError_t cudaGetLastError(void)
{
    TraceLine line("cudaGetLastError");
    ThreadSlot& slot = thread_slot();
    const cudaError_t error = slot.last_error;
    // Reading clears the slot: a second call in a row returns `cudaSuccess`. Other threads' slots
    // are untouched.
    slot.last_error = cudaSuccess;
    return line.finish(error);
}

const char* cudaGetErrorString(cudaError_t error)
{
    switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInitializationError: return "initialization error";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorInsufficientDriver: return "CUDA driver version is insufficient for CUDA runtime version";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
    case cudaErrorNotReady: return "device not ready";
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorPeerAccessAlreadyEnabled: return "peer access is already enabled";
    case cudaErrorPeerAccessNotEnabled: return "peer access has not been enabled";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    case cudaErrorNotSupported: return "operation not supported";
    case cudaErrorUnknown: return "unknown error";
    }
    // Reached by values with no case above, such as an injected code below 1024 that none of them
    // lists.
    return "unrecognized error code";
}
