// Host-array layouts, the refusal of arrays that cannot exist, and the index helpers.
#include "host_arrays.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Checks the arrays of row pointers that the host allocators build, the shapes they must refuse,
// and the small index functions. The layout helpers take an allocator as a function pointer, so
// one body serves the float and int versions; they write through the pointer tables, read back
// through the bare block, then free block and tables. Refused shapes end the process, so they run
// inside death tests, where a child process takes the exit. The index checks compare against
// numbers worked out by hand.
struct Extents {
    int planes, rows, columns;
};

// The block's address is held in the table, so the block goes first; after free(array), array[0]
// could no longer be read. A shape with zero rows also passes through here, so even then the table
// needs a readable first entry.
template <typename T>
void free_2d(T** array)
{
    free(array[0]);
    free(array);
}

// Frees from the inside out: the elements, then the row table, then the plane table, because each
// pointer is read from the table freed after it.
template <typename T>
void free_3d(T*** array)
{
    free(array[0][0]);
    free(array[0]);
    free(array);
}

// Every element is reachable through the tables at its row-major block
// position, and the block holds exactly rows x columns of them (ASan checks
// the last write against the block's end).
template <typename T>
void check_2d_layout(T** (*allocate)(int, int), int rows, int columns)
{
    SCOPED_TRACE(::testing::Message() << rows << " x " << columns);
    T** array = allocate(rows, columns);
    ASSERT_NE(array, nullptr);
    T* block = array[0];
    // Must hold for 0 x 4 and 0 x 0 too, where the loops below do nothing and only the two
    // pointers are checked.
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < rows; ++i) {
        // For 3 x 4, row 2 starts at block + 8 and its last element gets the value 11. With zero
        // columns, every row pointer equals block.
        EXPECT_EQ(array[i], block + i * columns);
        for (int j = 0; j < columns; ++j)
            array[i][j] = static_cast<T>(i * columns + j);
    }
    // Reading through the block instead of the tables exposes rows that overlap or leave gaps,
    // since the value at position n must be n.
    for (int n = 0; n < rows * columns; ++n)
        EXPECT_EQ(block[n], static_cast<T>(n));
    free_2d(array);
}

template <typename T>
void check_3d_layout(T*** (*allocate)(int, int, int), Extents e)
{
    SCOPED_TRACE(::testing::Message() << e.planes << " x " << e.rows << " x " << e.columns);
    T*** array = allocate(e.planes, e.rows, e.columns);
    ASSERT_NE(array, nullptr);
    T** row_table = array[0];
    ASSERT_NE(row_table, nullptr);
    T* block = row_table[0];
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < e.planes; ++i) {
        // Plane pointers index one shared row table. For 2 x 3 x 4, array[1] is row_table + 3 and
        // array[1][2] is block + (1 * 3 + 2) * 4 = block + 20.
        EXPECT_EQ(array[i], row_table + i * e.rows);
        for (int j = 0; j < e.rows; ++j) {
            EXPECT_EQ(array[i][j], block + (i * e.rows + j) * e.columns);
            for (int k = 0; k < e.columns; ++k)
                array[i][j][k] = static_cast<T>((i * e.rows + j) * e.columns + k);
        }
    }
    for (int n = 0; n < e.planes * e.rows * e.columns; ++n)
        EXPECT_EQ(block[n], static_cast<T>(n));
    free_3d(array);
}

TEST(HostArrays, TwoDimensionalLayouts)
{
    const std::vector<std::pair<int, int>> shapes = {{3, 4}, {1, 5}, {0, 4}, {0, 0}, {5, 0}, {9, 2}};
    for (const auto& [rows, columns] : shapes) {
        check_2d_layout<float>(allocate_f_2d, rows, columns);
        check_2d_layout<int>(allocate_i_2d, rows, columns);
    }
}

TEST(HostArrays, ThreeDimensionalLayouts)
{
    // One row per plane puts plane i's only row at block + i*columns.
    const std::vector<Extents> shapes = {{2, 3, 4}, {3, 1, 5}, {1, 1, 1}, {0, 2, 2}, {2, 0, 3}, {2, 3, 0}, {9, 2, 4}};
    for (const Extents& e : shapes) {
        check_3d_layout<float>(allocate_f_3d, e);
        check_3d_layout<int>(allocate_i_3d, e);
    }
}

TEST(HostArrays, ConsecutivePlanesFormOneRun)
{
    // A driver uploads planes [2, 4) from the first row pointer of plane 2.
    float*** array = allocate_f_3d(5, 3, 2);
    // Plane 2 starts at element 12 and two planes hold 12 elements, so the run ends at element 24,
    // where plane 4 starts.
    EXPECT_EQ(array[2][0] + 2 * 3 * 2, array[4][0]);
    // The last row of plane 2 starts at element 16; two columns later comes element 18, the start
    // of plane 3.
    EXPECT_EQ(array[2][2] + 2, array[3][0]);
    free_3d(array);
}

// With dimensions 2, extents.planes is ignored. The message is the complete expected error output,
// not a fragment.
struct RefusedShape {
    const char* name;
    int dimensions;
    Extents extents;
    const char* message;
};

