/*
 * Turns a source and a destination spec into an ordered list of steps and runs buffers through
 * them. Create wraps Initialize, which checks the formats, accepts equal specs as a chain without
 * steps and otherwise has MakeProcessors build the list through the two step factories.
 * ProcessData hands each step the buffer answered by the step before it. The list is filled once,
 * by the Initialize that succeeds, and ProcessData refuses to run before that.
 */
#include "FrameProcessingChain/FrameProcessingChain.h"

#include "FrameProcessingChain/ProcessorFrameTransformer.h"
#include "FrameProcessingChain/ProcessorResampler.h"
#include "MA/FrameTransformer.h"
#include "MA/MAUtils.h"
#include "Resampler/Resampler.h"

#include <exception>

namespace Nivra::MediaSP {

// An error status and a standard exception, such as a failed allocation, both end as a null
// pointer, so a caller has one thing to check and never receives a chain that is not initialised.
std::unique_ptr<FrameProcessingChain> FrameProcessingChain::Create(const AudioSampleSpec& source,
                                                                   const AudioSampleSpec& destination) {
    try {
        auto chain = std::make_unique<FrameProcessingChain>();
        if (chain->Initialize(source, destination) != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("FrameProcessingChain::Create(): Unable to initialize FrameProcessingChain");
            return nullptr;
        }
        return chain;
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("FrameProcessingChain::Create(): {}", e.what());
        return nullptr;
    }
}

MediaSPErr FrameProcessingChain::Initialize(const AudioSampleSpec& source, const AudioSampleSpec& destination) {
    if (initialised) {
        NIVRA_LOG_WARN("FrameProcessingChain already Initialized.");
        return MediaSPErr::AlreadyInitialized;
    }
    // An Unknown format has no frame size; no step may be built over it.
    if (source.format == AudioSampleFormat::Unknown || destination.format == AudioSampleFormat::Unknown) {
        NIVRA_LOG_ERROR("Unable to create processors.");
        return MediaSPErr::InternalError;
    }
    // Has to be settled before the steps are made: an empty list is right here, but further down
    // it means failure.
    if (source == destination) {
        NIVRA_LOG_INFO("Initialized empty Frame Processing Chain the source and destination formats are the same.");
        initialised = true;
        return MediaSPErr::NoError;
    }
    auto steps = MakeProcessors(source, destination);
    // Specs that differ in format, rate or channels need at least one step, so an empty list means
    // that a step could not be built.
    if (steps.empty()) {
        NIVRA_LOG_ERROR("Unable to create processors.");
        return MediaSPErr::InternalError;
    }
    // Assigned once the whole list exists: an Initialize that fails leaves the chain empty and
    // uninitialised, and may be called again.
    processors = std::move(steps);
    initialised = true;
    NIVRA_LOG_INFO("FrameProcessingChain initialized, format: {} -> {}, rate: {} -> {}, channels {} -> {}",
                   static_cast<unsigned>(source.format), static_cast<unsigned>(destination.format), source.sampleRate,
                   destination.sampleRate, static_cast<unsigned>(source.channels),
                   static_cast<unsigned>(destination.channels));
    return MediaSPErr::NoError;
}

std::pair<MediaFrameBuffer, MediaSPErr> FrameProcessingChain::ProcessData(const MediaFrameBuffer& input) {
    if (!initialised) {
        NIVRA_LOG_ERROR("FrameProcessingChain::ProcessData(): FrameProcessingChain is not initialized.");
        return {MediaFrameBuffer{}, MediaSPErr::NotInitialized};
    }
    // Applies to a size of 0 and to a chain without steps as well. The caller gets its own input
    // back here, while a failing step answers an empty buffer.
    if (input.data == nullptr) {
        NIVRA_LOG_ERROR("FrameProcessingChain::ProcessData(): Unable to process data. Buffer pointer is null.");
        return {input, MediaSPErr::InvalidArgument};
    }
    MediaFrameBuffer current = input;
    for (const auto& processor : processors) {
        auto [output, status] = processor->ProcessData(current);
        if (status != MediaSPErr::NoError) {
            NIVRA_LOG_TRACE("FrameProcessingChain::ProcessData(): Unable to process data. Status: {}", status);
            // The step's own status goes to the log; the caller sees InternalError whichever step
            // failed, and the later steps do not run.
            return {MediaFrameBuffer{}, MediaSPErr::InternalError};
        }
        // Takes over pointer and size, not the samples: the next step reads this step's storage
        // and writes into its own.
        current = output;
    }
    return {current, MediaSPErr::NoError};
}

// Each end is compared with float mono. Short stereo at 48000 to Short mono at 16000 takes three
// steps: to Float mono at 48000, from 48000 to 16000, then to Short mono. Float mono at both ends
// with different rates takes the resampler alone. If one step fails, those already built are
// dropped with the local list.
std::vector<std::unique_ptr<IFrameProcessor>> FrameProcessingChain::MakeProcessors(
    const AudioSampleSpec& source, const AudioSampleSpec& destination) {
    std::vector<std::unique_ptr<IFrameProcessor>> steps;
    if (source.format != AudioSampleFormat::Float || source.channels != 1) {
        auto step = MakeFrameTransformer(source, AudioSampleSpec{AudioSampleFormat::Float, source.sampleRate, 1});
        if (!step) {
            NIVRA_LOG_ERROR("Unable to create transform processor.");
            return {};
        }
        steps.push_back(std::move(step));
    }
    if (source.sampleRate != destination.sampleRate) {
        // Sits between the transformers because it reads its input as float samples of one
        // channel. The first transformer therefore keeps the source rate and the last one works at
        // the destination rate.
        auto step = MakeResampler(source.sampleRate, destination.sampleRate);
        if (!step) {
            NIVRA_LOG_ERROR("Unable to create resampler processor.");
            return {};
        }
        steps.push_back(std::move(step));
    }
    if (destination.format != AudioSampleFormat::Float || destination.channels != 1) {
        auto step =
            MakeFrameTransformer(AudioSampleSpec{AudioSampleFormat::Float, destination.sampleRate, 1}, destination);
        if (!step) {
            return {};
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

std::unique_ptr<IFrameProcessor> FrameProcessingChain::MakeFrameTransformer(const AudioSampleSpec& input,
                                                                            const AudioSampleSpec& output) {
    try {
        auto transformer = std::make_unique<MA::FrameTransformer>();
        const MediaSPErr status = transformer->InitializeTransformer(input, output);
        if (status != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("Unable to initialize MA::FrameTransformer. Status: {}", status);
            return nullptr;
        }
        // The step multiplies this frame size by the expected frame count to size its storage, so
        // it has to be that of the output spec. Short stereo takes 2 * 2 = 4 bytes, so 480 frames
        // need 1920.
        return std::make_unique<ProcessorFrameTransformer>(std::move(transformer), MA::BytesPerFrameOf(output));
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("Unable to create MA::FrameTransformer. Error: {}", e.what());
        return nullptr;
    }
}

std::unique_ptr<IFrameProcessor> FrameProcessingChain::MakeResampler(std::uint32_t fromRate, std::uint32_t toRate) {
    try {
        // A float holds whole numbers up to 16777216 exactly, so rates such as 44100 or 48000 lose
        // nothing in the cast.
        return std::make_unique<ProcessorResampler>(
            std::make_unique<Resampler>(static_cast<float>(fromRate), static_cast<float>(toRate)));
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("Unable to create Resampler. Error: {}", e.what());
        return nullptr;
    }
}

}  // namespace Nivra::MediaSP
