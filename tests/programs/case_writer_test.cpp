// The case writer and the varied medium for all six programs, built or not:
// a case writes exactly the files its program reads, each of the size the
// program reads, and every map has values of its own, in sane ranges.
#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "case_media.h"

namespace {

// Checks written input and the varied medium for each entry of all_programs() without running a
// program. full_case builds one small case per program; the first test writes it to a fresh
// directory and compares file names and sizes with the program's own input lists, and the second
// examines the float grid maps in memory. files_in supplies the directory side of that comparison:
// a directory that cannot be opened gives an empty set, which then fails against the expected
// names.
std::set<std::string> files_in(const std::string& directory)
{
    std::set<std::string> names;
    DIR* dir = opendir(directory.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        if (entry->d_name[0] != '.')
            names.insert(entry->d_name);
    if (dir)
        closedir(dir);
    return names;
}

// The points fit both grids, with x below 32 and y = 9 below 18, and each kind of point the
// program takes is added once, so that no point table is empty.
Case full_case(const Program& program)
{
    Case c = varied_case(program, program.dimension == 2 ? Grid{32, 20, 1} : Grid{32, 18, 20}, 3);
    add_source(c, {16, 9, 10}, gaussian_pulse(3, 1.0f, 1.0f, 1000.0f));
    add_receiver(c, {17, 9, 10});
    if (has_zero_points(program))
        add_zero_point(c, {12, 9, 10});
    return c;
}

using AnyProgram = ::testing::TestWithParam<const Program*>;

TEST_P(AnyProgram, CaseWritesExactlyTheFilesTheProgramReads)
{
    const Program& program = *GetParam();
    const Case c = full_case(program);
    RunDirectory dir;
    write_case(c, dir);
    std::set<std::string> expected;
    for (const ScalarInput& scalar : scalar_inputs(program.dimension)) {
        expected.insert(scalar.name + ".dat");
        EXPECT_EQ(file_size(dir.file(scalar.name + ".dat")), 4) << scalar.name;
    }
    for (const InputFile& input : program.array_inputs) {
        expected.insert(input.name);
        // Float32 and int32 values both take 4 bytes: a 32 x 18 x 20 map has 11520 values and must
        // be 46080 bytes long.
        EXPECT_EQ(file_size(dir.file(input.name)), 4LL * element_count(c, input)) << input.name;
        // The size check alone would accept an empty file for a count of 0.
        EXPECT_GT(element_count(c, input), 0) << input.name;
    }
    EXPECT_EQ(files_in(dir.path()), expected);
}

TEST_P(AnyProgram, EveryMapOfTheVariedMediumHasValuesOfItsOwn)
{
    const Program& program = *GetParam();
    const Case c = full_case(program);
    std::vector<const std::vector<float>*> maps;
    for (const InputFile& input : program.array_inputs) {
        if (input.extent != InputExtent::grid || is_int_file(input))
            continue;
        const std::vector<float>& map = c.floats.at(input.name);
        const auto [low, high] = std::minmax_element(map.begin(), map.end());
        EXPECT_LT(*low, *high) << input.name << " is constant";
        switch (input.role) {
        case InputRole::kappa:
            EXPECT_TRUE(*low > 0.9f && *high < 1.1f) << input.name;
            break;
        case InputRole::apml:
            EXPECT_TRUE(*low >= -0.01f && *high <= 0.0f) << input.name;
            break;
        case InputRole::bpml:
            EXPECT_TRUE(*low > 0.0f && *high <= 1.0f) << input.name;
            break;
        case InputRole::attenuation_factor:
            EXPECT_TRUE(*low > 0.99f && *high <= 1.0f) << input.name;
            break;
        default:
            break;
        }
        // Whole vectors are compared with the maps seen so far, so a program that mixes up two
        // files cannot get the same values from both.
        for (size_t k = 0; k < maps.size(); ++k)
            EXPECT_NE(*maps[k], map) << input.name << " repeats an earlier map";
        maps.push_back(&map);
    }
}

// The pointers are used after this function returns, so the entries of all_programs() have to
// outlive it.
std::vector<const Program*> every_program()
{
    std::vector<const Program*> programs;
    for (const Program& program : all_programs())
        programs.push_back(&program);
    return programs;
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, AnyProgram, ::testing::ValuesIn(every_program()));

}  // namespace
