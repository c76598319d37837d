/*
 * Streams one file through the noise canceller into a WAV file and reports on the run. The input
 * is probed first, because its rate decides the processing rate that cleaner, reader and writer
 * share. Path and length checks come before the writer is created, and the output is committed
 * only after the last frame.
 */
#include "CleanJob.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "ProcessingRate.h"
#include "WavFileWriter.h"

namespace NIVRA::Clean {

namespace fs = std::filesystem;

namespace {

// Where the output goes: the path itself, or the file that a link there names. It
// must be neither the input nor the model, and a path that holds something other
// than a regular file (a device, a pipe, a folder) is not replaced.
fs::path outputTarget(const fs::path& output, const fs::path& input, const fs::path& model) {
    std::error_code error;
    // Compares the files themselves, so another spelling or a link is recognised. With the error
    // code, an output that does not exist yet gives false instead of an exception.
    if (fs::equivalent(input, output, error)) {
        throw std::runtime_error("the output file '" + output.string() + "' is the input file");
    }
    if (fs::equivalent(model, output, error)) {
        throw std::runtime_error("the output file '" + output.string() + "' is the model");
    }
    const fs::file_status status = fs::status(output, error);
    if (!fs::exists(status)) {
        return output;
    }
    if (!fs::is_regular_file(status)) {
        throw std::runtime_error("cannot write output file '" + output.string() + "': not a regular file");
    }
    return fs::is_symlink(fs::symlink_status(output, error)) ? fs::canonical(output) : output;
}

}  // namespace

CleanReport CleanJob::run(const fs::path& input, const fs::path& output, const fs::path& model, float level) {
    CleanReport report;
    report.input = input;
    report.output = output;
    report.model = model;
    report.level = level;
    report.inputFormat = AudioFileReader::probe(input);
    report.sampleRate = nearestProcessingRate(report.inputFormat.sampleRate);

    const fs::path target = outputTarget(output, input, model);

    OfflineCleaner cleaner(model, report.sampleRate, level);
    AudioFileReader reader(input, static_cast<std::uint32_t>(report.sampleRate));
    if (const auto length = reader.declaredLength(); length && *length > WavFileWriter::kMaxSamples) {
        throw std::runtime_error("the output file '" + output.string() + "' would hold " + std::to_string(*length) +
                                 " samples, more than the " + std::to_string(WavFileWriter::kMaxSamples) +
                                 " (4 GiB) that a WAV file can hold");
    }
    const std::size_t frameSize = cleaner.frameSize();
    report.frameSize = frameSize;

    WavFileWriter writer(target, static_cast<std::uint32_t>(report.sampleRate));
    std::vector<float> frame(frameSize);
    // Output samples still to drop. With frames of 160, a latency of 200 and 300 input samples,
    // the four passes write 0, 120, 160 and 20 samples.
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
        // Pads a short last frame; once the input has ended n is 0, so the whole frame is silence
        // that pushes out the delayed tail.
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(n), frame.end(), 0.0f);
        if (atEnd && written >= read) {
            break;
        }
        const OfflineCleaner::Result& result = cleaner.process(frame);
        const std::size_t skipped = std::min(toSkip, frameSize);
        toSkip -= skipped;
        // Capped by what was read, so written never passes read and the unsigned difference cannot
        // wrap.
        const std::size_t count = std::min(frameSize - skipped, read - written);
        writer.write(result.frame.data() + skipped, count);
        written += count;
        // Overwritten on every pass, so the report keeps the last frame's result.
        report.statistics = result;
    }
    writer.commit();
    report.samples = read;
    report.frames = cleaner.frames();
    report.replacedSamples = reader.replacedSamples() + cleaner.replacedSamples();
    report.processingTime = cleaner.processingTime();
    return report;
}

}  // namespace NIVRA::Clean
