#pragma once
#include "tool-support/ToolMain.h"

namespace NIVRA::Clean {

// A command line the program cannot run; its text says what is wrong with it.
using UsageError = NIVRA::Tools::UsageError;

}  // namespace NIVRA::Clean