// The returned pointers are dropped because the call is expected to exit. If it returned,
// EXPECT_EXIT would fail.
void allocate_shape(const RefusedShape& s, bool as_int)
{
    const Extents e = s.extents;
    if (s.dimensions == 2) {
        if (as_int)
            allocate_i_2d(e.rows, e.columns);
        else
            allocate_f_2d(e.rows, e.columns);
    } else {
        if (as_int)
            allocate_i_3d(e.planes, e.rows, e.columns);
        else
            allocate_f_3d(e.planes, e.rows, e.columns);
    }
}

TEST(HostArraysDeathTest, CountsThatDoNotFitIn32BitsEndTheRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 65536 x 32768 is 2^31, one more than INT_MAX. In the cube, 9,000,000 rows fit but 27 billion
    // elements do not. 65536 x 65536 x 0 has no elements, yet its row table would need 2^32
    // entries. -4 x -4 x 4 multiplies to a harmless 64, so the signs must be tested one by one.
    const std::vector<RefusedShape> shapes = {
        {"negative rows", 2, {0, -1, 4}, "Error: cannot allocate a -1 x 4 host array\n"},
        {"negative columns", 2, {0, 3, -2}, "Error: cannot allocate a 3 x -2 host array\n"},
        {"exactly 2^31", 2, {0, 65536, 32768}, "Error: cannot allocate a 65536 x 32768 host array\n"},
        {"wide", 2, {0, INT_MAX, 2}, "Error: cannot allocate a 2147483647 x 2 host array\n"},
        {"cube", 3, {3000, 3000, 3000}, "Error: cannot allocate a 3000 x 3000 x 3000 host array\n"},
        {"row table too long", 3, {65536, 65536, 0}, "Error: cannot allocate a 65536 x 65536 x 0 host array\n"},
        {"negative planes", 3, {-1, 2, 2}, "Error: cannot allocate a -1 x 2 x 2 host array\n"},
        {"negative times negative", 3, {-4, -4, 4}, "Error: cannot allocate a -4 x -4 x 4 host array\n"},
    };
    for (const RefusedShape& s : shapes) {
        for (bool as_int : {false, true}) {
            SCOPED_TRACE(::testing::Message() << s.name << (as_int ? " (int)" : " (float)"));
            // A string matcher demands equality with the whole error output; a plain string would
            // be taken as a regular expression and searched for.
            EXPECT_EXIT(allocate_shape(s, as_int), ::testing::ExitedWithCode(1),
                        ::testing::Matcher<const std::string&>(std::string(s.message)));
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers reserve address space of their own and handle a refused
// request themselves, so a limited address space is tried in plain builds only.
TEST(HostArraysDeathTest, RefusedHeapRequestEndsTheRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs only in the death test's child process, so the lowered limit does not reach the other
    // tests.
    auto allocate_beyond_limit = [] {
        const rlim_t limit = rlim_t{1} << 30;
        const struct rlimit address_space = {limit, limit};
        setrlimit(RLIMIT_AS, &address_space);
        // 2^30 elements pass the 32-bit count test, so the refusal has to come from the heap under
        // the 1 GiB limit.
        allocate_f_2d(32768, 32768); // 4 GiB
    };
    EXPECT_EXIT(allocate_beyond_limit(), ::testing::ExitedWithCode(1),
                ::testing::Matcher<const std::string&>(std::string("Error: cannot allocate a 32768 x 32768 host array\n")));
}
#endif

TEST(HostIndexHelpers, SignAndFlatIndices)
{
    EXPECT_EQ(sign(-5), -1);
    EXPECT_EQ(sign(0), 0);
    EXPECT_EQ(sign(7), 1);
    // INT_MIN has no positive counterpart in int, so an implementation that negates its argument
    // would overflow here.
    EXPECT_EQ(sign(INT_MIN), -1);
    EXPECT_EQ(sign(INT_MAX), 1);

    struct FlatCase {
        int i, j, k, l, Ni, Nj, Nk, Nl;
        int64_t index_2d, index_3d, index_4d;
    };
    // The first extent is never read, so it varies freely, negative included.
    const std::vector<FlatCase> cases = {
        {1, 2, 3, 4, 0, 4, 5, 6, 6, 33, 202},
        {1, 2, 3, 4, -99, 4, 5, 6, 6, 33, 202},
        {0, 0, 0, 0, 7, 4, 5, 6, 0, 0, 0},
        {-1, 0, 0, 0, 7, 10, 3, 2, -10, -30, -60},
        {2, 3, 1, 4, 7, 5, 6, 7, 13, 79, 557},
    };
    // Each index extends the one before: for 1,2,3,4 with extents 4, 5, 6 the values are 1 * 4 + 2
    // = 6, 6 * 5 + 3 = 33 and 33 * 6 + 4 = 202. A negative i gives a negative index rather than
    // being clamped.
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.i << "," << c.j << "," << c.k << "," << c.l);
        EXPECT_EQ(flatten_2d_index_host(c.i, c.j, c.Ni, c.Nj), c.index_2d);
        EXPECT_EQ(flatten_3d_index_host(c.i, c.j, c.k, c.Ni, c.Nj, c.Nk), c.index_3d);
        EXPECT_EQ(flatten_4d_index_host(c.i, c.j, c.k, c.l, c.Ni, c.Nj, c.Nk, c.Nl), c.index_4d);
    }
}

} // namespace
