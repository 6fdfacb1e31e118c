// The console lines a program prints while it reads its input, as built from
// a case: the end-to-end tests compare whole transcripts with them.
#pragma once

#include <string>

#include "case_writer.h"

// The two lines import_float_data prints for a file it read completely.
std::string read_lines(const std::string& file, int bytes);
// Its lines for a file that is missing.
std::string missing_lines(const std::string& file, int bytes);

// Everything the program prints up to "Number of GPUs" for a case written by
// write_case: every scalar file read and echoed, in read order.
std::string scalar_transcript(const Case& c);
// "Allocating memory." and every array file of the program read, in read order.
std::string array_transcript(const Case& c);

// What start_float_writer prints before the first progress value.
extern const std::string loop_start;
