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

// Whole 4-byte values that the file still holds from its current position, or
// `wanted` when the stream cannot be measured (a pipe, a device). Asking fread
// for no more than that keeps a trailing partial value out of the destination.
size_t available_elements(FILE* file, size_t wanted)
{
    const long start = ftell(file);
    if (start < 0 || fseek(file, 0, SEEK_END) != 0)
        return wanted;
    const long end = ftell(file);
    if (fseek(file, start, SEEK_SET) != 0 || end <= start)
        return wanted;
    const size_t whole = static_cast<size_t>(end - start) / 4;
    return whole < wanted ? whole : wanted;
}

// One reader for both element types: the values are copied bit for bit.
int import_raw_data(const char* file_name, void* destination, int count)
{
    printf("Reading data from file %s (size: %d bytes)...\n", file_name, reported_bytes(count));
    FILE* file = fopen(file_name, "r");
    if (file == nullptr) {
        printf("Error: Could not open file: %s\n.", file_name);
        return -1;
    }
    // A negative count reads nothing rather than handing fread a huge size.
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    size_t read = 0;
    if (wanted > 0) {
        const size_t request = available_elements(file, wanted);
        if (request > 0)
            read = fread(destination, 4, request, file);
    }
    if (read != wanted)
        printf("Error: Only read %d of %d data elements.", static_cast<int>(read), count);
    fclose(file);
    printf("Closing file %s...\n", file_name);
    return static_cast<int>(read);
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

int import_float_data(const char* file_name, float* destination, int count)
{
    return import_raw_data(file_name, destination, count);
}

int import_int_data(const char* file_name, int* destination, int count)
{
    return import_raw_data(file_name, destination, count);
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
