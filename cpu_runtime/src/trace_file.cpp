// The trace file: opened with the configuration, written one whole line at a
// time under its own lock.
#include "trace.h"

#include "runtime_state.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace cpu_runtime {
namespace {

struct TraceFile {
    std::mutex mutex;  // guards fd and orders the lines
    int fd = -1;
};

// Never destroyed, like the state: a caller may still trace during exit.
TraceFile& trace_file()
{
    static TraceFile* const instance = new TraceFile;
    return *instance;
}

std::atomic<bool> trace_open{false};

}  // namespace

void start_trace(const std::string& path)
{
    TraceFile& file = trace_file();
    std::lock_guard<std::mutex> lock(file.mutex);
    if (file.fd >= 0)
        close(file.fd);
    file.fd = -1;
    trace_open.store(false);
    if (path.empty())
        return;
    // Unbuffered writes: the lines stay even when the process aborts.
    file.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (file.fd < 0) {
        std::fprintf(stderr, "cpu_runtime: cannot open CPU_RUNTIME_TRACE file \"%s\": %s\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    trace_open.store(true);
}

bool tracing()
{
    // The first call of the process reads the configuration, which opens the file.
    state();
    return trace_open.load(std::memory_order_relaxed);
}

void write_trace_line(const std::string& line)
{
    TraceFile& file = trace_file();
    std::lock_guard<std::mutex> lock(file.mutex);
    size_t written = 0;
    while (file.fd >= 0 && written < line.size()) {
        const ssize_t count = write(file.fd, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += static_cast<size_t>(count);
    }
}

}  // namespace cpu_runtime

bool cpu_runtime_tracing(void)
{
    return cpu_runtime::tracing();
}
