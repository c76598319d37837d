#pragma once
// One noise suppressor under test: 10 ms mono frames at the run's rate (16 or 48 kHz),
// samples in [-1, 1], cleaned in place. A fresh instance is made for every file, so no
// state carries over.
//
// Threading: an instance belongs to the one thread that makes and drives it.
#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace NIVRA::Bench {

inline constexpr std::size_t frameSizeOf(int sampleRate) { return static_cast<std::size_t>(sampleRate / 100); }

class Suppressor {
public:
    virtual ~Suppressor() = default;
    // Throws std::runtime_error when the suppressor fails on the frame.
    virtual void process(std::span<float> frame) = 0;
};

// What cleaning one whole signal cost: the time spent in the suppressor and the number of
// 10 ms frames of the run's rate that it cleaned.
struct CleanCost {
    std::chrono::nanoseconds time{0};
    std::size_t frames = 0;
};

// Makes fresh suppressors of one kind; throws std::runtime_error when it cannot.
class SuppressorFactory {
public:
    virtual ~SuppressorFactory() = default;
    virtual std::string name() const = 0;
    virtual std::unique_ptr<Suppressor> make(int sampleRate) const = 0;
    // Cleans a whole signal, whose length is a whole number of frames, with a fresh
    // suppressor; only the frame calls are timed. A peer that cannot run frame by frame in
    // this process overrides it.
    virtual CleanCost clean(std::vector<float>& signal, int sampleRate) const;
};

}  // namespace NIVRA::Bench
