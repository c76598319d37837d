/*
 * Checks a byte ring buffer that overwrites its oldest data when full, along with the statistics
 * it keeps and prints. A table of cases replays writes and reads against a fresh buffer, comparing
 * returned bytes, the fill level and the ten counters. Further tests cover a write longer than the
 * buffer, the printed form of the counters, and a writer and a reader on two threads. In the
 * threaded test a mutex and condition variable pace the two sides, while the buffer calls
 * themselves run outside that mutex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "MemoryUtils/CircularBuffer.h"

namespace {

using Nivra::Utils::CircularBufferStatistics;
using Buffer = Nivra::Utils::CircularBuffer<unsigned char>;
using Bytes = std::vector<unsigned char>;

// Puts the counters into one tuple, so a single comparison covers them all. A counter missing from
// this list would not be compared by the case table.
auto Fields(const CircularBufferStatistics& s) {
    return std::make_tuple(s.length, s.sizeSum, s.writeCount, s.writtenBytes, s.overwriteCount, s.overwrittenBytes,
                           s.readCount, s.readBytes, s.emptyCount, s.emptyBytes);
}

std::string Print(const CircularBufferStatistics& statistics) {
    std::ostringstream out;
    out << statistics;
    return out.str();
}

// One step of a case: a write of `length` bytes taken from a running counter
// (1, 2, 3, ...; zeros for a null source), or a read of `length` bytes.
struct Step {
    enum Kind { Write, WriteNull, Read } kind;
    std::size_t length;
    // A refused read must leave the output alone; `bytes` is compared only when this is true. A
    // successful read of length 0 therefore expects the default empty list.
    bool succeeds = true;  // reads only
    Bytes bytes = {};      // what a successful read returns
};

struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<Step> steps;
    std::size_t finalSize;
    // The leading 0 in the rows is only a filler, replaced before the comparison.
    CircularBufferStatistics statistics;  // length is taken from the capacity
};

// Both ends are included: Range(3, 12) gives ten bytes, 3 to 12. `last` must not be below `first`,
// or the computed size could be negative and turn into a huge one.
Bytes Range(unsigned char first, unsigned char last) {
    Bytes bytes(last - first + 1);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(CircularBufferTest, Cases) {
    using S = Step;
    // Statistics fields: length, sizeSum, writeCount, writtenBytes, overwriteCount,
    // overwrittenBytes, readCount, readBytes, emptyCount, emptyBytes.
    const std::vector<Case> cases = {
        {"second write overwrites, a full read returns the newest bytes",
         10,
         {{S::Write, 6}, {S::Write, 6}, {S::Read, 10, true, Range(3, 12)}, {S::Read, 1, false}},
         0,
         {0, 16, 2, 12, 1, 6, 2, 11, 1, 1}},
        {"read from an empty buffer fails", 10, {{S::Read, 1, false}}, 0, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"zero-length write counts and sums the current size",
         10,
         {{S::Write, 3}, {S::Write, 0}},
         3,
         {0, 6, 2, 3, 0, 0, 0, 0, 0, 0}},
        {"zero-length read of a full buffer consumes nothing",
         4,
         {{S::Write, 4}, {S::Read, 0}, {S::Read, 4, true, Range(1, 4)}},
         0,
         {0, 4, 1, 4, 0, 0, 2, 4, 0, 0}},
        {"write and read wrap around the end",
         8,
         {{S::Write, 5}, {S::Read, 3, true, Range(1, 3)}, {S::Write, 5}, {S::Read, 7, true, Range(4, 10)}},
         0,
         {0, 12, 2, 10, 0, 0, 2, 10, 0, 0}},
        {"overwrite across the end keeps the newest bytes in order",
         5,
         {{S::Write, 3},
          {S::Read, 2, true, Range(1, 2)},
          {S::Write, 4},
          {S::Write, 2},
          {S::Read, 5, true, Range(5, 9)}},
         0,
         {0, 13, 3, 9, 1, 2, 2, 7, 0, 0}},
        {"a write of the whole capacity fills the buffer",
         4,
         {{S::Write, 1}, {S::Write, 4}, {S::Read, 4, true, Range(2, 5)}},
         0,
         {0, 5, 2, 5, 1, 4, 1, 4, 0, 0}},
        {"a write longer than the capacity keeps its last bytes",
         4,
         {{S::Write, 1},
          {S::Write, 10},
          {S::Read, 4, true, Range(8, 11)},
          {S::Write, 2},
          {S::Read, 2, true, Range(12, 13)}},
         0,
         {0, 7, 3, 13, 1, 10, 2, 6, 0, 0}},
        {"a null source writes zeros",
         4,
         {{S::Write, 1}, {S::WriteNull, 2}, {S::Read, 3, true, {1, 0, 0}}},
         0,
         {0, 4, 2, 3, 0, 0, 1, 3, 0, 0}},
        {"a buffer of capacity 0 stores nothing",
         0,
         {{S::Write, 3}, {S::WriteNull, 1}, {S::Read, 1, false}, {S::Read, 0}},
         0,
         {0, 0, 2, 4, 2, 4, 2, 1, 1, 1}},
    };

    // An overwrite is counted with the whole length of the write, not with the bytes displaced. In
    // the first case 6 + 6 bytes go into 10 places: two old bytes are lost, yet overwrittenBytes
    // is 6. sizeSum adds the fill level after each write, here 6 + 10 = 16, and a refused read
    // still counts in readCount and readBytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer buffer(c.capacity);
        EXPECT_EQ(buffer.Capacity(), c.capacity);
        // Runs on through all the writes of a case, so a value tells which written byte it is. A
        // null write does not advance it.
        unsigned char next = 1;
        for (const auto& step : c.steps) {
            if (step.kind == Step::Read) {
                // One guard byte past the requested length shows that nothing more is written.
                Bytes out(step.length + 1, 0xEE);
                // A fatal check, because the expected bytes of later steps depend on this read
                // having gone as planned.
                ASSERT_EQ(buffer.Read(out.data(), step.length), step.succeeds);
                if (step.succeeds) {
                    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), step.bytes);
                } else {
                    // A read asking for more than is stored gives nothing, not even the part that
                    // is there.
                    EXPECT_EQ(out, Bytes(step.length + 1, 0xEE));
                }
                EXPECT_EQ(out.back(), 0xEE);
            } else if (step.kind == Step::Write) {
                // For length 0 the vector is empty and data() may be null, so this can pass a null
                // pointer with length 0.
                Bytes in(step.length);
                for (auto& byte : in) {
                    byte = next++;
                }
                buffer.Write(in.data(), in.size());
            } else {
                buffer.Write(nullptr, step.length);
            }
            EXPECT_LE(buffer.Size(), c.capacity);
        }
        EXPECT_EQ(buffer.Size(), c.finalSize);
        auto expected = c.statistics;
        expected.length = c.capacity;
        EXPECT_EQ(Fields(buffer.GetStatistics()), Fields(expected));
    }
}

// The 20-byte write leaves 15 to 20 in the six places. The extra byte, 1, then pushes out 15,
// which gives 16 to 20 followed by 1.
TEST(CircularBufferTest, FullAfterALongWriteAndEmptyAfterReadingItAll) {
    Buffer buffer(6);
    const Bytes in = Range(1, 20);
    buffer.Write(in.data(), in.size());
    EXPECT_EQ(buffer.Size(), 6u);
    // Full, so a further byte is an overwrite of the oldest.
    buffer.Write(in.data(), 1);
    Bytes out(6);
    ASSERT_TRUE(buffer.Read(out.data(), out.size()));
    EXPECT_EQ(out, (Bytes{16, 17, 18, 19, 20, 1}));
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.GetStatistics().overwriteCount, 2u);
}

// With no calls made yet the counts are 0, and the averages must print as 0 instead of dividing by
// them.
TEST(CircularBufferTest, PrintsAFreshBuffer) {
    Buffer buffer(8);
    EXPECT_EQ(Print(buffer.GetStatistics()),
              "\n  Len: 8 Avg: 0"
              "\n  Write - Cnt: 0, Sz: 0, Avg: 0"
              "\n  Overwrite - Cnt: 0, Bytes: 0, Avg: 0"
              "\n  Read - Cnt: 0, Sz: 0, Avg: 0"
              "\n  Empty - Cnt: 0, Sz: 0, Avg: 0");
}

// The fill levels after the three writes are 3, 8 and 8, so the average is 19 / 3 = 6 with the
// fraction dropped. Written bytes give 10 / 3 = 3. The refused read of 4 and the read of 0 both
// count as reads: (5 + 4 + 0) / 3 = 3.
TEST(CircularBufferTest, PrintsAUsedBufferWithIntegerAverages) {
    Buffer buffer(8);
    const Bytes in = Range(1, 7);
    Bytes out(8);
    buffer.Write(in.data(), 3);  // size 3
    buffer.Write(in.data(), 7);  // overwrite, size 8
    buffer.Write(in.data(), 0);  // size 8
    buffer.Read(out.data(), 5);  // size 3
    buffer.Read(out.data(), 4);  // empty
    buffer.Read(out.data(), 0);
    EXPECT_EQ(Print(buffer.GetStatistics()),
              "\n  Len: 8 Avg: 6"
              "\n  Write - Cnt: 3, Sz: 10, Avg: 3"
              "\n  Overwrite - Cnt: 1, Bytes: 7, Avg: 7"
              "\n  Read - Cnt: 3, Sz: 9, Avg: 3"
              "\n  Empty - Cnt: 1, Sz: 4, Avg: 4");
}

// Passing through the mutex first means a waiter has either not yet tested its
// condition or is already waiting, so the wake-up is not lost.
void Notify(std::mutex& mutex, std::condition_variable& changed) {
    { std::lock_guard lock(mutex); }
    // The caller must have changed the buffer before calling, since the woken side tests its
    // condition again at once.
    changed.notify_all();
}

TEST(CircularBufferTest, ConcurrentWriterAndReaderKeepByteOrder) {
    // Larger than the longest write (13) and the longest read (11) together, so both sides cannot
    // wait at once: a writer short of room means more than 84 bytes are stored, enough for any
    // read.
    constexpr std::size_t kCapacity = 97;
    constexpr std::size_t kTotal = 100000;
    Buffer buffer(kCapacity);
    // The writer waits for room, as the owners pace their writers, so no byte is lost.
    std::mutex mutex;
    std::condition_variable changed;

    std::thread writer([&] {
        std::size_t written = 0;
        Bytes chunk;
        // Lengths cycle through 1 to 13 here and 1 to 11 in the reader, so the borders of writes
        // and reads keep shifting against each other.
        for (std::size_t n = 1; written < kTotal; n = n % 13 + 1) {
            const std::size_t length = std::min(n, kTotal - written);
            chunk.resize(length);
            for (std::size_t i = 0; i < length; ++i) {
                // The value follows from the position in the stream, so the reader can work it out
                // by itself. It repeats only after 251 bytes, more than the buffer holds.
                chunk[i] = static_cast<unsigned char>((written + i) % 251);
            }
            {
                std::unique_lock lock(mutex);
                // The room found here cannot shrink once the lock is released, because this is the
                // only writer and the reader only frees space.
                changed.wait(lock, [&] { return buffer.Capacity() - buffer.Size() >= length; });
            }
            buffer.Write(chunk.data(), length);
            written += length;
            Notify(mutex, changed);
        }
    });

    std::size_t read = 0;
    std::size_t mismatches = 0;
    Bytes chunk;
    for (std::size_t n = 1; read < kTotal; n = n % 11 + 1) {
        const std::size_t length = std::min(n, kTotal - read);
        chunk.resize(length);
        {
            std::unique_lock lock(mutex);
            // The same holds for the reader: with no overwrites, only this thread takes bytes out,
            // so the amount seen stays available until the read.
            changed.wait(lock, [&] { return buffer.Size() >= length; });
        }
        ASSERT_TRUE(buffer.Read(chunk.data(), length));
        for (std::size_t i = 0; i < length; ++i) {
            mismatches += chunk[i] != static_cast<unsigned char>((read + i) % 251);
        }
        read += length;
        Notify(mutex, changed);
    }
    // The counters are read after the writer has ended, so they are final.
    writer.join();
    EXPECT_EQ(mismatches, 0u);
    const auto statistics = buffer.GetStatistics();
    EXPECT_EQ(statistics.overwriteCount, 0u);
    EXPECT_EQ(statistics.writtenBytes, kTotal);
    EXPECT_EQ(statistics.readBytes, kTotal);
    EXPECT_EQ(statistics.emptyCount, 0u);
}

}  // namespace
