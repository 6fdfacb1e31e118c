// The starting case of the error-path tests, and the report __check_cuda gives.
#include "error_case.h"

#include "case_media.h"

// Supplies a small valid case that error tests can then damage in one place, with two sources, a
// receiver and, where the program has them, a zero point. Pulse length and nT are both 4.
Case error_case(const Program& program)
{
    const Grid grid = program.dimension == 2 ? Grid{48, 24, 1} : Grid{48, 18, 20};
    Case c = water_case(program, grid, 4);
    const int y = grid.nY / 2;
    add_source(c, {24, y, 10}, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));
    add_source(c, {30, y - 1, 11}, gaussian_pulse(4, 1.0f, 1.0f, 500.0f));
    add_receiver(c, {26, y, 10});
    if (has_zero_points(program))
        add_zero_point(c, {20, y + 1, 9});
    return c;
}

std::string check_cuda_report(const Program& program, const std::string& call_text, const std::string& function,
                              int code, const std::string& reason)
{
    // Looked up from the call's text in the driver source, so edits that shift lines there do not
    // break the expected report.
    const int line = source_line_of(program.driver_source, call_text);
    return "CUDA Error: " + driver_file_name(program) + ":" + std::to_string(line) + " in function " + function +
           "(), code: " + std::to_string(code) + ", reason: " + reason + "\n";
}
