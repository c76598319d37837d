#pragma once

#include "Rule.h"

namespace itn {

// Token text, with each token's fields in one order, to written English.
class EnglishVerbalizer {
 public:
  static Rule grammar();
};

}  // namespace itn
