// Reads the CPU runtime's configuration from its environment variables.
#include "runtime_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cpu_runtime {
namespace {

// Accepts a decimal number only if it reaches the end of the text: "12" parses, "12x" does not.
// `*value` is written on success alone.
bool parse_int(const std::string& text, long long* value)
{
    // Needed because `strtoll` consumes nothing from an empty text and leaves `end` at the
    // terminator, which would pass for a valid 0.
    if (text.empty())
        return false;
    // `strtoll` reports overflow through `errno` and never clears it, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *value = parsed;
    return true;
}

// Keeps empty parts, so n separators give n + 1 parts: "0:1," split at the comma yields "0:1" and
// an empty string. The callers reject such an empty entry with a warning.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

void warn_ignored(const char* variable, const std::string& entry)
{
    std::fprintf(stderr, "cpu_runtime: ignoring malformed %s entry \"%s\"\n", variable, entry.c_str());
}

// An unset variable means one device, but one that is set and empty fails to parse and means none.
int read_device_count()
{
    const char* text = std::getenv("CPU_RUNTIME_DEVICES");
    if (text == nullptr)
        return 1;
    long long count = 0;
    // A malformed or out-of-range count means no usable device, as a machine
    // whose driver finds no GPU: the programs then stop at their first check.
    if (!parse_int(text, &count) || count < 0 || count > max_devices)
        return 0;
    return static_cast<int>(count);
}

// "0:1,2" yields the pair {0, 1} and a warning for "2": a bad entry is dropped without losing the
// others. Pairs keep their order, so blocking both directions takes "0:1,1:0".
std::set<std::pair<int, int>> read_no_peer()
{
    std::set<std::pair<int, int>> pairs;
    const char* text = std::getenv("CPU_RUNTIME_NO_PEER");
    if (text == nullptr || *text == '\0')
        return pairs;
    for (const std::string& entry : split(text, ',')) {
        const std::vector<std::string> fields = split(entry, ':');
        long long device = 0, peer = 0;
        // The field count comes first, since the later tests index both fields. Ordinals are
        // bounded by `max_devices` rather than by the configured count, and the bound also makes
        // the casts to int lossless.
        if (fields.size() != 2 || !parse_int(fields[0], &device) || !parse_int(fields[1], &peer) || device < 0 ||
            peer < 0 || device >= max_devices || peer >= max_devices) {
            warn_ignored("CPU_RUNTIME_NO_PEER", entry);
            continue;
        }
        pairs.insert({static_cast<int>(device), static_cast<int>(peer)});
    }
    return pairs;
}

// An entry is function:call or function:call:code, with calls counted from 1. "cudaMemcpy:3" keeps
// code 0, for which `injected_fault` substitutes the error that fits the function. An explicit 0
// is refused, as it could not be told from a missing code.
std::vector<FaultRule> read_faults()
{
    std::vector<FaultRule> rules;
    const char* text = std::getenv("CPU_RUNTIME_FAIL");
    if (text == nullptr || *text == '\0')
        return rules;
    for (const std::string& entry : split(text, ',')) {
        const std::vector<std::string> fields = split(entry, ':');
        long long call = 0, code = 0;
        // Codes stay below 1024, the range of the cudaError enumeration.
        const bool well_formed = (fields.size() == 2 || fields.size() == 3) && !fields[0].empty() &&
                                 parse_int(fields[1], &call) && call >= 1 &&
                                 (fields.size() == 2 || (parse_int(fields[2], &code) && code > 0 && code < 1024));
        if (!well_formed) {
            warn_ignored("CPU_RUNTIME_FAIL", entry);
            continue;
        }
        rules.push_back({fields[0], call, static_cast<cudaError_t>(code)});
    }
    return rules;
}

// An unknown value is reported and then treated like an unset one, so a typing error does not stop
// the program.
KernelChoice read_kernel_choice()
{
    const char* text = std::getenv("CPU_RUNTIME_KERNELS");
    if (text == nullptr || *text == '\0')
        return KernelChoice::best;
    const std::string value = text;
    if (value == "baseline")
        return KernelChoice::baseline;
    if (value == "generic")
        return KernelChoice::generic;
    warn_ignored("CPU_RUNTIME_KERNELS", value);
    return KernelChoice::best;
}

// Just the exact text "1" switches a flag on; "true" or "01" leaves it off without a warning.
bool flag_set(const char* variable)
{
    const char* text = std::getenv(variable);
    return text != nullptr && std::string(text) == "1";
}

}  // namespace

Config read_config()
{
    Config config;
    config.device_count = read_device_count();
    config.no_peer = read_no_peer();
    config.synchronous = flag_set("CPU_RUNTIME_SYNC");
    config.report = flag_set("CPU_RUNTIME_REPORT");
    config.faults = read_faults();
    const char* trace = std::getenv("CPU_RUNTIME_TRACE");
    config.trace_path = trace != nullptr ? trace : "";
    config.kernels = read_kernel_choice();
    return config;
}

}  // namespace cpu_runtime
