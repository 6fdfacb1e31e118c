// Console transcripts of the input phase, built from a case.
#include "console_lines.h"

#include <cstdio>

namespace {

// Rebuilds the text a program prints while it reads its input, so that tests can compare it whole.
// The scalar and array transcripts walk the same input lists that describe the program, which
// makes list order the print order, and take sizes and values from the case. Nothing is read from
// disk here.
std::string echo_float(const std::string& name, float value)
{
    char text[64];
    snprintf(text, sizeof text, "%s=%e\n", name.c_str(), static_cast<double>(value));
    return text;
}

std::string echo_int(const std::string& name, int value)
{
    return name + "=" + std::to_string(value) + "\n";
}

// The value write_case wrote into a scalar file.
std::string echo_of(const Case& c, const ScalarInput& scalar)
{
    // Both chains end in a catch-all: a float name not listed is echoed as c0 and an integer name
    // not listed as ndmap. A new scalar therefore needs a branch of its own.
    const std::string& n = scalar.name;
    if (scalar.is_float)
        return echo_float(n, n == "dX" ? c.dX : n == "dY" ? c.dY : n == "dT" ? c.dT : c.c0);
    const int value = n == "nX"            ? c.nX
                      : n == "nY"          ? c.nY
                      : n == "nZ"          ? c.nZ
                      : n == "nT"          ? c.nT
                      : n == "nTic"        ? c.nTic
                      : n == "modT"        ? c.modT
                      : n == "ncoords"     ? ncoords(c)
                      : n == "ncoordszero" ? ncoordszero(c)
                      : n == "ncoordsout"  ? ncoordsout(c)
                                           : c.ndmap;
    return echo_int(n, value);
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be local to this source file.
const std::string loop_start = "Starting time stepping loop...\nProgress :      ";

std::string read_lines(const std::string& file, int bytes)
{
    return "Reading data from file " + file + " (size: " + std::to_string(bytes) + " bytes)...\nClosing file " + file +
           "...\n";
}

// There is no closing line for a file that never opened, and the text ends in a lone period
// without a newline.
std::string missing_lines(const std::string& file, int bytes)
{
    return "Reading data from file " + file + " (size: " + std::to_string(bytes) +
           " bytes)...\nError: Could not open file: " + file + "\n.";
}

std::string scalar_transcript(const Case& c)
{
    std::string text;
    for (const ScalarInput& scalar : scalar_inputs(c.program->dimension))
        text += read_lines(scalar.name + ".dat", 4) + echo_of(c, scalar);
    return text;
}

// Array values take 4 bytes each whether float or int, so 48 x 24 values appear as 4608 bytes.
std::string array_transcript(const Case& c)
{
    std::string text = "Allocating memory.\n";
    for (const InputFile& input : c.program->array_inputs)
        text += read_lines(input.name, 4 * element_count(c, input));
    return text;
}
