// Raw .dat reading and writing: console text, the warning for a longer file,
// destination contents, results and the file size the reader reports.
#include "dat_io.h"

#include "scratch_dir.h"

#include <cstring>

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Fill pattern for destination buffers: a word that still holds it after a read was not written.
// No value that the read cases put in a file equals it.
constexpr uint32_t untouched = 0xA5A5A5A5u;

// One row of the read table. The same expectations are applied to the float, the int and the raw
// reader, so a row describes behaviour all three share.
struct ReadCase {
    // Also the stem of the file's name in the scratch directory, so it must be unique: a row with
    // file_exists false relies on no other row having written that file.
    const char* name;
    bool file_exists;
    std::vector<unsigned char> contents;
    // Elements asked for, not bytes; the table includes 0 and a negative count.
    int count;
    // Console text with @ standing for the file's path.
    const char* console;
    // Number of whole elements read, or -1 if the file could not be opened. A short file is
    // therefore told from a missing one by the sign.
    int result;
    std::vector<uint32_t> destination; // 4 words after the read
    long long file_bytes;              // as import_raw_data reports it
    const char* warning;               // standard error, @ for the path
};

// The bytes of n words: 8-byte values where 4-byte ones are read.
std::vector<unsigned char> words(int n)
{
    // Word i holds 11 * i: words(5) is 11, 22, 33, 44, 55 in 20 bytes. A read of 3 must leave the
    // same destination as the row with the exact length.
    std::vector<uint32_t> values;
    for (int i = 1; i <= n; ++i)
        values.push_back(11u * i);
    return words_as_bytes(values);
}

// The numbers in the text fit words(6) read with a count of 3: 24 bytes against 12. This wording
// is expected for exactly twice the size; 28 bytes against 12 gets the general warning.
const char* const twice_warning =
    "Warning: input file @ has 24 bytes, twice the 12 bytes expected: it looks like 8-byte values (float64 or int64, "
    "as numpy writes them unless converted with astype(\"<f4\") or astype(\"<i4\")); its first 12 bytes are read "
    "as 4-byte values, the rest is ignored\n";

// Inserted text is not scanned again, so a path that itself contains @ comes out intact.
std::string with_path(const char* text, const std::string& path)
{
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (*c == '@')
            out += path;
        else
            out += *c;
    }
    return out;
}

// Ten bytes: two whole words and half of a third. Read with a count of 3, this must give 2, and
// the two stray bytes must not show up in the third destination word.
std::vector<unsigned char> odd_length_bytes()
{
    std::vector<unsigned char> bytes = words_as_bytes({11, 22});
    bytes.push_back(0x01);
    bytes.push_back(0x02);
    return bytes;
}

class DatReadTest : public ScratchDirTest {};

