#pragma once
#include <cstdint>

namespace NIVRA::Clean {

// The stream rate the cleaner runs at for an input of the given rate: the nearest of
// 16, 32 and 48 kHz, the higher one on a tie so that no bandwidth is lost to it.
std::int32_t nearestProcessingRate(std::uint32_t inputRate);

}  // namespace NIVRA::Clean
