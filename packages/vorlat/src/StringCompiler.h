#pragma once

#include <memory>
#include <string>
#include <vector>

#include <fst/mutable-fst.h>
#include <fst/symbol-table.h>

// Text to string acceptors: bytes are labels, "[...]" spans stand for symbols or
// labels written as numbers, and a backslash escapes the next byte.
namespace vorlat {

using Labels = std::vector<fst::StdArc::Label>;

// Label of the first symbol a compilation generates; every byte and every
// bracketed number below it stays clear of generated labels.
constexpr fst::StdArc::Label kFirstGeneratedLabel = 1048577;

// Replaces the target's contents with the text's acceptor. False for malformed
// text, which leaves the target untouched.
bool compileString(const std::string& text, fst::MutableFst<fst::StdArc>* target,
                   fst::TropicalWeight finalWeight, bool attachSymbols);

bool BracketedStringToLabels(const std::string& text, Labels* labels, fst::SymbolTable* symbols);

// The labels of one span, written without its brackets.
bool ProcessBracketedSpan(const std::string& span, Labels* labels, fst::SymbolTable* symbols);

// A private copy of the process-wide byte symbol table.
std::unique_ptr<fst::SymbolTable> getByteSymbolTable();

}  // namespace vorlat