TEST_F(DatReadTest, ConsoleTextResultAndDestinationForEveryFileShape)
{
    // Console texts are compared exactly, odd line ends included: the open error ends in a newline
    // followed by a dot, and the short-read error has no newline, so the closing line follows it
    // directly. For a negative count the announced size is the plain product, -2 * 4 = -8, while
    // the warning counts it as 0 bytes expected.
    const std::vector<ReadCase> cases = {
        {"exact", true, words_as_bytes({11, 22, 33}), 3,
         "Reading data from file @ (size: 12 bytes)...\nClosing file @...\n", 3, {11, 22, 33, untouched}, 12, ""},
        {"missing", false, {}, 3,
         "Reading data from file @ (size: 12 bytes)...\nError: Could not open file: @\n.", -1,
         {untouched, untouched, untouched, untouched}, -1, ""},
        {"short", true, words_as_bytes({11, 22}), 3,
         "Reading data from file @ (size: 12 bytes)...\nError: Only read 2 of 3 data elements.Closing file @...\n", 2,
         {11, 22, untouched, untouched}, 8, ""},
        {"odd_length", true, odd_length_bytes(), 3,
         "Reading data from file @ (size: 12 bytes)...\nError: Only read 2 of 3 data elements.Closing file @...\n", 2,
         {11, 22, untouched, untouched}, 10, ""},
        {"empty_file", true, {}, 2,
         "Reading data from file @ (size: 8 bytes)...\nError: Only read 0 of 2 data elements.Closing file @...\n", 0,
         {untouched, untouched, untouched, untouched}, 0, ""},
        {"count_zero", true, words_as_bytes({11}), 0,
         "Reading data from file @ (size: 0 bytes)...\nClosing file @...\n", 0,
         {untouched, untouched, untouched, untouched}, 4,
         "Warning: input file @ has 4 bytes, more than the 0 bytes expected; the bytes beyond them are ignored\n"},
        {"count_zero_empty", true, {}, 0,
         "Reading data from file @ (size: 0 bytes)...\nClosing file @...\n", 0,
         {untouched, untouched, untouched, untouched}, 0, ""},
        {"count_zero_missing", false, {}, 0,
         "Reading data from file @ (size: 0 bytes)...\nError: Could not open file: @\n.", -1,
         {untouched, untouched, untouched, untouched}, -1, ""},
        {"longer", true, words(5), 3,
         "Reading data from file @ (size: 12 bytes)...\nClosing file @...\n", 3, {11, 22, 33, untouched}, 20,
         "Warning: input file @ has 20 bytes, more than the 12 bytes expected; the bytes beyond them are ignored\n"},
        {"one_byte_longer", true, words_as_bytes({11, 22, 33, 0x44}), 3,
         "Reading data from file @ (size: 12 bytes)...\nClosing file @...\n", 3, {11, 22, 33, untouched}, 16,
         "Warning: input file @ has 16 bytes, more than the 12 bytes expected; the bytes beyond them are ignored\n"},
        {"twice", true, words(6), 3,
         "Reading data from file @ (size: 12 bytes)...\nClosing file @...\n", 3, {11, 22, 33, untouched}, 24,
         twice_warning},
        {"twice_and_more", true, words(7), 3,
         "Reading data from file @ (size: 12 bytes)...\nClosing file @...\n", 3, {11, 22, 33, untouched}, 28,
         "Warning: input file @ has 28 bytes, more than the 12 bytes expected; the bytes beyond them are ignored\n"},
        {"negative_count", true, words_as_bytes({11, 22}), -2,
         "Reading data from file @ (size: -8 bytes)...\nClosing file @...\n", 0,
         {untouched, untouched, untouched, untouched}, 8,
         "Warning: input file @ has 8 bytes, more than the 0 bytes expected; the bytes beyond them are ignored\n"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".dat");
        if (c.file_exists)
            write_bytes(file, c.contents);
        const std::string expected_console = with_path(c.console, file);
        const std::string expected_warning = with_path(c.warning, file);

        // The float and the int reader behave alike, byte for byte.
        std::vector<uint32_t> as_float(4, untouched);
        // Googletest allows one active capture per stream, so both must be fetched before the next
        // reader is called.
        CaptureStdout();
        CaptureStderr();
        // The buffer is kept as integer words, so the comparison below is on bits and float rules
        // for NaN or signed zero play no part.
        const int float_result = import_float_data(file.c_str(), reinterpret_cast<float*>(as_float.data()), c.count);
        EXPECT_EQ(GetCapturedStderr(), expected_warning);
        EXPECT_EQ(GetCapturedStdout(), expected_console);
        EXPECT_EQ(float_result, c.result);
        EXPECT_EQ(as_float, c.destination);

        // A fresh buffer, since values left by the float reader would otherwise pass for a
        // successful int read.
        std::vector<uint32_t> as_int(4, untouched);
        CaptureStdout();
        CaptureStderr();
        const int int_result = import_int_data(file.c_str(), reinterpret_cast<int*>(as_int.data()), c.count);
        EXPECT_EQ(GetCapturedStderr(), expected_warning);
        EXPECT_EQ(GetCapturedStdout(), expected_console);
        EXPECT_EQ(int_result, c.result);
        EXPECT_EQ(as_int, c.destination);

        std::vector<uint32_t> raw(4, untouched);
        // Neither a possible size nor the -1 reported for a missing file, so a reader that never
        // sets it is noticed.
        long long file_bytes = -2;
        CaptureStdout();
        CaptureStderr();
        const int raw_result = import_raw_data(file.c_str(), raw.data(), c.count, &file_bytes);
        EXPECT_EQ(GetCapturedStderr(), expected_warning);
        EXPECT_EQ(GetCapturedStdout(), expected_console);
        EXPECT_EQ(raw_result, c.result);
        EXPECT_EQ(raw, c.destination);
        EXPECT_EQ(file_bytes, c.file_bytes);
    }
}

