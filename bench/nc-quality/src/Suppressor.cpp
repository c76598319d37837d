/*
 * Runs a signal in place through one fresh suppressor, frame by frame, and times only the process
 * calls.
 */
#include "Suppressor.h"

namespace NIVRA::Bench {

CleanCost SuppressorFactory::clean(std::vector<float>& signal, int sampleRate) const {
    const std::size_t frame = frameSizeOf(sampleRate);
    std::unique_ptr<Suppressor> suppressor = make(sampleRate);
    CleanCost cost;
    // A tail shorter than one frame stays unprocessed and uncounted.
    for (std::size_t start = 0; start + frame <= signal.size(); start += frame) {
        const auto begin = std::chrono::steady_clock::now();
        suppressor->process(std::span<float>(signal.data() + start, frame));
        cost.time += std::chrono::steady_clock::now() - begin;
        ++cost.frames;
    }
    return cost;
}

}  // namespace NIVRA::Bench
