/*
 * Loads a grammar from an archive blob, composes strings with it, and reads the best path back as
 * text. The results chain from loadFstFromFarBlob through composeString and shortestPath to
 * fstToString. Loading throws on bad data, while a composition or path search that fails yields an
 * FST without states, which fstToString turns into an empty string.
 */
#include "vorlat/FstOperations.h"

#include <fst/compose.h>
#include <fst/shortest-path.h>

#include <stdexcept>

#include "FarReaderClass.h"
#include "Fst.h"
#include "StringCompiler.h"

namespace vorlat {

void FstDeleter::operator()(Fst* fst) const { delete fst; }

namespace {

bool failed(const fst::StdVectorFst& value) { return value.Properties(fst::kError, false) != 0; }

}  // namespace

FstPtr loadFstFromFarBlob(const std::uint8_t* data, std::uint64_t size) {
  const auto archive = FarReaderClass::Open({Blob{data, size}});
  if (!archive || archive->Error()) {
    throw std::runtime_error("loadFstFromFarBlob: the blob holds no readable FST archive");
  }
  fst::FarReader<fst::StdArc>* reader = archive->GetFarReader<fst::StdArc>();
  if (!reader) {
    throw std::runtime_error("loadFstFromFarBlob: the archive's arc type is not standard");
  }
  if (reader->Done() || !reader->GetFst()) {
    throw std::runtime_error("loadFstFromFarBlob: the archive holds no FST");
  }
  // The reader owns its FST and goes away with the archive at the end of this function, so the
  // result needs an FST of its own. Later entries of the archive are not read.
  FstPtr result = makeFst(fst::StdVectorFst(*reader->GetFst()));
  if (failed(result->value)) {
    throw std::runtime_error("loadFstFromFarBlob: the archive's FST is damaged");
  }
  result->flat = flattenGrammar(result->value);
  return result;
}

FstPtr composeString(const std::string& text, const Fst& grammar, int filter) {
  fst::ComposeFilter filterType = fst::AUTO_FILTER;
  if (filter == 1) {
    filterType = fst::ALT_SEQUENCE_FILTER;
  } else if (filter != 0) {
    throw std::runtime_error("Unknown compose filter type");
  }
  fst::StdVectorFst acceptor;
  // When the text is malformed, compileString leaves the acceptor untouched, which here means
  // without states.
  compileString(text, &acceptor, fst::TropicalWeight::One(), true);
  FstPtr result = makeFst();
  // The direct route is tried only for the automatic filter and a grammar with a flat form; when
  // it returns false, the library composes instead.
  if (filterType != fst::AUTO_FILTER || !grammar.flat ||
      !composeStringDirect(acceptor, *grammar.flat, &result->value)) {
    fst::Compose(acceptor, grammar.value, &result->value, fst::ComposeOptions(true, filterType));
  }
  // A failed composition (a symbol table mismatch among others) is no lattice.
  if (failed(result->value)) result = makeFst();
  return result;
}

FstPtr shortestPath(const Fst& lattice) {
  FstPtr result = makeFst();
  fst::ShortestPath(lattice.value, &result->value, 1, true, false,
                    fst::TropicalWeight::Zero(), fst::kNoStateId, 1e-6f);
  if (failed(result->value)) result = makeFst();
  return result;
}

std::string fstToString(const Fst& fst) {
  const fst::StdVectorFst& path = fst.value;
  auto state = path.Start();
  if (state == fst::kNoStateId) {
    LOG(ERROR) << "StringFstToOutputLabels: Invalid start state";
    return "";
  }
  std::string text;
  // A path visits every state at most once; more steps mean a cycle.
  for (std::int64_t steps = 0; path.Final(state) == fst::TropicalWeight::Zero(); ++steps) {
    fst::ArcIterator<fst::StdVectorFst> arcs(path, state);
    if (arcs.Done() || steps >= path.NumStates()) {
      LOG(ERROR) << "StringFstToOutputLabels: Does not reach final state";
      return "";
    }
    const auto& arc = arcs.Value();
    if (path.NumArcs(state) > 1) {
      LOG(ERROR) << "StringFstToOutputLabels: State has multiple outgoing arcs";
      return "";
    }
    // Only the low eight bits become text: label 97 gives the letter a, while label 0, the
    // epsilon, adds nothing.
    const char byte = static_cast<char>(arc.olabel & 0xff);
    if (byte != '\0') text.push_back(byte);
    state = arc.nextstate;
  }
  // The walk stops at the first final state, so an arc leaving it would mean the path could also
  // go on.
  if (path.NumArcs(state) != 0) {
    LOG(ERROR) << "StringFstToOutputLabels: Final state has outgoing arc(s)";
    return "";
  }
  return text;
}

std::int32_t countStates(const Fst& fst) { return static_cast<std::int32_t>(fst.value.NumStates()); }

}  // namespace vorlat
