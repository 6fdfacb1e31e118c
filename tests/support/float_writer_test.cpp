// Life cycles of the float writer: set-up, hand-over, writer thread, stop and release.
#include "float_writer.h"

#include "scratch_dir.h"

#include <cuda_runtime.h>

#include <cstring>
#include <sys/stat.h>

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Holds one writer with its thread and output path. A test either calls start or sets the writer
// up by hand to control when the thread begins; where a thread runs, it is joined before the
// release.
class FloatWriterTest : public ScratchDirTest {
protected:
    // The size is given in bytes, and the capacity of a buffer is the number of whole floats that
    // fit: 8 bytes give 2.
    void start(size_t frame_bytes)
    {
        genout_ = path("genout.dat");
        ASSERT_EQ(init_float_writer(&context_, genout_.c_str(), frame_bytes), 0);
        ASSERT_EQ(pthread_create(&thread_, nullptr, float_writer_thread, &context_), 0);
    }

    // The driver's stop sequence, the join and the release.
    void stop_and_release()
    {
        // The flag is set under the mutex the writer waits with. Otherwise the signal could fall
        // between the writer's look at the flag and its wait, and the join would hang.
        pthread_mutex_lock(&context_.mutex);
        context_.stop = 1;
        pthread_cond_signal(&context_.filled_cond);
        pthread_mutex_unlock(&context_.mutex);
        join_and_release();
    }

    void join_and_release()
    {
        // The join comes first because the thread uses the buffers and the mutex until it ends.
        ASSERT_EQ(pthread_join(thread_, nullptr), 0);
        cleanup_float_writer(&context_);
    }

    // To be called after the join and the release, when nothing more can be written to the file.
    std::vector<float> written_floats() const
    {
        const std::vector<unsigned char> bytes = read_bytes(genout_);
        EXPECT_EQ(bytes.size() % 4, 0u);
        std::vector<float> floats(bytes.size() / 4);
        // An empty vector may give a null data pointer, which memcpy must not be handed even for 0
        // bytes.
        if (!floats.empty())
            std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
        return floats;
    }

    // Starts out zeroed; init_float_writer sets it up and cleanup_float_writer releases it.
    FloatWriterContext context_{};
    pthread_t thread_{};
    std::string genout_;
};

TEST_F(FloatWriterTest, SetUpLeavesEmptyFileAndFreeBuffers)
{
    genout_ = path("genout.dat");
    write_bytes(genout_, words_as_bytes({1, 2, 3}));
    ASSERT_EQ(init_float_writer(&context_, genout_.c_str(), 14), 0);
    EXPECT_TRUE(read_bytes(genout_).empty()); // previous contents gone at set-up
    for (const FloatWriterBuffer& buffer : context_.buffers) {
        EXPECT_NE(buffer.data, nullptr);
        EXPECT_EQ(buffer.capacity, 3u); // 14 bytes hold 3 whole floats
        EXPECT_EQ(buffer.count, 0u);
        EXPECT_EQ(buffer.ready, 0);
        EXPECT_EQ(buffer.last_frame, 0);
    }
    // Two separate buffers let one be filled while the other is being written.
    EXPECT_NE(context_.buffers[0].data, context_.buffers[1].data);
    EXPECT_EQ(context_.write_index, 0);
    EXPECT_EQ(context_.fill_index, 0);
    EXPECT_EQ(context_.stop, 0);
    EXPECT_EQ(context_.frames_filled, 0);
    EXPECT_EQ(context_.write_failed, 0);
    // The release works without a thread ever having been started.
    cleanup_float_writer(&context_);
}

TEST_F(FloatWriterTest, NoStepsGiveAnEmptyFile)
{
    start(8);
    // The stop may reach the thread before its first wait or during it; it has to end in both
    // cases.
    stop_and_release();
    EXPECT_TRUE(std::filesystem::exists(genout_));
    EXPECT_TRUE(written_floats().empty());
    EXPECT_EQ(context_.write_failed, 0);
}

TEST_F(FloatWriterTest, LastFrameEndsTheThreadWithoutStop)
{
    start(8);
    const float frame[2] = {1.5f, -2.5f};
    // The last argument marks the final frame, and that alone must end the thread, since the stop
    // flag stays 0 here.
    EXPECT_EQ(fill_float_buffer(&context_, frame, 2, 1), 0);
    join_and_release(); // returns only because the thread ended after the last frame
    EXPECT_EQ(written_floats(), (std::vector<float>{1.5f, -2.5f}));
    EXPECT_EQ(context_.write_failed, 0);
}

