// Table contents every program checks before any upload: coefficient-set
// indices and the y (z) of source and zero points; the x of a point is not
// checked, a point outside every region is never applied.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_media.h"
#include "error_case.h"
#include "program_params.h"

namespace {

// A table of the error case changed, and the error it gives.
struct TableCase {
    // Name of the table as the error prints it; it also decides which programs the row applies to.
    const char* file;
    int dimension;
    // A plain function pointer, so the lambdas in the table can capture nothing; the edit is made
    // in memory, on the case handed in.
    void (*change)(Case& c);
    const char* message;
};

// The file and the place the error names, e.g. "icc.dat row 1 has y = 300".
void PrintTo(const TableCase& tc, std::ostream* os)
{
    // Turns the expected message into a short test label: "Error: icc.dat row 1 has y = 300
    // outside [0, 24)" loses its first 7 characters and everything from " outside" on.
    std::string text = tc.message;
    if (text.rfind("Error: ", 0) == 0)
        text.erase(0, 7);
    // The longer phrase is tried first: " outside" would also match in "is outside" and leave a
    // stray " is" at the end of the label. If neither is found, the cut stays npos and substr
    // keeps the whole text.
    size_t cut = text.find(" is outside");
    if (cut == std::string::npos)
        cut = text.find(" outside");
    *os << text.substr(0, cut);
}

// Gives a reference into the case's own table, so an assignment to the result changes the case.
// at() throws if the case has no such table, instead of quietly adding an empty one.
int& set_index(Case& c, const Point& point)
{
    return c.ints.at("dcmap.dat")[grid_index(c, point)];
}

const std::vector<TableCase> table_cases = {
    {"dcmap.dat", 2,
     [](Case& c) {
         // Two bad values at once: the one with the lower x but the higher y must be named, which
         // holds the check to a scan with x outermost. A scan with y outermost would meet (10, 2)
         // first.
         set_index(c, {3, 5, 0}) = 7;
         set_index(c, {10, 2, 0}) = -1;
     },
     "Error: dcmap.dat value 7 at point (3, 5) is outside [0, 1)\n"},
    {"dcmap.dat", 2, [](Case& c) { set_index(c, {47, 23, 0}) = -1; },
     "Error: dcmap.dat value -1 at point (47, 23) is outside [0, 1)\n"},
    // One past the last coefficient set: its weights would be the next set's.
    {"dcmap.dat", 2, [](Case& c) { set_index(c, {20, 7, 0}) = 1; },
     "Error: dcmap.dat value 1 at point (20, 7) is outside [0, 1)\n"},
    {"icc.dat", 2, [](Case& c) { set_rows(c, "icc.dat", {{24, 12, 0}, {30, 300, 0}}); },
     "Error: icc.dat row 1 has y = 300 outside [0, 24)\n"},
    {"icc.dat", 2, [](Case& c) { set_rows(c, "icc.dat", {{24, -1, 0}, {30, 10, 0}}); },
     "Error: icc.dat row 0 has y = -1 outside [0, 24)\n"},
    {"icczero.dat", 2, [](Case& c) { set_rows(c, "icczero.dat", {{20, 12, 0}, {25, 24, 0}}); },
     "Error: icczero.dat row 1 has y = 24 outside [0, 24)\n"},
    {"dcmap.dat", 3,
     [](Case& c) {
         set_index(c, {3, 5, 2}) = 1;
         set_index(c, {10, 2, 0}) = -1;
     },
     "Error: dcmap.dat value 1 at point (3, 5, 2) is outside [0, 1)\n"},
    {"dcmap.dat", 3, [](Case& c) { c.ints.at("dcmap.dat").back() = -1; },
     "Error: dcmap.dat value -1 at point (47, 17, 19) is outside [0, 1)\n"},
    {"icc.dat", 3, [](Case& c) { set_rows(c, "icc.dat", {{24, 9, 10}, {30, 18, 11}}); },
     "Error: icc.dat row 1 has y = 18 outside [0, 18)\n"},
    {"icc.dat", 3, [](Case& c) { set_rows(c, "icc.dat", {{24, 9, 10}, {30, 8, 20}}); },
     "Error: icc.dat row 1 has z = 20 outside [0, 20)\n"},
    {"icc.dat", 3, [](Case& c) { set_rows(c, "icc.dat", {{24, 9, -1}, {30, 300, 11}}); },
     "Error: icc.dat row 0 has z = -1 outside [0, 20)\n"},
    {"icczero.dat", 3, [](Case& c) { set_rows(c, "icczero.dat", {{20, 9, 10}, {25, 9, -2}}); },
     "Error: icczero.dat row 1 has z = -2 outside [0, 20)\n"},
    // nY < nZ: a y below nZ but not below nY.
    {"icczero.dat", 3, [](Case& c) { set_rows(c, "icczero.dat", {{20, 9, 10}, {25, 18, 10}}); },
     "Error: icczero.dat row 1 has y = 18 outside [0, 18)\n"},
};

using Tables = ::testing::TestWithParam<OnProgram<TableCase>>;

TEST_P(Tables, FirstBadRowIsNamed)
{
    const TableCase tc = GetParam().row;
    Case c = error_case(*GetParam().program);
    // The change has to precede run_case, which takes the case as it then stands.
    tc.change(c);
    const CaseRun run = run_case(c, {devices(1)});
    EXPECT_EQ(run.result.exit_status, 1);
    // The whole error output is compared, not searched, so a second message for a later bad row
    // would fail the test too.
    EXPECT_EQ(run.result.err, tc.message);
    EXPECT_FALSE(contains(run.result.out, "enabled peer access"));
    EXPECT_FALSE(contains(run.result.out, "Starting time stepping loop..."));
    // A refused table must not leave an output file behind.
    EXPECT_FALSE(run.genout_exists);
}

INSTANTIATE_TEST_SUITE_P(Contents, Tables,
                         ::testing::ValuesIn(on_programs(programs_under_test(), table_cases,
                                                         [](const Program& program, const TableCase& tc) {
                                                             // A row runs with a program only if the dimensions
                                                             // agree and the program reads the table; a program
                                                             // that does not read icczero.dat gets no rows for
                                                             // it.
                                                             return tc.dimension == program.dimension &&
                                                                    reads_file(program, tc.file);
                                                         })));

using SourceRows = ::testing::TestWithParam<const Program*>;

TEST_P(SourceRows, SourceOutsideEveryRegionIsAllowed)
{
    Case c = error_case(*GetParam());
    // Half of nY keeps y inside the grid, so x alone puts the sources out of reach and the table
    // check has nothing to refuse.
    const int y = c.nY / 2;
    add_source(c, {3, y, 10}, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));    // fixed border
    add_source(c, {200, y, 10}, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));  // beyond the grid
    add_source(c, {-4, y, 10}, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));
    const CaseRun run = run_case(c, {devices(2)});
    EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
    // The size is in bytes: four floats of 4 bytes, 16 in all, show that the run wrote its output
    // despite the unused sources.
    EXPECT_EQ(run.genout.size(), 4u * 4);
}

INSTANTIATE_TEST_SUITE_P(Programs, SourceRows, ::testing::ValuesIn(programs_under_test()));

}  // namespace
