#include "nivra-asr-processor/SpeakerLabelling.h"

#include <unordered_map>

namespace NIVRA::ASR {

void relabelInOrderOfAppearance(std::vector<std::uint64_t>& labels) {
    std::unordered_map<std::uint64_t, std::uint64_t> numbers;
    for (std::uint64_t& label : labels) {
        const auto [it, inserted] = numbers.try_emplace(label, numbers.size());
        label = it->second;
    }
}

}  // namespace NIVRA::ASR
