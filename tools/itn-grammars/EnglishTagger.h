#pragma once

#include "Rule.h"

namespace itn {

// Spoken English to token text: every word of a span lands in one token, of a
// semiotic class where one reads it, else as a name.
class EnglishTagger {
 public:
  // The class tokens and the name fallback, each token alone.
  static Rule token();
  // Tokens separated by spaces: the whole grammar.
  static Rule grammar();
};

}  // namespace itn
