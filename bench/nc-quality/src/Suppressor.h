#pragma once
// One noise suppressor under test: 10 ms mono frames at 16 kHz, samples in [-1, 1],
// cleaned in place. A fresh instance is made for every file, so no state carries over.
//
// Threading: an instance belongs to the one thread that makes and drives it.
#include <memory>
#include <span>
#include <string>

namespace NIVRA::Bench {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFrameSize = kSampleRate / 100;

class Suppressor {
public:
    virtual ~Suppressor() = default;
    // Throws std::runtime_error when the suppressor fails on the frame.
    virtual void process(std::span<float> frame) = 0;
};

// Makes a fresh suppressor of one kind; throws std::runtime_error when it cannot.
class SuppressorFactory {
public:
    virtual ~SuppressorFactory() = default;
    virtual std::string name() const = 0;
    virtual std::unique_ptr<Suppressor> make() const = 0;
};

}  // namespace NIVRA::Bench
