// Parameters of the tables over programs: a program alone, or a row of a
// table paired with each program under test that the row applies to.
#pragma once

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "program_cases.h"

template <class Row>
struct OnProgram {
    const Program* program;
    Row row;
};

// e.g. "tavorin_2d_exponential_attenuation_gpu: nT=5 modT=1"
template <class Row>
void PrintTo(const OnProgram<Row>& p, std::ostream* os)
{
    *os << p.program->name << ": " << ::testing::PrintToString(p.row);
}

// Every row on every one of `programs` that `applies(program, row)` accepts.
template <class Row, class Applies>
std::vector<OnProgram<Row>> on_programs(const std::vector<const Program*>& programs, const std::vector<Row>& rows,
                                        Applies applies)
{
    std::vector<OnProgram<Row>> params;
    for (const Program* program : programs)
        for (const Row& row : rows)
            if (applies(*program, row))
                params.push_back({program, row});
    return params;
}

template <class Row>
std::vector<OnProgram<Row>> on_programs(const std::vector<const Program*>& programs, const std::vector<Row>& rows)
{
    return on_programs(programs, rows, [](const Program&, const Row&) { return true; });
}
