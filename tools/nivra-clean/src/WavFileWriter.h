#pragma once
// Writes mono 16-bit PCM WAV files. The samples go to a temporary file beside the
// output; commit completes its header and renames it into place, so that a run that
// fails or is interrupted leaves whatever was at the output path as it was.
//
// Threading: one writer belongs to one thread.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace NIVRA::Clean {

class WavFileWriter {
public:
    // The most samples a WAV file can hold: its sizes are 32-bit.
    static constexpr std::uint64_t kMaxSamples = (0xFFFFFFFFull - 36) / 2;

    // Creates the temporary file; throws std::runtime_error naming the output when it
    // cannot.
    WavFileWriter(const std::filesystem::path& path, std::uint32_t sampleRate);
    // Removes the temporary file if commit has not renamed it.
    ~WavFileWriter();

    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Samples in [-1, 1]; throws std::runtime_error when they cannot be written or
    // would take the file past kMaxSamples.
    void write(const float* samples, std::size_t count);
    // Completes the header, closes the file and puts it at the output path; throws
    // std::runtime_error when any of it fails. Nothing may be written after it.
    void commit();

    // A sample of [-1, 1] in the 16-bit scale, rounded to the nearest step; values out
    // of range are clamped and NaN becomes 0.
    static std::int16_t toPcm16(float sample);

private:
    [[noreturn]] void fail(const std::string& reason) const;
    void put(const void* data, std::size_t size);
    void discard();

    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
    std::FILE* m_file = nullptr;
    std::uint32_t m_sampleRate;
    std::uint64_t m_samples = 0;
    std::vector<unsigned char> m_bytes;
};

}  // namespace NIVRA::Clean
