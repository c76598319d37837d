#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/SampleFifo.h"

namespace {

using NIVRA::Audio::SampleFifo;
using NIVRA::COMMON::VmsException;

std::vector<float> ramp(float first, std::size_t count) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

std::vector<float> unread(const SampleFifo& fifo) {
    return std::vector<float>(fifo.readPointer(), fifo.readPointer() + fifo.unreadCount());
}

TEST(SampleFifoTest, MovesUnreadSamplesToTheFrontOnlyWhenAPushWouldRunPastTheEnd) {
    SampleFifo fifo(10);
    EXPECT_EQ(fifo.capacity(), 10u);
    fifo.push(ramp(1.0f, 8));
    fifo.advance(6);
    // 8 + 5 exceeds the 11 slots: the 2 unread samples move first.
    fifo.push(ramp(9.0f, 5));
    EXPECT_EQ(fifo.readIndex(), 0u);
    EXPECT_EQ(fifo.writeIndex(), 7u);
    EXPECT_EQ(unread(fifo), (std::vector<float>{7, 8, 9, 10, 11, 12, 13}));

    // 7 + 4 fills the storage exactly, so nothing moves.
    fifo.advance(3);
    fifo.push(ramp(14.0f, 4));
    EXPECT_EQ(fifo.readIndex(), 3u);
    EXPECT_EQ(fifo.writeIndex(), 11u);
    EXPECT_EQ(unread(fifo), ramp(10.0f, 8));
}

TEST(SampleFifoTest, ZerosOverwriteStaleStorageAfterCompaction) {
    SampleFifo fifo(10);
    fifo.push(ramp(1.0f, 10));
    fifo.advance(8);
    fifo.pushZeros(5);
    EXPECT_EQ(unread(fifo), (std::vector<float>{9, 10, 0, 0, 0, 0, 0}));
}

TEST(SampleFifoTest, RefusesToHoldMoreThanItsCapacity) {
    SampleFifo fifo(10);
    fifo.push(ramp(1.0f, 8));
    // The report names the fixed source, never a build path.
    EXPECT_THAT([&] { fifo.push(ramp(9.0f, 3)); },
                ::testing::ThrowsMessage<VmsException>(::testing::StartsWith(
                    "VMS exception was thrown in file audio/frame_processors/nc/src/nivra_sample_fifo:")));
    EXPECT_THROW(fifo.pushZeros(3), VmsException);
    EXPECT_THROW(fifo.push(ramp(0.0f, 100)), VmsException);
    // A refused push changes nothing; filling up to the capacity is allowed.
    EXPECT_EQ(unread(fifo), ramp(1.0f, 8));
    fifo.pushZeros(2);
    EXPECT_EQ(fifo.unreadCount(), 10u);

    EXPECT_THROW(fifo.advance(11), VmsException);
    EXPECT_EQ(fifo.unreadCount(), 10u);
    fifo.advance(10);
    EXPECT_EQ(fifo.unreadCount(), 0u);
}

// The main cleaner's pattern: 160-sample frames in, windows of 512 read every hop of
// 256, in a FIFO of ten hops. Every window must see consecutive input samples across
// many compactions.
TEST(SampleFifoTest, WindowsStayContinuousOverManyCompactions) {
    constexpr std::size_t kFrame = 160;
    constexpr std::size_t kHop = 256;
    SampleFifo fifo(10 * kHop);
    fifo.pushZeros(kHop);
    float next = 1.0f;
    std::size_t windows = 0;
    for (int frame = 0; frame < 400; ++frame) {
        fifo.push(ramp(next, kFrame));
        next += kFrame;
        while (fifo.unreadCount() >= 2 * kHop) {
            const float* window = fifo.readPointer();
            // Window w starts at input sample w * hop, the first hop being the zeros.
            const float expected = static_cast<float>(windows * kHop) - static_cast<float>(kHop) + 1.0f;
            ASSERT_EQ(window[0], windows == 0 ? 0.0f : expected) << "window " << windows;
            ASSERT_EQ(window[2 * kHop - 1], expected + static_cast<float>(2 * kHop - 1)) << "window " << windows;
            fifo.advance(kHop);
            ++windows;
        }
    }
    EXPECT_EQ(windows, (400 * kFrame + kHop - 2 * kHop) / kHop + 1);
}

}  // namespace
