#pragma once
// Reads the data sets' WAV files: mono 16-bit PCM, samples kept in the 16-bit scale
// that the cleaner works in.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace NIVRA::TrainNc {

struct PcmWav {
    std::uint32_t sampleRate = 0;
    std::vector<float> samples;
};

class PcmWavReader {
public:
    // Throws std::runtime_error naming the file for anything but a readable mono
    // 16-bit PCM WAV file.
    static PcmWav read(const std::filesystem::path& path);
};

}  // namespace NIVRA::TrainNc
