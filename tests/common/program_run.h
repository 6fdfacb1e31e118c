// Tools for the end-to-end tests: a fresh run directory, raw .dat input files,
// running a program binary there and reading what it wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A fresh, empty directory under $TMPDIR (or /tmp), removed with everything
// in it when the object goes away.
class RunDirectory {
public:
    RunDirectory();
    ~RunDirectory();
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Raw .dat files: 4-byte native-order values, no header. A scalar file holds one value.
void write_float_dat(const std::string& path, const std::vector<float>& values);
void write_int_dat(const std::string& path, const std::vector<int32_t>& values);
void write_float_scalar(const std::string& path, float value);
void write_int_scalar(const std::string& path, int32_t value);
// Writes raw bytes (for files of odd lengths).
void write_bytes(const std::string& path, const std::string& bytes);

// The whole file as float32 values (a trailing partial value is dropped);
// empty when the file does not exist.
std::vector<float> read_float_dat(const std::string& path);
bool file_exists(const std::string& path);
// Size in bytes, -1 when the file does not exist.
long long file_size(const std::string& path);

// True when `part` occurs in `text` (console output, mostly).
inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Line number (from 1) of the first line of the project source file
// `relative_path` (e.g. "support/halo_exchange.cu") that holds `text`; -1
// when none does. Error reports name the line of the failed call.
int source_line_of(const std::string& relative_path, const std::string& text);

struct ProgramResult {
    int exit_status = -1;  // status passed to exit(), -1 when killed by a signal
    int signal = 0;        // the signal that ended the process, 0 if it exited
    std::string out;       // everything written to standard output
    std::string err;       // everything written to standard error
};

// Full path of a built program: TAVORIN_BIN_DIR/<name>.
std::string program_path(const std::string& name);

// Receives each piece of standard output as the program writes it.
using OutputObserver = std::function<void(const std::string& piece)>;

// Runs the program `program` (a path, or a bare name looked up in
// TAVORIN_BIN_DIR) with `arguments` in `directory`, with the environment of
// the test plus `environment` ("NAME=value" entries, which win), and returns
// its exit status and both output streams. Standard input is /dev/null. With
// `on_output`, standard output is a pipe read while the program runs, and
// each piece read goes to `on_output` as it arrives (and into `out` too).
ProgramResult run_program(const std::string& program, const std::string& directory,
                          const std::vector<std::string>& environment = {},
                          const std::vector<std::string>& arguments = {}, const OutputObserver& on_output = {});
