// Partition of the output points among the GPUs' output ranges, 2D and 3D.
#include "output_partition.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how output points are shared out among GPUs by x range. A counting call first gives the
// number of points in a range, and that count then sizes the buffer the separation call fills, so
// the two must select the same rows. Each record holds x relative to the range start, the other
// coordinates, and last the global x. This value fills the buffers beforehand and equals no
// coordinate used here, so an untouched slot can be recognised.
constexpr int sentinel = -12345;

// Records as the separation writes them, plus one sentinel record beyond the
// announced count to show nothing else is written.
std::vector<int> separate_2d(std::vector<int> outc, int count, int bound, int nY, int start, int end)
{
    // A count of 2 gives nine ints: two records of three, then three sentinels that must survive.
    std::vector<int> records((count + 1) * 3, sentinel);
    separate_coordsout_local(records.data(), static_cast<int>(outc.size() / 2), count, outc.data(), bound, nY, start,
                             end, 8);
    return records;
}

std::vector<int> separate_3d(std::vector<int> outc, int count, int bound, int nY, int nZ, int start, int end)
{
    // Four ints per record here, since z sits between y and the global x.
    std::vector<int> records((count + 1) * 4, sentinel);
    separate_coordsout_local(records.data(), static_cast<int>(outc.size() / 3), count, outc.data(), bound, nY, nZ,
                             start, end, 8);
    return records;
}

TEST(OutputPartition, TwoGpusSplitTheRowsInOutcOrder)
{
    // nX = 100 on 2 GPUs: output ranges [0, 50) and [50, 100); domains of 58 planes.
    std::vector<int> outc = {10, 20, 70, 5, 50, 200, 49, 3};
    const int nY = 100;
    // The count is given the domain's 58 planes as bound and the separation the 50 owned ones;
    // both must select the same rows. The row (50, 200) belongs to neither GPU because its y is
    // not below nY.
    EXPECT_EQ(count_coordsout_local(outc.data(), 4, 58, nY, 0, 50, 0), 2);
    EXPECT_EQ(count_coordsout_local(outc.data(), 4, 58, nY, 50, 100, 0), 1);
    EXPECT_EQ(separate_2d(outc, 2, 50, nY, 0, 50), (std::vector<int>{10, 20, 10, 49, 3, 49, sentinel, sentinel, sentinel}));
    // Global x 70 becomes local 70 - 50 = 20. As 70 exceeds the bound of 50, the bound must apply
    // to the local x.
    EXPECT_EQ(separate_2d(outc, 1, 50, nY, 50, 100), (std::vector<int>{20, 5, 70, sentinel, sentinel, sentinel}));
}

