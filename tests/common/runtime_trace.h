// Reading the CPU runtime's call trace (CPU_RUNTIME_TRACE) in tests: one
// record per line, in the format README.md describes under "Call trace".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TraceRecord {
    std::string call;  // "cudaMallocAsync", ..., "cudaLaunchKernel"
    int current = -1;  // the calling thread's current device, -1 for "none"
    int result = 0;    // the cudaError_t the call returned
    // Every key=value field after the call name, "current" and "result"
    // included, in line order.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string line;  // the whole line, for failure messages

    bool has(const std::string& key) const;
    // The value of `key`; throws std::out_of_range, naming the line, when the
    // line has no such field.
    const std::string& field(const std::string& key) const;
    // The "args" of a launch split at the commas; empty for a kernel without
    // parameters.
    std::vector<std::string> arguments() const;
};

// Every line of the trace in `text`; throws std::runtime_error naming the
// first malformed line.
std::vector<TraceRecord> parse_runtime_trace(const std::string& text);

// Every line of the trace file at `path`; throws std::runtime_error when the
// file cannot be read or a line is malformed.
std::vector<TraceRecord> read_runtime_trace(const std::string& path);

// The records of the calls named in `calls`, in trace order.
std::vector<TraceRecord> records_of(const std::vector<TraceRecord>& records, const std::vector<std::string>& calls);

// The "hash" a host-to-device copy of these bytes carries: 64-bit FNV-1a
// as 16 lower-case hex digits.
std::string trace_hash(const void* data, size_t count);
template <typename T>
std::string trace_hash(const std::vector<T>& values)
{
    return trace_hash(values.data(), values.size() * sizeof(T));
}
