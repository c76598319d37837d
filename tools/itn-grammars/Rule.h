#pragma once

#include <fst/vector-fst.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// A small kit for writing rewrite grammars over bytes: every rule is a weighted
// transducer of standard arcs whose labels are the bytes of the text (0 is
// epsilon), the labels the runtime's string compiler gives a plain text.
namespace itn {

class Rule {
 public:
  Rule();  // the empty string
  explicit Rule(fst::StdVectorFst fst);

  const fst::StdVectorFst& fst() const { return fst_; }

  Rule operator+(const Rule& next) const;  // concatenation
  Rule operator|(const Rule& other) const;  // union

 private:
  fst::StdVectorFst fst_;
};

// The text itself, read and written.
Rule accept(const std::string& text);
// Any one of the bytes.
Rule byteClass(const std::string& bytes);
// Any byte from first to last.
Rule byteRange(unsigned char first, unsigned char last);
// Any byte but these.
Rule anyByteExcept(const std::string& bytes);

// The rule's input, written as nothing.
Rule remove(const Rule& rule);
Rule remove(const std::string& text);
// Nothing read, the rule's output written.
Rule insert(const Rule& rule);
Rule insert(const std::string& text);
// Every string of input read as every string of output.
Rule cross(const Rule& input, const Rule& output);
Rule cross(const std::string& input, const std::string& output);
// Each input text written as its output text.
Rule stringMap(const std::vector<std::pair<std::string, std::string>>& entries);

Rule unionOf(std::initializer_list<Rule> rules);
Rule star(const Rule& rule);
Rule plus(const Rule& rule);
Rule optional(const Rule& rule);
// Costs the weight once per use.
Rule weighted(const Rule& rule, float weight);
// The strings of the acceptor rule that are not strings of the acceptor
// excluded; both are read as unweighted acceptors.
Rule difference(const Rule& rule, const Rule& excluded);
// The output of first read by second.
Rule compose(const Rule& first, const Rule& second);
// The same relation with fewer states: epsilons removed, determinised and
// minimised over label pairs.
Rule optimize(const Rule& rule);

}  // namespace itn
