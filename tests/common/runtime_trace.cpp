// Parsing the CPU runtime's call trace into records.
#include "runtime_trace.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Turns trace text into TraceRecord values and selects among them. read_runtime_trace loads a file
// and passes its text to parse_runtime_trace, which has parse_line handle each line; records_of
// then filters by call name. Parsing is strict: a malformed field or number throws with the
// offending line in the message, so a damaged trace never passes for a shorter one.
int parse_int(const std::string& text, const std::string& line)
{
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size())
        throw std::runtime_error("trace: not a number: \"" + text + "\" in: " + line);
    return value;
}

TraceRecord parse_line(const std::string& line)
{
    TraceRecord record;
    record.line = line;
    std::istringstream words(line);
    words >> record.call;
    for (std::string word; words >> word;) {
        // Only the first '=' splits, so a value may contain '=' or be empty, while "=5" is
        // rejected for its empty key.
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0)
            throw std::runtime_error("trace: field without a key=value form: \"" + word + "\" in: " + line);
        record.fields.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
    // Blank lines are not skipped: they have no call and throw here.
    if (record.call.empty() || !record.has("current") || !record.has("result"))
        throw std::runtime_error("trace: line without call, current or result: " + line);
    const std::string& current = record.field("current");
    record.current = current == "none" ? -1 : parse_int(current, line);
    record.result = parse_int(record.field("result"), line);
    return record;
}

}  // namespace

bool TraceRecord::has(const std::string& key) const
{
    for (const auto& entry : fields)
        if (entry.first == key)
            return true;
    return false;
}

// For a repeated key the first in line order wins. The reference points into fields and lasts only
// as long as the record.
const std::string& TraceRecord::field(const std::string& key) const
{
    for (const auto& entry : fields)
        if (entry.first == key)
            return entry.second;
    throw std::out_of_range("trace: no field \"" + key + "\" in: " + line);
}

std::vector<std::string> TraceRecord::arguments() const
{
    std::vector<std::string> values;
    const std::string& list = field("args");
    // Without this test the loop would return one empty string for a kernel without parameters.
    if (list.empty())
        return values;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        // Empty pieces are kept, so positions stay right: "1,,x" gives "1", "" and "x".
        values.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return values;
        start = comma + 1;
    }
}

std::vector<TraceRecord> parse_runtime_trace(const std::string& text)
{
    std::vector<TraceRecord> records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        records.push_back(parse_line(line));
    return records;
}

std::vector<TraceRecord> read_runtime_trace(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("trace: cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return parse_runtime_trace(text.str());
}

std::vector<TraceRecord> records_of(const std::vector<TraceRecord>& records, const std::vector<std::string>& calls)
{
    std::vector<TraceRecord> chosen;
    for (const TraceRecord& record : records)
        for (const std::string& call : calls)
            if (record.call == call) {
                chosen.push_back(record);
                // A name listed twice in calls must not duplicate the record.
                break;
            }
    return chosen;
}

std::string trace_hash(const void* data, size_t count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // This is the FNV-1a start value, so zero bytes hash to cbf29ce484222325. The multiplication
    // wraps modulo 2^64, as the hash requires.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}
