#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

namespace vorlat {

// Bytes owned by the caller, cut from the model container.
struct Blob {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
};

namespace BlobUtils {

// Hands out input streams over one blob. A getter must stay at one address while
// a stream made over its buffer lives.
class IstreamGetter {
 public:
  // A read-only get area over the whole blob. Seeks are in 64-bit positions and
  // a seek outside the blob fails, so no read can leave it.
  class MemStreambuf : public std::streambuf {
   public:
    MemStreambuf(const std::uint8_t* data, std::uint64_t size);
    ~MemStreambuf() override = default;

   protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

   private:
    char* begin() const;

    const std::uint8_t* data_;
    std::uint64_t size_;
  };

  explicit IstreamGetter(const Blob& blob);
  IstreamGetter(const IstreamGetter&) = delete;
  IstreamGetter& operator=(const IstreamGetter&) = delete;

  // A new stream at byte 0; earlier positions are forgotten.
  std::unique_ptr<std::istream> open();

  // Bytes from the stream's position to the end of the blob; 0 for a failed stream.
  static std::uint64_t bytesLeft(std::istream& stream, const Blob& blob);

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
  MemStreambuf buffer_;
};

}  // namespace BlobUtils

using BlobList = std::vector<Blob>;

}  // namespace vorlat
