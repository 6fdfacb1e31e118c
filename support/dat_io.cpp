// Reading and writing raw .dat files of 4-byte values.
#include "dat_io.h"

#include <cstdio>

namespace {

// The expected size is reported as count * 4 in 32-bit signed arithmetic;
// a count near 2^31 wraps as it would in the reporting int.
int reported_bytes(int count)
{
    return static_cast<int>(static_cast<unsigned int>(count) * 4u);
}

// Bytes from the current position to the end of the file, or -1 when the
// stream cannot be measured (a pipe, a device).
long long remaining_bytes(FILE* file)
{
    const long start = ftell(file);
    if (start < 0 || fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long end = ftell(file);
    if (fseek(file, start, SEEK_SET) != 0 || end < start)
        return -1;
    return end - start;
}

// Files written with numpy's defaults hold float64 or int64 values; read as
// 4-byte values they are garbage, and nothing else would tell.
void warn_longer_file(const char* file_name, long long file_bytes, long long expected_bytes)
{
    fflush(stdout);
    if (file_bytes == 2 * expected_bytes)
        fprintf(stderr,
                "Warning: input file %s has %lld bytes, twice the %lld bytes expected: it looks like 8-byte values "
                "(float64 or int64, as numpy writes them unless converted with astype(\"<f4\") or "
                "astype(\"<i4\")); its first %lld bytes are read as 4-byte values, the rest is ignored\n",
                file_name, file_bytes, expected_bytes, expected_bytes);
    else
        fprintf(stderr,
                "Warning: input file %s has %lld bytes, more than the %lld bytes expected; the bytes beyond them "
                "are ignored\n",
                file_name, file_bytes, expected_bytes);
}

// One write of count values; reports an open failure or a short write and
// returns whether the file could be opened.
bool write_raw_data(const char* file_name, const char* mode, const float* values, int count)
{
    FILE* file = fopen(file_name, mode);
    if (file == nullptr) {
        printf("Error: Could not open file: %s\n.", file_name);
        return false;
    }
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t written = wanted > 0 ? fwrite(values, 4, wanted, file) : 0;
    if (written != wanted)
        printf("Error: Only wrote %d of %d data elements.", static_cast<int>(written), count);
    fclose(file);
    return true;
}

} // namespace

int import_raw_data(const char* file_name, void* destination, int count, long long* file_bytes)
{
    printf("Reading data from file %s (size: %d bytes)...\n", file_name, reported_bytes(count));
    FILE* file = fopen(file_name, "r");
    if (file == nullptr) {
        printf("Error: Could not open file: %s\n.", file_name);
        if (file_bytes != nullptr)
            *file_bytes = -1;
        return -1;
    }
    // A negative count reads nothing rather than handing fread a huge size.
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    const long long measured = remaining_bytes(file);
    // Asking fread for no more whole values than the file holds keeps a
    // trailing partial value out of the destination.
    size_t request = wanted;
    if (measured >= 0 && static_cast<unsigned long long>(measured / 4) < wanted)
        request = static_cast<size_t>(measured / 4);
    size_t read = 0;
    if (request > 0)
        read = fread(destination, 4, request, file);
    const long long expected_bytes = static_cast<long long>(wanted) * 4;
    // The measure holds only where reading bears it out: a directory opens
    // with a meaningless end, and a read error stops short of it. Beyond the
    // expected bytes one more byte must actually be there.
    long long found = static_cast<long long>(read) * 4;
    if (measured >= 0 && read == request && (measured <= expected_bytes || fgetc(file) != EOF))
        found = measured;
    if (read != wanted)
        printf("Error: Only read %d of %d data elements.", static_cast<int>(read), count);
    else if (found > expected_bytes)
        warn_longer_file(file_name, found, expected_bytes);
    fclose(file);
    printf("Closing file %s...\n", file_name);
    if (file_bytes != nullptr)
        *file_bytes = found;
    return static_cast<int>(read);
}

int import_float_data(const char* file_name, float* destination, int count)
{
    return import_raw_data(file_name, destination, count, nullptr);
}

int import_int_data(const char* file_name, int* destination, int count)
{
    return import_raw_data(file_name, destination, count, nullptr);
}

void export_float_data_file(const char* file_name, float* values, int count)
{
    printf("Writing data to file %s (size: %d bytes)...\n", file_name, reported_bytes(count));
    if (write_raw_data(file_name, "wb", values, count))
        printf("Closing file %s...\n", file_name);
}

void export_float_data_file_silent(const char* file_name, float* values, int count)
{
    write_raw_data(file_name, "ab", values, count);
}
