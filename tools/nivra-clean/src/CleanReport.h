#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>

#include "AudioFileReader.h"
#include "OfflineCleaner.h"

namespace NIVRA::Clean {

// What one cleaning run did, for the summary the program prints.
struct CleanReport {
    std::filesystem::path input;
    std::filesystem::path output;
    std::filesystem::path model;
    AudioFileReader::Format inputFormat{};
    std::int32_t sampleRate = 0;
    // Samples of the input at the processing rate; the output has as many.
    std::size_t samples = 0;
    std::size_t frames = 0;
    std::size_t frameSize = 0;
    // Input samples that were NaN or infinite, cleaned as 0.
    std::uint64_t replacedSamples = 0;
    float level = 100.0f;
    std::chrono::nanoseconds processingTime{0};
    // The statistics published with the last frame.
    OfflineCleaner::Result statistics{};

    // Time spent per frame over the frame's duration; 0 without frames.
    double realTimeFraction() const;
    void print(std::ostream& out) const;
};

}  // namespace NIVRA::Clean