TEST_F(FloatWriterTest, StopWithoutLastFrameStillWritesEveryFrame)
{
    start(12);
    std::vector<float> expected;
    for (int t = 0; t < 5; ++t) {
        // The array is gone after each turn, so the hand-over must have copied it. The values
        // differ from frame to frame, e.g. 2, 2.25, -2 for t = 2, so a lost or swapped frame
        // shows.
        const float frame[3] = {float(t), float(t) + 0.25f, -float(t)};
        EXPECT_EQ(fill_float_buffer(&context_, frame, 3, 0), 0);
        expected.insert(expected.end(), frame, frame + 3);
    }
    // Frames may still be waiting when the stop is set; the writer must empty both buffers before
    // it obeys.
    stop_and_release();
    EXPECT_EQ(written_floats(), expected);
    EXPECT_EQ(context_.frames_filled, 5);
}

TEST_F(FloatWriterTest, ThreadStartedAfterStopStillWritesTheWaitingFrames)
{
    genout_ = path("genout.dat");
    ASSERT_EQ(init_float_writer(&context_, genout_.c_str(), 4), 0);
    const float frames[2] = {7.0f, 8.0f};
    // Two frames are the most that can be handed over without a thread: a third would wait for a
    // free buffer that nobody empties.
    fill_float_buffer(&context_, &frames[0], 1, 0);
    fill_float_buffer(&context_, &frames[1], 1, 0);
    context_.stop = 1; // no thread yet, so nothing to lock against
    ASSERT_EQ(pthread_create(&thread_, nullptr, float_writer_thread, &context_), 0);
    join_and_release();
    EXPECT_EQ(written_floats(), (std::vector<float>{7.0f, 8.0f}));
}

