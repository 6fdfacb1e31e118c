// The call trace (CPU_RUNTIME_TRACE): one line per runtime call and kernel
// launch, in the format that README.md describes under "Call trace".
#pragma once

#include <cpu_kernel_launch.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <string>

namespace cpu_runtime {

// Truncates and opens `path` as the trace, or ends tracing when it is empty;
// a file that cannot be opened is reported and leaves tracing off.
void start_trace(const std::string& path);

// True while a trace file is open.
bool tracing();

// Writes one whole line (with its newline) at once, so that lines of
// concurrent callers never mix and a process that dies keeps what it wrote.
void write_trace_line(const std::string& line);

// The demangled name of the kernel at `address` without its parameter list,
// "?" when the executable exports no symbol that starts there.
std::string kernel_name(const void* address);

// 64-bit FNV-1a of `count` bytes at `data`.
unsigned long long fnv1a_64(const void* data, size_t count);

// The line of one call, built while the call runs and written by finish().
// Created while tracing is off, every member does nothing, so that a call
// pays only for the check.
class TraceLine {
public:
    // Starts the line with the call's name and the calling thread's current
    // device at the call.
    explicit TraceLine(const char* call);

    explicit operator bool() const { return active_; }

    template <typename Integer>
    TraceLine& number(const char* key, Integer value)
    {
        if (active_)
            text(key, std::to_string(value));
        return *this;
    }
    TraceLine& text(const char* key, const std::string& value);
    TraceLine& pointer(const char* key, const void* value);
    TraceLine& stream(const char* key, cudaStream_t value);
    TraceLine& pool(const char* key, cudaMemPool_t value);
    // The `count` descriptors at `list` as <location>:<id>:<flags>,
    // comma-separated; "null" for a null list.
    TraceLine& access_list(const char* key, const cudaMemAccessDesc* list, size_t count);
    TraceLine& copy_kind(const char* key, cudaMemcpyKind kind);
    TraceLine& shape(const char* key, dim3 value);
    TraceLine& arguments(const char* key, const cpu_runtime_trace_argument* arguments, size_t count);
    // What a call stored through an output parameter; "-" when the call
    // failed or the parameter is null.
    TraceLine& produced(const char* key, cudaError_t result, const int* value);
    TraceLine& produced(const char* key, cudaError_t result, void* const* value);
    TraceLine& produced(const char* key, cudaError_t result, const cudaStream_t* value);
    TraceLine& produced(const char* key, cudaError_t result, const cudaMemPool_t* value);
    // The hash of the bytes a successful host-to-device copy read, "-" when
    // the call failed.
    TraceLine& hash(const char* key, cudaError_t result, const void* source, size_t count);

    // Writes the line with `result` and returns `result`.
    cudaError_t finish(cudaError_t result);

private:
    bool active_;
    std::string line_;
};

}  // namespace cpu_runtime