TEST_F(DatReadTest, IntFileThroughFloatReaderArrivesBitForBit)
{
    // Words that are NaNs, infinities and negative zero as floats must not be
    // canonicalised on their way into int storage.
    const std::vector<uint32_t> words = {0xFFFFFFFFu, 0x7FC00001u, 0x7F800000u, 0x80000000u, 0x00000001u, 42u};
    const std::string file = path("dcmap.dat");
    write_bytes(file, words_as_bytes(words));
    std::vector<int> through_float(words.size());
    std::vector<int> through_int(words.size());
    CaptureStdout();
    import_float_data(file.c_str(), reinterpret_cast<float*>(through_float.data()), static_cast<int>(words.size()));
    import_int_data(file.c_str(), through_int.data(), static_cast<int>(words.size()));
    // Ends the capture and drops the text, which other tests check.
    GetCapturedStdout();
    EXPECT_EQ(through_float, through_int);
    // Equality of the two results alone would also hold if both readers altered a word in the same
    // way, so the bits are compared with the source words too.
    EXPECT_EQ(std::memcmp(through_int.data(), words.data(), words.size() * 4), 0);
    EXPECT_EQ(through_int[0], -1);
}

TEST_F(DatReadTest, ScalarReadsFillOneValueOnly)
{
    const std::string file = path("nX.dat");
    // Two values in the file and one asked for: the second must not spill into the neighbouring
    // variable.
    write_bytes(file, words_as_bytes({300, 400}));
    int scalars[2] = {-7, -7};
    CaptureStdout();
    EXPECT_EQ(import_float_data(file.c_str(), reinterpret_cast<float*>(scalars), 1), 1);
    GetCapturedStdout();
    // The float reader stored the bits of the integer 300 without converting them.
    EXPECT_EQ(scalars[0], 300);
    EXPECT_EQ(scalars[1], -7);
}

TEST_F(DatReadTest, DirectoryReadsAsEmptyWithoutWarning)
{
    // Opening a directory succeeds and its measured end is meaningless; the
    // read fails, and the size reported is what was read.
    float values[2] = {-1.0f, -1.0f};
    long long file_bytes = -2;
    const std::string d = dir_.string();
    // With a count of 0 nothing is expected, so any meaningless nonzero size taken from the
    // directory would count as a longer file and draw the warning.
    for (int count : {2, 0}) {
        SCOPED_TRACE(count);
        CaptureStdout();
        CaptureStderr();
        const int read = import_raw_data(d.c_str(), values, count, &file_bytes);
        // Both captures end before the first check, so that a failure message reaches the console
        // and not the captured text.
        const std::string warning = GetCapturedStderr();
        GetCapturedStdout();
        EXPECT_EQ(read, 0);
        EXPECT_EQ(file_bytes, 0);
        EXPECT_EQ(warning, "");
        EXPECT_EQ(values[0], -1.0f);
    }
}

class DatWriteTest : public ScratchDirTest {};

