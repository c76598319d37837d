#pragma once
// Writes mono 16-bit PCM WAV files through miniaudio's encoder; the header's sizes are
// completed when the writer closes.
//
// Threading: one writer belongs to one thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace NIVRA::Clean {

class WavFileWriter {
public:
    // Creates or replaces the file; throws std::runtime_error naming it when it cannot.
    WavFileWriter(const std::filesystem::path& path, std::uint32_t sampleRate);
    // Closes the file if close has not.
    ~WavFileWriter();

    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Samples in [-1, 1]; throws std::runtime_error when they cannot be written.
    void write(const float* samples, std::size_t count);
    // Completes the header; nothing may be written after it.
    void close();

    // A sample of [-1, 1] in the 16-bit scale, rounded to the nearest step; values out
    // of range are clamped and NaN becomes 0.
    static std::int16_t toPcm16(float sample);

private:
    struct Encoder;
    std::filesystem::path m_path;
    std::unique_ptr<Encoder> m_encoder;
    std::vector<std::int16_t> m_pcm;
    bool m_open = false;
};

}  // namespace NIVRA::Clean
