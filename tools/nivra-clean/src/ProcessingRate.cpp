/*
 * Scans the supported rates in ascending order and keeps the closest.
 */
#include "ProcessingRate.h"

#include <cstdlib>

namespace NIVRA::Clean {

std::int32_t nearestProcessingRate(std::uint32_t inputRate) {
    constexpr std::int64_t kRates[] = {16000, 32000, 48000};
    std::int64_t best = kRates[0];
    for (const std::int64_t rate : kRates) {
        // The <= lets a later rate win a tie: 24000 is 8000 from both 16000 and 32000 and gives
        // 32000.
        if (std::llabs(rate - inputRate) <= std::llabs(best - inputRate)) {
            best = rate;
        }
    }
    return static_cast<std::int32_t>(best);
}

}  // namespace NIVRA::Clean
