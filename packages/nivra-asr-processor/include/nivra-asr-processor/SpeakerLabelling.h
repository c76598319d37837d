#pragma once
// Label utilities of diarization: one unsigned label per embedding window.
//
// Threading: free functions on their arguments.
#include <cstdint>
#include <vector>

namespace NIVRA::ASR {

// Renumbers in place: the first value seen becomes 0, the next new one 1, and so on.
void relabelInOrderOfAppearance(std::vector<std::uint64_t>& labels);

}  // namespace NIVRA::ASR
