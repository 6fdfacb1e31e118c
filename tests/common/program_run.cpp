// Running program binaries in throw-away directories for the end-to-end tests.
#include "program_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Gives a test a temporary directory, writes raw binary inputs into it, runs a program there as a
// child process and hands back its output and how it ended. A RunDirectory has to outlive the runs
// and reads that use its path, because its destructor deletes the whole tree. run_program prepares
// environment, arguments and output descriptors before forking, then collects standard output, the
// wait status and standard error in that order. Failures to set up a run throw, while a missing
// result file shows up as an empty vector, false or -1.
extern char** environ;

RunDirectory::RunDirectory()
{
    // A TMPDIR that is set but empty counts as unset, so the directory then goes under /tmp.
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavorin-run-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
    // copy; path_ is taken from the buffer afterwards because only that holds the final name.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
    path_ = buffer.data();
}

RunDirectory::~RunDirectory()
{
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string RunDirectory::file(const std::string& name) const
{
    return path_ + "/" + name;
}

static void write_raw(const std::string& path, const void* data, size_t bytes)
{
    // Truncation makes a repeated write replace the old file entirely, so no tail of a longer
    // earlier one survives. Values go out in the host's byte order with no header.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void write_float_dat(const std::string& path, const std::vector<float>& values)
{
    write_raw(path, values.data(), values.size() * sizeof(float));
}

void write_int_dat(const std::string& path, const std::vector<int32_t>& values)
{
    write_raw(path, values.data(), values.size() * sizeof(int32_t));
}

void write_float_scalar(const std::string& path, float value)
{
    write_raw(path, &value, sizeof value);
}

void write_int_scalar(const std::string& path, int32_t value)
{
    write_raw(path, &value, sizeof value);
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    write_raw(path, bytes.data(), bytes.size());
}

std::vector<float> read_float_dat(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division drops an incomplete last value: 10 bytes give 2 floats and the last 2 bytes are
    // ignored. An empty file gives the same empty vector as one that cannot be opened.
    std::vector<float> values(bytes.size() / sizeof(float));
    if (!values.empty())
        memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

bool file_exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

long long file_size(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

int source_line_of(const std::string& relative_path, const std::string& text)
{
    std::ifstream source(std::string(TAVORIN_SOURCE_DIR) + "/" + relative_path);
    std::string line;
    // Counts from 1 and stops at the first line containing the text; an unopenable source yields
    // no lines and so also ends in -1.
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(text) != std::string::npos)
            return number;
    return -1;
}

std::string program_path(const std::string& name)
{
    return std::string(TAVORIN_BIN_DIR) + "/" + name;
}

static std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads `fd` to its end, passing each piece to `on_output` and keeping it.
static std::string read_to_end(int fd, const OutputObserver& on_output)
{
    std::string all;
    char buffer[4096];
    for (;;) {
        // A read returns whatever is available, up to 4096 bytes, so a piece may end mid-line or
        // join several lines. The observer runs on the calling thread while the program may still
        // be running.
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return all;
        const std::string piece(buffer, static_cast<size_t>(got));
        on_output(piece);
        all += piece;
    }
}

ProgramResult run_program(const std::string& program, const std::string& directory,
                          const std::vector<std::string>& environment, const std::vector<std::string>& arguments,
                          const OutputObserver& on_output)
{
    const std::string path = program.find('/') == std::string::npos ? program_path(program) : program;

    // The test's environment with the given entries replacing same-named ones.
    std::map<std::string, std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        // The key is the part before the first '=', so a later "A=2" replaces "A=1"; text without
        // '=' is its own key.
        entries[text.substr(0, text.find('='))] = text;
    }
    // Host arrays live until exit in every program; an explicit setting wins.
    if (!entries.count("LSAN_OPTIONS"))
        entries["LSAN_OPTIONS"] = "LSAN_OPTIONS=print_suppressions=0:suppressions=" TAVORIN_TEST_COMMON_DIR "/lsan_suppressions.txt";
    // ThreadSanitizer sleeps 1 s at the exit of a process whose other threads
    // still exist, as every program's stream threads do: 100 ms still lets
    // work queued before the exit run into it, and keeps the hundreds of
    // program runs of the tests quick. An explicit setting wins.
    if (!entries.count("TSAN_OPTIONS"))
        entries["TSAN_OPTIONS"] = "TSAN_OPTIONS=atexit_sleep_ms=100";
    // Applied last, so the caller's entries override both the inherited environment and the
    // sanitizer defaults above.
    for (const std::string& text : environment)
        entries[text.substr(0, text.find('='))] = text;
    std::vector<std::string> texts;
    for (auto& entry : entries)
        texts.push_back(entry.second);
    // Pointers are taken only once texts is complete, since growing it could move the strings and
    // leave earlier pointers dangling. texts must stay unchanged until the fork.
    std::vector<char*> envp;
    for (std::string& text : texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    // The streams go to files beside the run, so that no pipe can fill up;
    // an observed standard output is a pipe this process drains.
    char out_name[] = "/tmp/tavorin-out-XXXXXX";
    char err_name[] = "/tmp/tavorin-err-XXXXXX";
    int out_fd = -1, pipe_read_fd = -1;
    if (on_output) {
        int ends[2];
        // Close-on-exec keeps the read end out of the started program, leaving this process as the
        // pipe's reader.
        if (pipe(ends) != 0 || fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pipe_read_fd = ends[0];
        out_fd = ends[1];
    } else {
        out_fd = mkstemp(out_name);
    }
    int err_fd = mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0)
        throw std::runtime_error("mkstemp failed");

    std::vector<std::string> argument_texts = {path};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argument_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // The child makes only plain system calls, as argv and envp were built before the fork. Any
    // failure leaves through _exit(127), which skips the parent's inherited exit handlers and
    // stdio buffers; the caller sees it as exit status 127.
    if (child == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
            chdir(directory.c_str()) != 0)
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must drop its copy of the write end, or read_to_end would never see end of file.
    close(out_fd);
    close(err_fd);

    ProgramResult result;
    if (on_output) {
        // Draining comes before waitpid: a program blocked on a full pipe could not exit, and
        // waiting for it first would deadlock.
        result.out = read_to_end(pipe_read_fd, on_output);
        close(pipe_read_fd);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }

    // Just one of exit_status and signal is assigned, depending on whether the program exited
    // itself or was killed.
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    // The files are read after the child has been reaped, so they hold everything it wrote, and
    // are then unlinked because they lie outside the run directory.
    if (!on_output) {
        result.out = read_whole_file(out_name);
        unlink(out_name);
    }
    result.err = read_whole_file(err_name);
    unlink(err_name);
    return result;
}
