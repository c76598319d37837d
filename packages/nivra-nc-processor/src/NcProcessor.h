#pragma once
// The noise-cancellation processor behind createProcessor. It reads the model
// container once: a DeepFilterNet container gets the deep-filtering engine (the
// frame scaled to the 16-bit range, cleaned, scaled back and clamped to [-1, 1]); any
// other builds the main-cleaner chain (scale to the 16-bit range, resample to the
// working rate, clamp, clean, resample to the output rate, clamp, scale back). Every
// frame asks the supplier for its options once, runs the engine and hands the
// cleaned frame with its statistics to the handler.
//
// Frame contract: process takes exactly one stream frame (input frameSize samples),
// leaves it untouched and hands output frameSize samples to the handler; the
// deep-filtering engine takes only 10 and 20 ms frames at the output rate. The
// formats of construction hold for the processor's whole life.
//
// Threading: construction on the creating thread, process on the thread that pushes
// frames; the supplier and the handler are called on that thread. No locks, no
// threads; one processor is never driven from two threads at once.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "nivra-dsp/FrameManipulators.h"
#include "nivra-nc-processor/DfProcessor.h"
#include "nivra-nc-processor/MainCleaner.h"
#include "nivra-nc-processor/NcFpConfig.h"
#include "nivra-nc-processor/NcStreamFormats.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"

namespace NIVRA::Audio::NoiseCancellation {

class NcProcessor final : public Processor<float, ResultHandlerWithStats<float>> {
public:
    using Options = PerFrameConfigurationSupplier::value_type;

    // The options of a frame when there is no supplier.
    static constexpr Options kDefaultOptions{false, true, false, false, 100.0f};

    // The container is read from the blob when both the blob and its size are set,
    // otherwise from the path. Errors of the container, of its configuration and of
    // the engine pass unchanged.
    NcProcessor(const StreamDescriptor& descriptor, const NcModelConfig& config,
                std::shared_ptr<PerFrameConfigurationSupplier> supplier,
                std::shared_ptr<ResultHandlerWithStats<float>> handler);
    // The same with the networks taken from loadNetwork instead of the inference
    // engine, on either path.
    NcProcessor(const StreamDescriptor& descriptor, const NcModelConfig& config,
                std::shared_ptr<PerFrameConfigurationSupplier> supplier,
                std::shared_ptr<ResultHandlerWithStats<float>> handler,
                const Manipulators::MainCleaner::NetworkLoader& loadNetwork);
    ~NcProcessor() override;

    // Main cleaner: throws COMMON::VmsException with the expected size for a frame of
    // another size and std::bad_optional_access when the chain yields nothing. Either
    // engine's errors pass; a failed frame does not reach the handler.
    void process(std::vector<float>& frame) override;
    // The formats, the engine and its buffers keep the values of construction.
    void setStreamDescriptor(const StreamDescriptor& descriptor) override;

    // Zero on the deep-filtering path.
    const NcStreamFormats& formats() const;

    // The formats of the main-cleaner chain for a stream, an output rate and the
    // working rate and window duration of a configuration.
    static NcStreamFormats makeFormats(const StreamDescriptor& descriptor, std::int32_t outputRate,
                                       const NcFpConfig& config);

private:
    // The stages of the chain in order; a stage that yields nothing ends the frame.
    struct Chain {
        std::shared_ptr<Manipulators::MainCleaner> cleaner;
        std::vector<FrameManipulator> stages;

        std::optional<std::vector<float>> operator()(std::vector<float> frame, const Options& options) const;
    };

    void processDeepFilterNet(const std::vector<float>& frame, const Options& options);
    void buildMainCleanerPath(const StreamDescriptor& descriptor, const NcModelConfig& config,
                              const Manipulators::MainCleaner::NetworkLoader& loadNetwork);

    std::shared_ptr<ResultHandlerWithStats<float>> m_handler;
    std::shared_ptr<PerFrameConfigurationSupplier> m_supplier;
    NcStreamFormats m_formats;
    std::shared_ptr<const Chain> m_chain;
    // The main cleaner's published statistics.
    std::function<const NvStats::Stats&()> m_statisticsReader;
    bool m_isDeepFilterNet = false;
    std::unique_ptr<DfProcessor> m_dfProcessor;
};

}  // namespace NIVRA::Audio::NoiseCancellation
