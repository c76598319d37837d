#pragma once
// Cleans one audio file into a WAV file: decodes it to mono at the processing rate,
// runs it through the noise canceller in 10 ms frames and writes the cleaned samples
// as they come. The output is lined up with the input: the canceller's latency is
// dropped from its start and its tail is flushed with silence, so that the output
// holds as many samples as the input at the processing rate.
#include <filesystem>

#include "CleanReport.h"

namespace NIVRA::Clean {

class CleanJob {
public:
    // Throws std::runtime_error naming the file or the model at fault; a file already
    // at the output path is replaced only when the run succeeds. An output that is the
    // input or the model, or that is there and not a regular file, is refused before
    // anything is written.
    static CleanReport run(const std::filesystem::path& input, const std::filesystem::path& output,
                           const std::filesystem::path& model, float level);
};

}  // namespace NIVRA::Clean