TEST_F(DatWriteTest, ExportWritesRawFileAndTruncates)
{
    const std::string file = path("out.dat");
    // Starts with 24 bytes, so that an export of 12 that failed to truncate would leave a longer
    // file.
    write_bytes(file, words_as_bytes({1, 2, 3, 4, 5, 6}));
    // Negative zero equals positive zero as a value; the memcmp below is what shows that its sign
    // bit survived.
    float values[3] = {1.5f, -0.0f, 3.25f};
    CaptureStdout();
    export_float_data_file(file.c_str(), values, 3);
    EXPECT_EQ(GetCapturedStdout(), "Writing data to file " + file + " (size: 12 bytes)...\nClosing file " + file + "...\n");
    const std::vector<unsigned char> bytes = read_bytes(file);
    // Stops the test on a wrong size, as memcmp would read past the end of a shorter vector.
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(std::memcmp(bytes.data(), values, 12), 0);

    // The written file reads back through the reader unchanged.
    float back[3] = {};
    CaptureStdout();
    EXPECT_EQ(import_float_data(file.c_str(), back, 3), 3);
    GetCapturedStdout();
    EXPECT_EQ(std::memcmp(back, values, 12), 0);
}

TEST_F(DatWriteTest, ExportOfNothingLeavesEmptyFile)
{
    const std::string file = path("empty.dat");
    write_bytes(file, words_as_bytes({9}));
    CaptureStdout();
    // A null array goes with a count of 0. The old 4 bytes must still disappear, so the file has
    // to be opened for writing even with nothing to write.
    export_float_data_file(file.c_str(), nullptr, 0);
    EXPECT_EQ(GetCapturedStdout(), "Writing data to file " + file + " (size: 0 bytes)...\nClosing file " + file + "...\n");
    EXPECT_TRUE(read_bytes(file).empty());
}

TEST_F(DatWriteTest, SilentExportAppendsArraysAndPrintsNothing)
{
    const std::string file = path("appended.dat");
    float first[2] = {1.0f, 2.0f};
    float second[1] = {3.0f};
    CaptureStdout();
    // The file does not exist yet: the first call has to create it and the second to add to its
    // end. Unlike the export with console text, this one keeps what a file already holds.
    export_float_data_file_silent(file.c_str(), first, 2);
    export_float_data_file_silent(file.c_str(), second, 1);
    EXPECT_EQ(GetCapturedStdout(), "");
    const std::vector<unsigned char> bytes = read_bytes(file);
    ASSERT_EQ(bytes.size(), 12u);
    const float expected[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 12), 0);
}

TEST_F(DatWriteTest, UnopenableTargetIsReported)
{
    // A directory cannot be opened as a file.
    float values[1] = {1.0f};
    CaptureStdout();
    export_float_data_file(dir_.c_str(), values, 1);
    export_float_data_file_silent(dir_.c_str(), values, 1);
    const std::string d = dir_.string();
    // The silent export drops the announcement but still reports the error. Neither call prints a
    // closing line, and because each error ends in a dot without a newline, the second error
    // starts right after the first one's dot.
    EXPECT_EQ(GetCapturedStdout(), "Writing data to file " + d + " (size: 4 bytes)...\nError: Could not open file: " + d +
                                       "\n.Error: Could not open file: " + d + "\n.");
}

TEST_F(DatWriteTest, ShortWriteIsReportedWithoutNewline)
{
    // Larger than any stdio buffer, so the write itself reaches the full device.
    std::vector<float> values(1 << 16, 1.0f);
    CaptureStdout();
    // On Linux /dev/full opens normally and refuses writes for lack of space, which reaches the
    // short-write path without filling a disk. The size is 65536 * 4 = 262144 bytes.
    export_float_data_file("/dev/full", values.data(), static_cast<int>(values.size()));
    const std::string console = GetCapturedStdout();
    // A pattern is used because the count of elements reported as written depends on stdio
    // buffering. The match covers the whole text, so extra output fails the test, and so does a
    // newline between the error and the closing line.
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        console, "Writing data to file /dev/full \\(size: 262144 bytes\\)\\.\\.\\.\n"
                 "Error: Only wrote [0-9]+ of 65536 data elements\\.Closing file /dev/full\\.\\.\\.\n"))
        << console;
}

} // namespace
