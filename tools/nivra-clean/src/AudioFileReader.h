#pragma once
// Decodes an audio file that miniaudio reads (WAV, FLAC, MP3) into mono 32-bit float
// samples in [-1, 1] at a rate of the caller's choice; miniaudio mixes the channels
// down and converts the rate, after samples that are NaN or infinite were replaced
// by 0 at the file's own rate.
//
// Threading: one reader belongs to one thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace NIVRA::Clean {

class AudioFileReader {
public:
    struct Format {
        std::uint32_t channels;
        std::uint32_t sampleRate;
    };

    // The file's own format. Throws std::runtime_error naming the file when it does not
    // exist, is not a regular file or cannot be decoded (a WAV file's format is checked
    // first).
    static Format probe(const std::filesystem::path& path);

    // The whole file at outputRate; throws as the constructor and read do. Tells how many
    // samples were replaced (see replacedSamples) where asked.
    static std::vector<float> readAll(const std::filesystem::path& path, std::uint32_t outputRate,
                                      std::uint64_t* replaced = nullptr);
    // Throws as probe does.
    AudioFileReader(const std::filesystem::path& path, std::uint32_t outputRate);
    ~AudioFileReader();

    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Up to count samples; fewer only at the end of the file, 0 after it. Throws
    // std::runtime_error when decoding fails part way, also when the decoder ends
    // before the length that the file declares.
    std::size_t read(float* samples, std::size_t count);

    // Samples of the file (of any channel) that were NaN or infinite, replaced by 0.
    std::uint64_t replacedSamples() const;

    // The length the file declares, in samples at the output rate, where it declares one.
    std::optional<std::uint64_t> declaredLength();

private:
    struct Decoder;
    std::filesystem::path m_path;
    std::unique_ptr<Decoder> m_decoder;
    bool m_checked = false;

    void checkComplete();
};

}  // namespace NIVRA::Clean
