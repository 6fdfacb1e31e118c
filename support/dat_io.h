// Raw .dat files: headerless runs of 4-byte little-endian values, read into and
// written from caller storage in one bulk transfer.
#pragma once

// Reads up to count 4-byte values from the start of file_name into destination,
// printing "Reading data from file ..." and "Closing file ..." on standard output.
// A missing file leaves destination untouched; a short one fills only its front.
// Returns the number of whole values read, or -1 when the file could not be opened.
int import_float_data(const char* file_name, float* destination, int count);

// The same reader for an int32 destination.
int import_int_data(const char* file_name, int* destination, int count);

// Creates or truncates file_name and writes the count values of values as a raw
// .dat file, with "Writing data to file ..." and "Closing file ..." on standard output.
void export_float_data_file(const char* file_name, float* values, int count);

// Appends the count values of values to file_name (created when missing); prints
// only the open and short-write errors, so repeated calls build one raw file.
void export_float_data_file_silent(const char* file_name, float* values, int count);
