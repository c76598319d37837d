#include "OfflineCleaner.h"

#include <cctype>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "nivra-common/VmsException.h"
#include "nivra-core/SDK.h"
#include "nivra-sdk/StandardProcessorMakers.h"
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
    // A failed assertion leaves its report in the working directory; the current
    // folder is the user's, so the report goes to the temporary folder instead.
    m_sdk->initialize({fs::temp_directory_path(error).wstring(), 1, kLogOff, {}});
    m_stream = m_sdk->createStream({kFrameDurationMs, sampleRate});
    const std::wstring path = model.wstring();
    describeFailure(what, [&] {
        FrameProcessorBase* processor =
            m_sdk->createNcProcessor(m_stream, NC::NcModelConfig{sampleRate, path, nullptr, 0},
                                     std::make_shared<FixedOptions>(level), m_handler);
        m_sdk->enableProcessor(m_stream, processor);
        // The main cleaner starts its output with the prefill of its working format.
        NC::NcConfigLoader loader(path);
        loader.load();
        const NC::NcFpConfig& config = loader.getConfig();
        const std::uint64_t prefillMs =
            Audio::computePrefill(kFrameDurationMs, static_cast<std::uint64_t>(config.workingFrameDuration), 1000);
        m_latency = static_cast<std::size_t>(prefillMs * static_cast<std::uint64_t>(sampleRate) / 1000);
        return 0;
    });
}

OfflineCleaner::~OfflineCleaner() {
    m_sdk->finalize();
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
