/*
 * Turns archives and serialised automata into byte vectors, and reads or overwrites single values
 * in them at a byte offset.
 */
#pragma once

#include <fst/vector-fst.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vorlat::test {

using Bytes = std::vector<std::uint8_t>;

// An archive written at build time by the library's own tools.
inline Bytes archive(const std::string& name) {
  // A file that cannot be opened yields an empty vector, not an error.
  std::ifstream file(std::string(VORLAT_ARCHIVES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline Bytes serialise(const fst::StdVectorFst& value) {
  std::ostringstream stream;
  value.Write(stream, fst::FstWriteOptions());
  const std::string text = stream.str();
  return Bytes(text.begin(), text.end());
}

// Copying bytes works at unaligned offsets and uses the machine's byte order. Nothing is checked:
// offset + sizeof(T) must not exceed the size.
template <class T>
void poke(Bytes& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

template <class T>
T peek(const Bytes& bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

}  // namespace vorlat::test