TEST_F(FloatWriterTest, ThirdQuickFrameWaitsForTheFirstAndAllArriveInOrder)
{
    genout_ = path("genout.dat");
    ASSERT_EQ(init_float_writer(&context_, genout_.c_str(), 8), 0);
    const float frames[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    // With no writer yet, two hand-overs fill both buffers.
    fill_float_buffer(&context_, frames[0], 2, 0);
    // The fill index goes from 0 to 1 and back to 0, so the next frame is due in the buffer that
    // was filled first.
    fill_float_buffer(&context_, frames[1], 2, 0);
    EXPECT_EQ(context_.buffers[0].ready, 1);
    EXPECT_EQ(context_.buffers[1].ready, 1);
    EXPECT_EQ(context_.fill_index, 0);
    // The third can only go once the writer has emptied buffer 0.
    ASSERT_EQ(pthread_create(&thread_, nullptr, float_writer_thread, &context_), 0);
    // Must follow the thread's creation: before it, this call would block the only thread able to
    // start the writer.
    fill_float_buffer(&context_, frames[2], 2, 1);
    join_and_release();
    EXPECT_EQ(written_floats(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(context_.frames_filled, 3);
}

TEST_F(FloatWriterTest, FramesOfNoFloatsWriteNothing)
{
    // No output points: a zero-byte frame, whatever the pinned allocation yields.
    start(0);
    EXPECT_EQ(context_.buffers[0].capacity, 0u);
    // A null frame is accepted with a count of 0. The empty frames still count as hand-overs, and
    // the flag at t = 2 ends the thread.
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(fill_float_buffer(&context_, nullptr, 0, t == 2), 0);
    join_and_release();
    EXPECT_TRUE(written_floats().empty());
    EXPECT_EQ(context_.write_failed, 0);
}

TEST_F(FloatWriterTest, OversizedFrameIsTruncatedWithAWarningPerHandOver)
{
    start(10); // capacity 2 floats
    const float frame[5] = {1, 2, 3, 4, 5};
    CaptureStdout();
    // Counts of 5, 2 and 3 against a capacity of 2: the first and third are cut with a warning and
    // the second just fits, so each adds 1, 2 to the file.
    fill_float_buffer(&context_, frame, 5, 0);
    fill_float_buffer(&context_, frame, 2, 0);
    fill_float_buffer(&context_, frame, 3, 1);
    // The warning is printed by the call that hands the frame over, not by the writer thread, so
    // the capture may end before the join.
    EXPECT_EQ(GetCapturedStdout(), "Warning: Float array size (5) exceeds buffer capacity (2), truncating\n"
                                   "Warning: Float array size (3) exceeds buffer capacity (2), truncating\n");
    join_and_release();
    EXPECT_EQ(written_floats(), (std::vector<float>{1, 2, 1, 2, 1, 2}));
}

TEST_F(FloatWriterTest, OversizedFrameIntoZeroCapacityCopiesNothing)
{
    start(0);
    const float frame[2] = {1, 2};
    CaptureStdout();
    // Although nothing is copied, the last-frame flag must still reach the writer, or the join
    // below would never return.
    fill_float_buffer(&context_, frame, 2, 1);
    EXPECT_EQ(GetCapturedStdout(), "Warning: Float array size (2) exceeds buffer capacity (0), truncating\n");
    join_and_release();
    EXPECT_TRUE(written_floats().empty());
}

TEST_F(FloatWriterTest, UncreatableFileFailsAndReleasesBothBuffers)
{
    genout_ = path("genout.dat");
    // A directory in the file's place makes the opening fail while the buffers can still be
    // allocated.
    ASSERT_EQ(mkdir(genout_.c_str(), 0755), 0);
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(init_float_writer(&context_, genout_.c_str(), 16), -1);
    EXPECT_EQ(GetCapturedStderr(), ""); // set-up prints nothing; the driver reports
    EXPECT_EQ(GetCapturedStdout(), "");
    // Both buffers were handed back already: a second release is refused.
    ASSERT_NE(context_.buffers[0].data, nullptr);
    ASSERT_NE(context_.buffers[1].data, nullptr);
    // The failed set-up leaves the old pointers in the context, which makes it possible to offer
    // them for release once more.
    EXPECT_EQ(cudaFreeHost(context_.buffers[0].data), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(context_.buffers[1].data), cudaErrorInvalidValue);
    // Fetching the last error also resets it, so the deliberate failures above do not surface in a
    // later check.
    cudaGetLastError();
}

TEST_F(FloatWriterTest, ReleaseHandsBackBothBuffers)
{
    start(16);
    // Copied before the release, so the test does not depend on what the release leaves in the
    // context.
    float* buffers[2] = {context_.buffers[0].data, context_.buffers[1].data};
    stop_and_release();
    EXPECT_EQ(cudaFreeHost(buffers[0]), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(buffers[1]), cudaErrorInvalidValue);
    cudaGetLastError();
}

struct FullDeviceCase {
    const char* name;
    // Length of a frame in floats; 4 give 16 bytes and 1 << 16 give 262144.
    size_t floats;
    bool short_write_warning; // a frame larger than the stdio buffer fails in fwrite itself
};

TEST_F(FloatWriterTest, FullDeviceIsReportedAndRemembered)
{
    const std::vector<FullDeviceCase> cases = {
        {"frame within the stdio buffer: the flush fails", 4, false},
        {"frame beyond the stdio buffer: the write comes up short", 1 << 16, true},
    };
    for (const FullDeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A context of its own for each case, since both run in one test and need a fresh start.
        FloatWriterContext context{};
        ASSERT_EQ(init_float_writer(&context, "/dev/full", c.floats * 4), 0);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, float_writer_thread, &context), 0);
        const std::vector<float> frame(c.floats, 1.0f);
        // The warnings come from the writer thread, so the capture begins before the first
        // hand-over and ends after the join.
        CaptureStderr();
        fill_float_buffer(&context, frame.data(), frame.size(), 0);
        // The second frame must still be taken after the first has failed; a writer that gave up
        // at once would leave the driver waiting.
        fill_float_buffer(&context, frame.data(), frame.size(), 1);
        ASSERT_EQ(pthread_join(thread, nullptr), 0);
        const std::string warnings = GetCapturedStderr();
        cleanup_float_writer(&context);
        // Read after the release, so the flag has to outlive it.
        EXPECT_EQ(context.write_failed, 1);
        if (c.short_write_warning) {
            // Only the beginning is matched, because the second frame may add a warning of its
            // own.
            EXPECT_TRUE(::testing::internal::RE::PartialMatch(warnings, "^Warning: Only wrote [0-9]+ of 65536 floats\n"))
                << warnings;
        } else {
            EXPECT_EQ(warnings, "");
        }
    }
}

} // namespace
