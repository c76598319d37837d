#include "OfflineCleaner.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "nivra-common/VmsException.h"
#include "nivra-core/SDK.h"
#include "nivra-sdk/StandardProcessorMakers.h"
#include "nivra-dsp/Resampler.h"
#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-nc-processor/DfConfigLoader.h"
#include "nivra-nc-processor/EngineSignalUtils.h"
#include "nivra-nc-processor/NcConfigLoader.h"
#include "nivra-nc-processor/NcModelConfig.h"
#include "nivra-nc-processor/NcPerFrameConfigurationSupplier.h"

namespace NIVRA::Clean {

namespace fs = std::filesystem;
namespace NC = Audio::NoiseCancellation;

namespace {

constexpr std::int32_t kFrameDurationMs = 10;
// The package log is off: the tool reports its own errors, one line each.
constexpr std::int32_t kLogOff = 6;

// The statistics of every frame, published at once, at the one level of the run.
class FixedOptions : public NC::PerFrameConfigurationSupplier {
public:
    explicit FixedOptions(float level) : m_level(level) {}
    value_type operator()() override { return {false, false, false, true, m_level}; }

private:
    float m_level;
};

// The packages' messages span several lines (a thrown exception's file, function and
// message; a failed check's date, message, file and stack); the tool's error is one
// line, the message alone where there is one.
std::string oneLine(const std::string& text, const std::string& label) {
    std::string message = text;
    const std::size_t at = text.find(label);
    if (at != std::string::npos) {
        const std::size_t from = at + label.size();
        const std::size_t to = label == "Message: " ? std::string::npos : text.find('\n', from);
        message = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    std::string line;
    bool space = false;
    for (const char c : message) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += c;
    }
    return line;
}

template <typename Work>
auto describeFailure(const std::string& what, Work&& work) {
    try {
        return work();
    } catch (const COMMON::VmsAssertException& e) {
        throw std::runtime_error(what + ": " + oneLine(e.what(), "Assertion failed: "));
    } catch (const std::exception& e) {
        throw std::runtime_error(what + ": " + oneLine(e.what(), "Message: "));
    }
}

// How many samples the engine's two rate conversions (to the working rate and back,
// 10 ms at a time) delay the signal: measured on a fixed noise through converters made
// as the engine makes them, at the lag where the output matches the input best.
std::size_t resamplingDelay(std::int32_t sampleRate, std::int32_t workingRate) {
    if (sampleRate == workingRate || sampleRate <= 0 || workingRate <= 0) {
        return 0;
    }
    const auto frameSize = static_cast<std::size_t>(sampleRate / (1000 / kFrameDurationMs));
    const auto workingSize = static_cast<std::size_t>(workingRate / (1000 / kFrameDurationMs));
    DSP::Resampler down(frameSize, workingSize, DSP::ResamplerChannels::Mono, DSP::ResamplerQuality::Medium);
    DSP::Resampler up(workingSize, frameSize, DSP::ResamplerChannels::Mono, DSP::ResamplerQuality::Medium);
    constexpr std::size_t kFrames = 20;
    const std::size_t maxLag = 3 * frameSize;
    std::vector<float> input(kFrames * frameSize), output;
    std::uint32_t seed = 1;
    for (float& x : input) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    std::vector<float> frame(frameSize), working(workingSize), back(frameSize);
    for (std::size_t f = 0; f < kFrames; ++f) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(f * frameSize), frameSize, frame.begin());
        down.resample(frame, working);
        up.resample(working, back);
        output.insert(output.end(), back.begin(), back.end());
    }
    std::size_t best = 0;
    double bestScore = 0.0;
    for (std::size_t lag = 0; lag <= maxLag; ++lag) {
        double score = 0.0;
        for (std::size_t i = 0; i + lag < output.size(); ++i) {
            score += static_cast<double>(input[i]) * output[i + lag];
        }
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// The working rate and frame duration of the container's engine.
std::pair<std::uint64_t, std::uint64_t> workingFormatOf(const std::wstring& path) {
    bool deepFilter = false;
    {
        const QefReader::QefBlobLoader container(path, false);
        deepFilter = QefReader::QefConfigReader(container.getConfig())
                         .getFrameProcessorConfig()
                         .at("isDeepFilterNet")
                         .get<bool>();
    }
    if (deepFilter) {
        NC::DfConfigLoader loader(path);
        loader.load();
        const NC::DfGeneralParams general = loader.getConfig().general;
        return {general.workingSampleRate, general.workingFrameDuration};
    }
    NC::NcConfigLoader loader(path);
    loader.load();
    const NC::NcFpConfig& config = loader.getConfig();
    return {static_cast<std::uint64_t>(std::max(0, config.workingSampleRate)),
            static_cast<std::uint64_t>(std::max(0, config.workingFrameDuration))};
}

}  // namespace

class OfflineCleaner::Handler : public NC::ResultHandlerWithStats<float> {
public:
    void operator()(value_type& result) override {
        m_result = result;
        m_called = true;
    }
    // Whether a result arrived since the last call.
    bool take() {
        const bool called = m_called;
        m_called = false;
        return called;
    }
    const value_type& result() const { return m_result; }

private:
    value_type m_result{};
    bool m_called = false;
};

OfflineCleaner::OfflineCleaner(const fs::path& model, std::int32_t sampleRate, float level)
    : m_frameSize(static_cast<std::size_t>(sampleRate / (1000 / kFrameDurationMs))),
      m_sdk(std::make_unique<SDK>(standardProcessorMakers())),
      m_handler(std::make_shared<Handler>()) {
    const std::string what = "cannot load model '" + model.string() + "'";
    std::error_code error;
    if (!fs::is_regular_file(model, error)) {
        throw std::runtime_error(what + ": " + (fs::exists(model, error) ? "not a regular file" : "No such file"));
    }
    // The SDK's own files go to the temporary folder; the tool's assert dump goes to the
    // folder it names (see tool-support/ToolMain.h).
    m_sdk->initialize({fs::temp_directory_path(error).wstring(), 1, kLogOff, {}});
    m_stream = m_sdk->createStream({kFrameDurationMs, sampleRate});
    const std::wstring path = model.wstring();
    describeFailure(what, [&] {
        FrameProcessorBase* processor =
            m_sdk->createNcProcessor(m_stream, NC::NcModelConfig{sampleRate, path, nullptr, 0},
                                     std::make_shared<FixedOptions>(level), m_handler);
        m_sdk->enableProcessor(m_stream, processor);
        // Either engine starts its output with the prefill of its working format.
        const auto [workingRate, workingDuration] = workingFormatOf(path);
        const std::uint64_t prefillMs = Audio::computePrefill(kFrameDurationMs, workingDuration, 1000);
        m_latency = static_cast<std::size_t>(prefillMs * static_cast<std::uint64_t>(sampleRate) / 1000) +
                    resamplingDelay(sampleRate, static_cast<std::int32_t>(workingRate));
        return 0;
    });
}

OfflineCleaner::~OfflineCleaner() {
    m_sdk->finalize();
}

std::uint64_t OfflineCleaner::replacedSamples() const {
    return m_stream->replacedSampleCount();
}

const OfflineCleaner::Result& OfflineCleaner::process(const std::vector<float>& frame) {
    m_frame = frame;
    describeFailure("cleaning failed at frame " + std::to_string(m_frames + 1), [&] {
        const auto start = std::chrono::steady_clock::now();
        SDK::processFrame(m_stream, m_frame);
        m_processingTime += std::chrono::steady_clock::now() - start;
        return 0;
    });
    ++m_frames;
    if (!m_handler->take() || m_handler->result().frame.size() != m_frameSize) {
        throw std::runtime_error("cleaning failed at frame " + std::to_string(m_frames) +
                                 ": the engine returned no frame of " + std::to_string(m_frameSize) + " samples");
    }
    return m_handler->result();
}

}  // namespace NIVRA::Clean
