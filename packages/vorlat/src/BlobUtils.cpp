/*
 * Lets code read a block of memory through std::istream without copying it. A getter owns one
 * buffer, and open() rewinds it and makes a new stream over it, so all streams of one getter share
 * one read position. The buffer has no refill, so reading ends at the blob's last byte.
 */
#include "BlobUtils.h"

#include <stdexcept>

namespace vorlat::BlobUtils {

using MemStreambuf = IstreamGetter::MemStreambuf;

// Null data gives an empty area whatever size was passed.
MemStreambuf::MemStreambuf(const std::uint8_t* data, std::uint64_t size)
    : data_(data), size_(data ? size : 0) {
  setg(begin(), begin(), begin() + size_);
}

// The stream buffer interface wants mutable pointers; nothing is ever written.
char* MemStreambuf::begin() const {
  return const_cast<char*>(reinterpret_cast<const char*>(data_));
}

MemStreambuf::pos_type MemStreambuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                             std::ios_base::openmode which) {
  // Only a seek for output alone is refused; the default of input and output together counts as an
  // input seek.
  if ((which & (std::ios_base::in | std::ios_base::out)) == std::ios_base::out) {
    throw std::runtime_error("Seeking not supported for output stream");
  }
  std::int64_t base = 0;
  if (direction == std::ios_base::cur) {
    base = gptr() - eback();
  } else if (direction == std::ios_base::end) {
    base = static_cast<std::int64_t>(size_);
  } else if (direction != std::ios_base::beg) {
    throw std::runtime_error("Invalid seek direction");
  }
  // With 10 bytes and the position at 4, offsets from -4 to 6 pass. Position 10, the end, is
  // valid; 7 and -5 fail.
  const std::int64_t offset64 = offset;
  // An offset that would leave the blob (or overflow on the way) fails the seek.
  if ((offset64 < 0 && offset64 < -base) ||
      (offset64 > 0 && static_cast<std::uint64_t>(offset64) > size_ - base)) {
    return pos_type(off_type(-1));
  }
  const std::int64_t position = base + offset64;
  // The area keeps starting at byte 0, because gptr() - eback() is used as the position.
  setg(begin(), begin() + position, begin() + size_);
  return pos_type(off_type(position));
}

MemStreambuf::pos_type MemStreambuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

IstreamGetter::IstreamGetter(const Blob& blob)
    : data_(blob.data), size_(blob.size), buffer_(blob.data, blob.size) {}

std::unique_ptr<std::istream> IstreamGetter::open() {
  buffer_.pubseekpos(0, std::ios_base::in);
  return std::make_unique<std::istream>(&buffer_);
}

std::uint64_t IstreamGetter::bytesLeft(std::istream& stream, const Blob& blob) {
  if (!stream) return 0;
  const std::int64_t position = stream.tellg();
  if (position < 0 || static_cast<std::uint64_t>(position) > blob.size) return 0;
  return blob.size - static_cast<std::uint64_t>(position);
}

}  // namespace vorlat::BlobUtils
