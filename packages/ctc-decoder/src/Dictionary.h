#pragma once
// The OpenFST side of the dictionary: the acceptor and the matcher over it.
#include <fst/fstlib.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace NIVRA::CTC {

struct Dictionary {
    fst::StdVectorFst fst;
};

struct DictionaryMatcher {
    explicit DictionaryMatcher(const fst::StdVectorFst& dictionary)
        : matcher(dictionary, fst::MATCH_INPUT, 1) {}
    fst::SortedMatcher<fst::StdVectorFst> matcher;
};

// OpenFST marks the result of a failed operation with its error property when its
// errors are not fatal, which the grammar runtime sets for the whole process: each
// result is checked, and a failure throws VmsModelLoadingException naming the
// operation.
void checkFstResult(const fst::StdFst& result, const std::string& operation);

// The word dictionary of the word chains: epsilons removed, determinized and
// minimized, each step checked.
std::unique_ptr<Dictionary> buildDictionary(fst::StdVectorFst words);

// Adds one word as a fresh chain of states from the start state; false, leaving
// the FST untouched, when a character of the word has no label.
bool addDictionaryWord(const std::string& word, const std::unordered_map<std::string, int>& charMap, bool addSpace,
                       int spaceFstLabel, fst::StdVectorFst& dictionary);

}  // namespace NIVRA::CTC