TEST(OutputPartition, SelectionEdges2d)
{
    struct Case {
        const char* name;
        int x, y;
        int start, end, bound;
        bool selected;
    };
    const int nY = 30;
    // Ranges are half open: x = 49 belongs to [0, 50) and x = 50 to [50, 100). At x = 100 the
    // local x of 50 is still under the bound of 58, so the range end alone rejects it. The two
    // bound cases lower the bound to 40, inside the range, to make that test decide.
    const std::vector<Case> cases = {
        {"last plane of the range", 49, 4, 0, 50, 58, true},
        {"first plane of the next range", 50, 4, 0, 50, 58, false},
        {"first plane of a later range", 50, 4, 50, 100, 58, true},
        {"before the range", 49, 4, 50, 100, 58, false},
        {"at nX", 100, 4, 50, 100, 58, false},
        {"negative x", -1, 4, 0, 50, 58, false},
        {"last row of the grid", 10, nY - 1, 0, 50, 58, true},
        {"y at nY", 10, nY, 0, 50, 58, false},
        {"negative y has no lower test", 10, -3, 0, 50, 58, true},
        {"beyond the bound", 45, 4, 0, 50, 40, false},
        {"just inside the bound", 39, 4, 0, 50, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> outc = {c.x, c.y};
        const int count = count_coordsout_local(outc.data(), 1, c.bound, nY, c.start, c.end, 0);
        EXPECT_EQ(count, c.selected ? 1 : 0);
        // A rejected point leaves a count of 0, so the buffer consists of the sentinel record
        // alone.
        const std::vector<int> expected = c.selected
            ? std::vector<int>{c.x - c.start, c.y, c.x, sentinel, sentinel, sentinel}
            : std::vector<int>{sentinel, sentinel, sentinel};
        EXPECT_EQ(separate_2d(outc, count, c.bound, nY, c.start, c.end), expected);
    }
}

TEST(OutputPartition, OneGpuKeepsOrderDuplicatesAndGlobalX)
{
    std::vector<int> outc = {5, 1, 0, 0, 5, 1, 15, 2, 16, 2, 3, 9};
    const int nX = 16, nY = 9;
    // Of six rows, (16, 2) fails on x and (3, 9) on y. The repeated (5, 1) counts twice, leaving
    // 4.
    EXPECT_EQ(count_coordsout_local(outc.data(), 6, nX, nY, 0, nX, 0), 4);
    EXPECT_EQ(separate_2d(outc, 4, nX, nY, 0, nX),
              (std::vector<int>{5, 1, 5, 0, 0, 0, 5, 1, 5, 15, 2, 15, sentinel, sentinel, sentinel}));
}

TEST(OutputPartition, NoRowsOrNoOwnedRowsSelectNothing)
{
    std::vector<int> outc = {70, 1, 80, 2};
    // A row count of zero or below must leave both the count and the buffer alone.
    for (int rows : {0, -1}) {
        EXPECT_EQ(count_coordsout_local(outc.data(), rows, 58, 10, 0, 50, 0), 0);
        std::vector<int> records(3, sentinel);
        separate_coordsout_local(records.data(), rows, 0, outc.data(), 50, 10, 0, 50, 8);
        EXPECT_EQ(records, std::vector<int>(3, sentinel));
    }
    // Now both rows are offered, but x = 70 and x = 80 lie beyond the range end of 50.
    EXPECT_EQ(count_coordsout_local(outc.data(), 2, 58, 10, 0, 50, 0), 0);
    EXPECT_EQ(separate_2d(outc, 0, 50, 10, 0, 50), std::vector<int>(3, sentinel));
}

TEST(OutputPartition, ThreeDimensionalRecordsCarryZ)
{
    // nX = 60 on 3 GPUs of output ranges [0, 20), [20, 40), [40, 60).
    std::vector<int> outc = {
        25, 1, 2,  // GPU 1
        5, 3, 4,   // GPU 0
        39, 7, 11, // GPU 1, z = nZ - 1
        30, 7, 12, // z = nZ: nowhere
        30, 8, 0,  // y = nY: nowhere
        45, -1, -2 // GPU 2, no lower test on y or z
    };
    const int nY = 8, nZ = 12;
    const int starts[3] = {0, 20, 40}, ends[3] = {20, 40, 60};
    // On GPU 1, x = 25 and x = 39 become local 5 and 19, in the order of outc.
    const std::vector<std::vector<int>> expected = {
        {5, 3, 4, 5},
        {5, 1, 2, 25, 19, 7, 11, 39},
        {5, -1, -2, 45},
    };
    int total = 0;
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        const int count = count_coordsout_local(outc.data(), 6, 28, nY, nZ, starts[g], ends[g], 0);
        // Stops before the separation on a wrong count, because that count sizes the record
        // buffer.
        ASSERT_EQ(count, static_cast<int>(expected[g].size() / 4));
        std::vector<int> want = expected[g];
        want.insert(want.end(), 4, sentinel);
        EXPECT_EQ(separate_3d(outc, count, 20, nY, nZ, starts[g], ends[g]), want);
        total += count;
    }
    // Six rows less the two rejected on y or z: each remaining one goes to exactly one GPU.
    EXPECT_EQ(total, 4);
}

} // namespace
