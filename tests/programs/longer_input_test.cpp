// Input files longer than the values a program reads from them, the way numpy
// writes float64 and int64 by default: every program warns on standard error
// and otherwise runs exactly as on the same file cut to the bytes it reads.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "case_media.h"
#include "program_params.h"

namespace {

// The first two double the size of a file; the last adds 4 bytes whatever the size.
enum class Lengthening { to_8_byte_floats, to_8_byte_ints, one_value_more };

struct LongerFile {
    std::string file;
    Lengthening lengthening;
};

void PrintTo(const LongerFile& f, std::ostream* os)
{
    switch (f.lengthening) {
    case Lengthening::to_8_byte_floats: *os << f.file << " as float64"; break;
    case Lengthening::to_8_byte_ints: *os << f.file << " as int64"; break;
    case Lengthening::one_value_more: *os << f.file << " one value longer"; break;
    }
}

// A required map, a required point table, a scalar and a file read but
// never used.
const std::vector<LongerFile> longer_files = {
    {"rho.dat", Lengthening::to_8_byte_floats},
    {"icc.dat", Lengthening::to_8_byte_ints},
    {"dT.dat", Lengthening::to_8_byte_floats},
    {"c.dat", Lengthening::one_value_more},
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each 4-byte value rewritten as the 8-byte value numpy would have written.
void widen_values(const std::string& path, Lengthening lengthening)
{
    const std::string narrow = file_bytes(path);
    std::string wide;
    // Written as at + 4 <= size so that an empty file gives no iteration, and up to three bytes
    // left over at the end are dropped.
    for (size_t at = 0; at + 4 <= narrow.size(); at += 4) {
        char value[8];
        // The source type matters, since the same four bytes widen differently as int and as
        // float. On a little-endian machine the int 24 becomes 24 followed by a zero word, while
        // the float 1.0f becomes a zero word followed by the upper half of the double. A program
        // reading 4-byte values therefore sees other numbers than before, which is why the test
        // compares with a cut copy of the widened file and not with the unchanged case.
        if (lengthening == Lengthening::to_8_byte_ints) {
            int32_t v;
            std::memcpy(&v, narrow.data() + at, 4);
            const int64_t w = v;
            std::memcpy(value, &w, 8);
        } else {
            float v;
            std::memcpy(&v, narrow.data() + at, 4);
            const double w = v;
            std::memcpy(value, &w, 8);
        }
        wide.append(value, 8);
    }
    write_bytes(path, wide);
}

// On a 4-byte scalar file one_value_more would also give exactly twice the size, and with it the
// other warning text; the table uses it on a grid map, where 4608 bytes become 4612 in 2D.
void lengthen(const std::string& path, Lengthening lengthening)
{
    if (lengthening == Lengthening::one_value_more)
        write_bytes(path, file_bytes(path) + std::string("\x01\x02\x03\x04", 4));
    else
        widen_values(path, lengthening);
}

Case longer_input_case(const Program& program)
{
    // nY / 2 is 12 in 2D and 9 in 3D, so the rows y - 1 and y + 1 used below stay inside either
    // grid.
    const Grid grid = program.dimension == 2 ? Grid{48, 24, 1} : Grid{48, 18, 20};
    Case c = varied_case(program, grid, 4);
    const int y = grid.nY / 2;
    add_source(c, {24, y, 10}, gaussian_pulse(4, 1.0f, 1.0f, 1000.0f));
    add_source(c, {30, y - 1, 11}, gaussian_pulse(4, 1.0f, 1.0f, 500.0f));
    add_receiver(c, {26, y, 10});
    add_receiver(c, {29, y - 1, 11});
    if (has_zero_points(program))
        add_zero_point(c, {20, y + 1, 9});
    return c;
}

// The parameter file_size hides the helper function of that name inside this body.
std::string warning(const std::string& file, long long file_size, long long expected)
{
    const std::string start = "Warning: input file " + file + " has " + std::to_string(file_size) + " bytes, ";
    // Exactly twice is the only size that gets the hint about 8-byte values: dT.dat with 8 bytes
    // for 4 does, c.dat with one value more does not.
    if (file_size == 2 * expected)
        return start + "twice the " + std::to_string(expected) +
               " bytes expected: it looks like 8-byte values (float64 or int64, as numpy writes them unless "
               "converted with astype(\"<f4\") or astype(\"<i4\")); its first " +
               std::to_string(expected) + " bytes are read as 4-byte values, the rest is ignored\n";
    return start + "more than the " + std::to_string(expected) +
           " bytes expected; the bytes beyond them are ignored\n";
}

using LongerInput = ::testing::TestWithParam<OnProgram<LongerFile>>;

TEST_P(LongerInput, WarnsAndRunsAsOnTheBytesItReads)
{
    const Program& program = *GetParam().program;
    const LongerFile f = GetParam().row;
    const Case c = longer_input_case(program);
    // Filled in by the first run's callback. The second callback reads expected, so the two runs
    // must stay in this order.
    long long expected = 0, longer = 0;
    const CaseRun run = run_case(c, {devices(2)}, [&](const RunDirectory& dir) {
        const std::string path = dir.file(f.file);
        // Has to be measured before the file is lengthened, as it stands for the bytes the program
        // reads.
        expected = file_size(path);
        lengthen(path, f.lengthening);
        longer = file_size(path);
    });
    // The values the program reads from the longer file, and no more.
    const CaseRun cut = run_case(c, {devices(2)}, [&](const RunDirectory& dir) {
        const std::string path = dir.file(f.file);
        lengthen(path, f.lengthening);
        // A failing ASSERT_EQ returns from the lambda only; the run and the checks below still
        // take place.
        ASSERT_EQ(truncate(path.c_str(), expected), 0);
    });
    // Compared whole, so a second warning or any other message on standard error fails the test.
    EXPECT_EQ(run.result.err, warning(f.file, longer, expected));
    EXPECT_EQ(cut.result.err, "");
    EXPECT_EQ(run.result.out, cut.result.out);
    EXPECT_EQ(run.result.exit_status, cut.result.exit_status);
    // Needed besides the comparison above, which two runs failing in the same way would also pass.
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_TRUE(run.genout_exists);
    EXPECT_EQ(run.genout, cut.genout);
}

INSTANTIATE_TEST_SUITE_P(Files, LongerInput, ::testing::ValuesIn(on_programs(programs_under_test(), longer_files)));

}  // namespace
