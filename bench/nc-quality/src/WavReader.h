#pragma once
// Reads the data recipe's WAV files: RIFF/WAVE, 16-bit PCM, mono, samples to [-1, 1].
#include <filesystem>
#include <vector>

namespace NIVRA::Bench {

struct WavData {
    int sampleRate = 0;
    std::vector<float> samples;
};

// Throws std::runtime_error naming the file when it is not such a WAV file.
WavData readWav(const std::filesystem::path& path);

}  // namespace NIVRA::Bench
