// The case the error-path tests of every program start from.
#pragma once

#include "case_writer.h"
#include "program_cases.h"

// Water on 48 x 24 planes (3D 48 x 18 x 20) with one coefficient set, four
// steps, two sources, one receiver and, in a program with zero points, one
// zero point, so that every array file of the program is required.
Case error_case(const Program& program);

// "CUDA Error: <driver>.cu:<line> in function <function>(), code: <code>, reason: <reason>\n"
// with the line of the first line of the driver source holding `call_text`
// (-1 when none does, which no report names).
std::string check_cuda_report(const Program& program, const std::string& call_text, const std::string& function,
                              int code, const std::string& reason);
