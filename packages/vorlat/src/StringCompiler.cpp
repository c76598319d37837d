/*
 * Compiles a string into a linear acceptor with one arc per label. Text outside square brackets
 * gives one label per byte, a bracketed span gives a number or named symbols, and a backslash
 * escapes the character behind it. BracketedStringToLabels scans the text and hands each span to
 * ProcessBracketedSpan; both work on one label list and on the symbol table that compileString can
 * attach to the result.
 */
#include "StringCompiler.h"

#include <fst/log.h>
#include <fst/properties.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace vorlat {

namespace {

// Entry i names byte i + 1, since label 0 is the epsilon: byte 10 uses entry 9, the line feed. The
// order must not change.
const char* const kControlNames[] = {
    "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>", "<BS>",  "<HT>",  "<LF>", "<VT>",
    "<FF>",  "<CR>",  "<SO>",  "<SI>",  "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>", "<SYN>",
    "<ETB>", "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};

fst::SymbolTable buildByteSymbolTable() {
  fst::SymbolTable table("**Byte symbols");
  table.AddSymbol("<epsilon>", 0);
  for (int key = 1; key <= 31; ++key) table.AddSymbol(kControlNames[key - 1], key);
  table.AddSymbol("<SPACE>", 32);
  for (int key = 33; key <= 126; ++key) table.AddSymbol(std::string(1, static_cast<char>(key)), key);
  table.AddSymbol("<DEL>", 127);
  for (int key = 128; key <= 255; ++key) {
    char text[8];
    std::snprintf(text, sizeof(text), "<0x%02x>", key);
    table.AddSymbol(text, key);
  }
  // Holds no byte: it raises the next free key to the first generated label.
  table.AddSymbol("PiningForTheFjords", kFirstGeneratedLabel - 1);
  return table;
}

void appendBytes(const std::string& bytes, Labels* labels) {
  // Going through unsigned char makes byte 0xC3 label 195 and not a negative number where char is
  // signed.
  for (const char byte : bytes) labels->push_back(static_cast<unsigned char>(byte));
}

// The piece as a whole number of automatic base, saturated to 32 bits; false when
// characters remain after the number.
bool parseNumber(const std::string& piece, long long* value) {
  errno = 0;
  char* end = nullptr;
  // Base 0 reads 0x41 as 65 and 010 as 8, while 12a stops at the letter and is no number.
  const long long parsed = std::strtoll(piece.c_str(), &end, 0);
  if (end == piece.c_str() || *end != '\0') return false;
  *value = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : parsed;
  return true;
}

}  // namespace

// The table is built once; each caller gets its own copy, so symbols added for one string do not
// reach another.
std::unique_ptr<fst::SymbolTable> getByteSymbolTable() {
  static const fst::SymbolTable table = buildByteSymbolTable();
  return std::make_unique<fst::SymbolTable>(table);
}

bool ProcessBracketedSpan(const std::string& span, Labels* labels, fst::SymbolTable* symbols) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= span.size()) {
    const std::size_t end = std::min(span.find(' ', start), span.size());
    if (end > start) pieces.push_back(span.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.empty()) {
    LOG(ERROR) << "ProcessBracketedSpan: Empty span";
    return false;
  }
  if (pieces.size() > 1) {
    // With several pieces even digits are names, not numbers. AddSymbol returns the existing key
    // of a known name, so the piece a gives 97; a new name gets the next free key.
    for (const std::string& piece : pieces) labels->push_back(symbols->AddSymbol(piece));
    return true;
  }
  const std::string& piece = pieces.front();
  long long number = 0;
  if (!parseNumber(piece, &number)) {
    labels->push_back(symbols->AddSymbol(piece));
  } else if (number < 0) {
    // A negative label is no arc label of the library.
    LOG(ERROR) << "ProcessBracketedSpan: Negative label: " << piece;
    return false;
  } else {
    // Labels up to 255 have names in the byte table already; a larger one is named by its decimal
    // text, so 0x100 adds the name 256.
    if (number > 255) symbols->AddSymbol(std::to_string(number), number);
    labels->push_back(static_cast<fst::StdArc::Label>(number));
  }
  return true;
}

// On failure the labels and symbols gathered so far remain in the caller's objects.
bool BracketedStringToLabels(const std::string& text, Labels* labels, fst::SymbolTable* symbols) {
  std::string pending;
  bool inSpan = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    if (byte == '[') {
      if (inSpan) {
        LOG(ERROR) << "BracketedStringToLabels: Unmatched [";
        return false;
      }
      appendBytes(pending, labels);
      pending.clear();
      inSpan = true;
    } else if (byte == ']') {
      if (!inSpan) {
        LOG(ERROR) << "BracketedStringToLabels: Unmatched ]";
        return false;
      }
      if (!ProcessBracketedSpan(pending, labels, symbols)) return false;
      pending.clear();
      inSpan = false;
    } else if (byte == '\\') {
      if (i + 1 == text.size()) {
        LOG(ERROR) << "BracketedStringToLabels: Unterminated escape";
        return false;
      }
      // Stepping over the escaped character keeps a bracket or backslash from acting as syntax.
      const char escaped = text[++i];
      pending.push_back(escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped);
    } else {
      pending.push_back(byte);
    }
  }
  if (inSpan) {
    LOG(ERROR) << "Unmatched [";
    return false;
  }
  appendBytes(pending, labels);
  return true;
}

bool compileString(const std::string& text, fst::MutableFst<fst::StdArc>* target,
                   fst::TropicalWeight finalWeight, bool attachSymbols) {
  auto symbols = getByteSymbolTable();
  Labels labels;
  // Parsed before the target is cleared, so malformed text leaves the target as it was.
  if (!BracketedStringToLabels(text, &labels, symbols.get())) return false;
  target->DeleteStates();
  target->ReserveStates(labels.size() + 1);
  // Two labels give three states; empty text gives a single state that is both start and end.
  auto state = target->AddState();
  target->SetStart(state);
  for (const auto label : labels) {
    const auto next = target->AddState();
    target->AddArc(state, fst::StdArc(label, label, fst::TropicalWeight::One(), next));
    state = next;
  }
  target->SetFinal(state, finalWeight);
  const std::uint64_t weightProperty =
      finalWeight == fst::TropicalWeight::One() ? fst::kUnweighted : fst::kWeighted;
  const std::uint64_t properties =
      fst::kAcceptor | fst::kIDeterministic | fst::kODeterministic | fst::kILabelSorted |
      fst::kOLabelSorted | weightProperty | fst::kAcyclic | fst::kInitialAcyclic |
      fst::kTopSorted | fst::kAccessible | fst::kCoAccessible | fst::kString |
      fst::kUnweightedCycles;
  // Set after the last arc, since adding arcs updates the stored properties. The library relies on
  // these bits, so a change to the chain built above must change them too. Label 0 can occur, as
  // in [0], so no bit may claim that epsilons are absent.
  target->SetProperties(properties, properties);
  if (attachSymbols) {
    target->SetInputSymbols(symbols.get());
    target->SetOutputSymbols(symbols.get());
  }
  return true;
}

}  // namespace vorlat
