#pragma once

#include "Rule.h"

namespace itn {

// Units of measure: the spoken names and the unit texts that the transcript
// joins to their numbers.
class Units {
 public:
  // Spoken unit name to its unit text.
  static Rule spoken();
};

}  // namespace itn
