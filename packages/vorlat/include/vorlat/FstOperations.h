#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The FST runtime of the inverse normaliser: grammars read from memory, text
// composed with them, best paths printed. Every FST here has standard arcs
// (tropical semiring, float weights); the library's types stay behind this header.
namespace vorlat {

// An owned FST of standard arcs; its contents are known to the runtime only.
struct Fst;

struct FstDeleter {
  void operator()(Fst* fst) const;
};
using FstPtr = std::unique_ptr<Fst, FstDeleter>;

// The first FST of a grammar archive (sorted table, sorted list or a single FST)
// held in memory. The bytes are not referenced after the call. Throws
// std::runtime_error when the blob yields no FST of standard arcs.
FstPtr loadFstFromFarBlob(const std::uint8_t* data, std::uint64_t size);

// The text's byte acceptor composed with the grammar and connected. Filter 0 is
// the automatic composition filter, 1 the alternative sequence filter; any other
// value throws std::runtime_error "Unknown compose filter type". Malformed text
// or a failed composition gives a lattice without states.
FstPtr composeString(const std::string& text, const Fst& grammar, int filter);

// The single best path of a lattice; no states when there is none or the
// search fails.
FstPtr shortestPath(const Fst& lattice);

// The output labels of a one-path FST as bytes (a label adds its low byte, a
// zero low byte adds nothing). Anything but one path gives the empty string.
std::string fstToString(const Fst& fst);

std::int32_t countStates(const Fst& fst);

}  // namespace vorlat
