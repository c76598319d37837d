#pragma once
// The built-in example: speech made at build time, mixed at run time with noise made
// from a fixed seed, so that every run cleans the same file.
//
// Threading: stateless.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace NIVRA::Clean {

class ExampleSignal {
public:
    // Speech in [-1, 1], a second of noise before it and half a second after. The
    // noise is pink, with a 100 Hz hum and its next two harmonics, 10 dB below the
    // speech; the same speech gives the same samples on every run.
    static std::vector<float> mix(const std::vector<float>& speech, std::uint32_t sampleRate);

    // Reads the speech file, mixes it and writes the noisy example as a mono 16-bit
    // WAV file at the speech's rate. Throws std::runtime_error when a file fails.
    static void write(const std::filesystem::path& speech, const std::filesystem::path& output);
};

}  // namespace NIVRA::Clean
