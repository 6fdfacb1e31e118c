// Parameters of the tables over programs: a program alone, or a row of a
// table paired with each program under test that the row applies to; and
// the peer-access cases of the three-GPU tables.
#pragma once

#include <ostream>
#include <string>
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

// Every pair of three GPUs reachable (from < 0), or GPU `from` unable to
// reach GPU `to`.
struct PeerCase {
    int from, to;
};

inline void PrintTo(const PeerCase& c, std::ostream* os)
{
    if (c.from < 0)
        *os << "every peer";
    else
        *os << "no peer " << c.from << ":" << c.to;
}

// The CPU_RUNTIME_NO_PEER entry of the case.
inline std::string no_peer_entry(const PeerCase& c)
{
    return "CPU_RUNTIME_NO_PEER=" + (c.from < 0 ? std::string() : std::to_string(c.from) + ":" + std::to_string(c.to));
}

// Every pair reachable; a pair that ends the run of a program that needs
// every pair after GPU 0 is done, and one that ends it after GPU 1 is.
inline const std::vector<PeerCase>& three_gpu_peer_cases()
{
    static const std::vector<PeerCase> cases = {{-1, -1}, {1, 0}, {2, 0}};
    return cases;
}
