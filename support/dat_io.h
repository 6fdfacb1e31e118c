// Raw .dat files: headerless runs of 4-byte little-endian values, read into and
// written from caller storage in one bulk transfer.
#pragma once

// Reads up to count 4-byte values from the start of file_name into destination,
// printing "Reading data from file ..." and "Closing file ..." on standard output.
// A missing file leaves destination untouched; a short one fills only its front.
// Returns the number of whole values read, or -1 when the file could not be opened.
// A file longer than count values is read the same way, with a warning on
// standard error that gives both sizes in bytes (and, for a file of exactly
// twice the size, that it looks like 8-byte values).
int import_float_data(const char* file_name, float* destination, int count);

// The same reader for an int32 destination.
int import_int_data(const char* file_name, int* destination, int count);

// The reader behind both, into 4-byte storage of either type. When file_bytes
// is not null it receives the file's size in bytes, -1 when the file could
// not be opened (when the size cannot be measured, or the read stops before
// the measured end, the bytes read), so a caller can tell a missing file from
// a short one and say by how much.
int import_raw_data(const char* file_name, void* destination, int count, long long* file_bytes);

// Creates or truncates file_name and writes the count values of values as a raw
// .dat file, with "Writing data to file ..." and "Closing file ..." on standard output.
void export_float_data_file(const char* file_name, float* values, int count);

// Appends the count values of values to file_name (created when missing); prints
// only the open and short-write errors, so repeated calls build one raw file.
void export_float_data_file_silent(const char* file_name, float* values, int count);
