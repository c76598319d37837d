/*
 * Checks the input stream that the getter opens over bytes in memory: reading to the end, seeking,
 * rewinding and refusing output seeks. The fixture owns 24 bytes and one getter, and its tests
 * open fresh streams from that getter, so no position carries over between seek cases. The last
 * test does without the fixture and wraps a null pointer with a nonzero size.
 */
#include "BlobUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace vorlat {
namespace {

class BlobStream : public ::testing::Test {
 protected:
  // The getter takes the pointer before the bytes are filled; iota writes in place and moves
  // nothing, so streams see 1 to 24.
  BlobStream() : bytes(24), getter(Blob{bytes.data(), bytes.size()}) {
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  }

  // Declared before getter: members are initialised in this order, and getter needs the allocated
  // data.
  std::vector<std::uint8_t> bytes;
  BlobUtils::IstreamGetter getter;
};

template <class T>
T readFrom(std::istream& stream) {
  T value{};
  stream.read(reinterpret_cast<char*>(&value), sizeof(T));
  return value;
}

TEST_F(BlobStream, ReadsTheBlobThenReportsEndOfFile) {
  auto stream = getter.open();
  std::int32_t first = 0;
  std::memcpy(&first, bytes.data(), 4);
  EXPECT_EQ(readFrom<std::int32_t>(*stream), first);
  stream->ignore(20);
  // 4 bytes read and 20 skipped use up all 24, yet only a read past them sets eof.
  EXPECT_TRUE(stream->good());
  stream->get();
  EXPECT_TRUE(stream->eof());
  EXPECT_TRUE(stream->fail());
}

TEST_F(BlobStream, SeeksInEveryDirection) {
  std::int64_t last8 = 0;
  std::memcpy(&last8, bytes.data() + 16, 8);
  struct Case {
    std::streamoff offset;
    std::ios_base::seekdir direction;
    std::int64_t position;  // -1: the seek fails
  };
  const Case cases[] = {
      {-8, std::ios_base::end, 16}, {0, std::ios_base::end, 24},  {5, std::ios_base::beg, 5},
      {0, std::ios_base::beg, 0},   {24, std::ios_base::beg, 24}, {25, std::ios_base::beg, -1},
      {-1, std::ios_base::beg, -1}, {-25, std::ios_base::end, -1}, {1, std::ios_base::end, -1},
      {INT64_MIN, std::ios_base::end, -1}, {INT64_MAX, std::ios_base::beg, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.direction);
    auto stream = getter.open();
    stream->seekg(c.offset, c.direction);
    if (c.position < 0) {
      EXPECT_TRUE(stream->fail());
      continue;
    }
    EXPECT_EQ(static_cast<std::int64_t>(stream->tellg()), c.position);
  }
  auto stream = getter.open();
  stream->seekg(-8, std::ios_base::end);
  EXPECT_EQ(readFrom<std::int64_t>(*stream), last8);
  stream->seekg(4);
  stream->seekg(-2, std::ios_base::cur);
  // 4 - 2 = 2; this read moves on to 3, and 3 + 30 lies beyond 24.
  EXPECT_EQ(stream->get(), bytes[2]);
  stream->seekg(30, std::ios_base::cur);
  EXPECT_TRUE(stream->fail());
}

TEST_F(BlobStream, RewindsAfterTheEndAndOnEveryOpen) {
  auto stream = getter.open();
  stream->ignore(100);
  // Seeking through the buffer leaves the stream's flags alone, so without clear() the get() below
  // would fail on the old eof.
  stream->clear();
  EXPECT_EQ(static_cast<std::int64_t>(stream->rdbuf()->pubseekpos(0, std::ios_base::in)), 0);
  EXPECT_EQ(stream->get(), bytes[0]);
  stream->ignore(10);
  auto again = getter.open();
  EXPECT_EQ(again->get(), bytes[0]);
}

TEST_F(BlobStream, RefusesOutputSeeks) {
  auto stream = getter.open();
  try {
    // Called on the buffer, because seekg would catch the exception and set badbit instead.
    stream->rdbuf()->pubseekoff(0, std::ios_base::beg, std::ios_base::out);
    FAIL() << "an output seek was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Seeking not supported for output stream");
  }
}

TEST(BlobStreamEmpty, NullBlobReadsNothing) {
  BlobUtils::IstreamGetter getter(Blob{nullptr, 100});
  auto stream = getter.open();
  EXPECT_EQ(stream->get(), std::char_traits<char>::eof());
}

}  // namespace
}  // namespace vorlat
