#include "CleanJob.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "ProcessingRate.h"
#include "WavFileWriter.h"

namespace NIVRA::Clean {

namespace fs = std::filesystem;

CleanReport CleanJob::run(const fs::path& input, const fs::path& output, const fs::path& model, float level) {
    CleanReport report;
    report.input = input;
    report.output = output;
    report.model = model;
    report.level = level;
    report.inputFormat = AudioFileReader::probe(input);
    report.sampleRate = nearestProcessingRate(report.inputFormat.sampleRate);

    std::error_code error;
    if (fs::equivalent(input, output, error)) {
        throw std::runtime_error("the output file '" + output.string() + "' is the input file");
    }

    OfflineCleaner cleaner(model, report.sampleRate, level);
    AudioFileReader reader(input, static_cast<std::uint32_t>(report.sampleRate));
    const std::size_t frameSize = cleaner.frameSize();
    report.frameSize = frameSize;

    WavFileWriter writer(output, static_cast<std::uint32_t>(report.sampleRate));
    try {
        std::vector<float> frame(frameSize);
        std::size_t toSkip = cleaner.latency();
        std::size_t read = 0, written = 0;
        bool atEnd = false;
        for (;;) {
            std::size_t n = 0;
            if (!atEnd) {
                n = reader.read(frame.data(), frameSize);
                atEnd = n < frameSize;
                read += n;
            }
            std::fill(frame.begin() + static_cast<std::ptrdiff_t>(n), frame.end(), 0.0f);
            if (atEnd && written >= read) {
                break;
            }
            const OfflineCleaner::Result& result = cleaner.process(frame);
            const std::size_t skipped = std::min(toSkip, frameSize);
            toSkip -= skipped;
            const std::size_t count = std::min(frameSize - skipped, read - written);
            writer.write(result.frame.data() + skipped, count);
            written += count;
            report.statistics = result;
        }
        writer.close();
        report.samples = read;
    } catch (...) {
        writer.close();
        fs::remove(output, error);
        throw;
    }
    report.frames = cleaner.frames();
    report.processingTime = cleaner.processingTime();
    return report;
}

}  // namespace NIVRA::Clean
