// Writing a case's input files for its program and running the program on them.
#include "case_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/stat.h>

namespace {

// Edits the coordinate tables of a case, derives sizes from them, and writes and runs the case for
// the program it points to. The add functions and set_rows reach their table through one lookup,
// which throws std::invalid_argument if the program does not read that file and otherwise creates
// a missing table. The row counts always come from the table lengths, so write_case needs no
// separate counters. run_case then writes the files, applies the edit, runs the program and
// collects genout.dat.
std::vector<int32_t>& table(Case& c, const std::string& file)
{
    if (!reads_file(*c.program, file))
        throw std::invalid_argument(c.program->name + " reads no " + file);
    return c.ints[file];
}

// The z of a point is ignored for a 2D program; rows_of relies on each row having exactly
// `dimension` entries.
void append_row(std::vector<int32_t>& rows, const Point& point, int dimension)
{
    rows.push_back(point.x);
    rows.push_back(point.y);
    if (dimension == 3)
        rows.push_back(point.z);
}

}  // namespace

int grid_points(const Case& c)
{
    return c.nX * c.nY * (c.program->dimension == 3 ? c.nZ : 1);
}

// z runs fastest, then y. With nY 4 and nZ 5, the point (1, 2, 3) has xy = 1 * 4 + 2 = 6 and index
// 6 * 5 + 3 = 33; in 2D the index is 6.
size_t grid_index(const Case& c, const Point& point)
{
    const size_t xy = static_cast<size_t>(point.x) * c.nY + point.y;
    return c.program->dimension == 3 ? xy * c.nZ + point.z : xy;
}

int rows_of(const Case& c, const std::string& file)
{
    const auto found = c.ints.find(file);
    // A table the case does not hold counts as zero rows, so the count files can be written for
    // programs that do not read it. Six values are 3 rows in 2D and 2 in 3D.
    return found == c.ints.end() ? 0 : static_cast<int>(found->second.size()) / c.program->dimension;
}

int ncoords(const Case& c) { return rows_of(c, "icc.dat"); }
int ncoordsout(const Case& c) { return rows_of(c, "outc.dat"); }
int ncoordszero(const Case& c) { return rows_of(c, "icczero.dat"); }

// Counts elements, not bytes, and works from the case's dimensions and row counts rather than from
// the length of the stored array. With ndmap 2, every_set gives 36.
int element_count(const Case& c, const InputFile& file)
{
    const int columns = c.program->dimension;
    switch (file.extent) {
    case InputExtent::one_set: return 18;
    case InputExtent::every_set: return 18 * c.ndmap;
    case InputExtent::grid: return grid_points(c);
    case InputExtent::source_rows: return columns * ncoords(c);
    case InputExtent::output_rows: return columns * ncoordsout(c);
    case InputExtent::zero_rows: return columns * ncoordszero(c);
    case InputExtent::signals: return ncoords(c) * c.nTic;
    }
    return 0;
}

void add_source(Case& c, const Point& point, const std::vector<float>& signal)
{
    // Comes first because table may throw, and then no signal has been appended without its point.
    append_row(table(c, "icc.dat"), point, c.program->dimension);
    std::vector<float>& signals = c.floats["icmat.dat"];
    for (int t = 0; t < c.nTic; ++t)
        signals.push_back(t < static_cast<int>(signal.size()) ? signal[t] : 0.0f);
}

void add_receiver(Case& c, const Point& point)
{
    append_row(table(c, "outc.dat"), point, c.program->dimension);
}

void add_zero_point(Case& c, const Point& point)
{
    append_row(table(c, "icczero.dat"), point, c.program->dimension);
}

// Replaces the rows instead of adding to them; an empty list leaves zero rows. Only coordinates
// change: for icc.dat, the samples in icmat.dat stay as they were.
void set_rows(Case& c, const std::string& file, const std::vector<Point>& rows)
{
    std::vector<int32_t>& values = table(c, file);
    values.clear();
    for (const Point& row : rows)
        append_row(values, row, c.program->dimension);
}

void write_case(const Case& c, const RunDirectory& dir)
{
    auto write_int = [&](const char* name, int value) { write_int_scalar(dir.file(name), value); };
    auto write_float = [&](const char* name, float value) { write_float_scalar(dir.file(name), value); };
    write_int("nX.dat", c.nX);
    write_int("nY.dat", c.nY);
    if (c.program->dimension == 3)
        write_int("nZ.dat", c.nZ);
    write_int("nT.dat", c.nT);
    write_int("nTic.dat", c.nTic);
    write_int("modT.dat", c.modT);
    write_float("dX.dat", c.dX);
    write_float("dY.dat", c.dY);
    write_float("dT.dat", c.dT);
    write_float("c0.dat", c.c0);
    write_int("ncoords.dat", ncoords(c));
    write_int("ncoordszero.dat", ncoordszero(c));
    write_int("ncoordsout.dat", ncoordsout(c));
    write_int("ndmap.dat", c.ndmap);
    // The program's own list decides which arrays are written. An array with no entry in the case
    // throws, after the files before it have been written, while an entry with an empty vector is
    // accepted.
    for (const InputFile& input : c.program->array_inputs) {
        if (is_int_file(input)) {
            const auto values = c.ints.find(input.name);
            if (values == c.ints.end())
                throw std::invalid_argument("the case has no values for " + input.name);
            write_int_dat(dir.file(input.name), values->second);
        } else {
            const auto values = c.floats.find(input.name);
            if (values == c.floats.end())
                throw std::invalid_argument("the case has no values for " + input.name);
            write_float_dat(dir.file(input.name), values->second);
        }
    }
}

CaseRun run_case(const Case& c, const std::vector<std::string>& environment,
                 const std::function<void(const RunDirectory&)>& edit)
{
    RunDirectory dir;
    write_case(c, dir);
    if (edit)
        edit(dir);
    CaseRun run;
    run.result = run_program(c.program->name, dir.path(), environment);
    const std::string genout = dir.file("genout.dat");
    run.genout_exists = file_exists(genout);
    // Only a regular file is read: a test may put a directory or a device there.
    struct stat info;
    std::ifstream in;
    // The type is checked before opening, since opening a pipe, for one, could block the test.
    // Anything but a regular file leaves genout empty.
    if (lstat(genout.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        in.open(genout, std::ios::binary);
    if (in.is_open())
        run.genout.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// Makes an entry for the environment argument of run_case: 2 gives CPU_RUNTIME_DEVICES=2.
std::string devices(int gpus)
{
    return "CPU_RUNTIME_DEVICES=" + std::to_string(gpus);
}

std::vector<float> as_floats(const std::string& bytes)
{
    // Bytes beyond the last whole float are dropped.
    std::vector<float> values(bytes.size() / sizeof(float));
    if (!values.empty())
        memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}
