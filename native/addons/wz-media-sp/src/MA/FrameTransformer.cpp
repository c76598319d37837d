/*
 * Converts PCM frames between two sample specs through one miniaudio data converter.
 * InitializeTransformer has to succeed first; until then the other methods answer NotInitialized.
 * It also stores the frame sizes that turn buffer sizes in bytes into the frame counts miniaudio
 * works with. A caller asks GetExpectedOutputFrameCount, sizes its output buffer from the answer
 * and then calls TransformData.
 */
#include "MA/FrameTransformer.h"

#include "MA/MAUtils.h"

#include <new>

namespace Nivra::MediaSP::MA {

void FrameTransformer::ConverterDeleter::operator()(ma_data_converter* converter) const {
    // Uninit releases what miniaudio holds inside the converter, but not the struct itself, which
    // came from new; so it runs first and delete follows.
    ma_data_converter_uninit(converter, nullptr);
    delete converter;
}

FrameTransformer::~FrameTransformer() = default;

MediaSPErr FrameTransformer::InitializeTransformer(const AudioSampleSpec& input, const AudioSampleSpec& output) {
    // A second call changes nothing: the first converter and its frame sizes stay in use.
    if (converter) {
        NIVRA_LOG_WARN("MAFrameTransformer already initialized.");
        return MediaSPErr::AlreadyInitialized;
    }
    const std::uint32_t inputFrameBytes = BytesPerFrameOf(input);
    const std::uint32_t outputFrameBytes = BytesPerFrameOf(output);
    if (inputFrameBytes == 0 || outputFrameBytes == 0) {
        NIVRA_LOG_ERROR("Error on miniaudio data converter init. Error code: {}", static_cast<int>(MA_INVALID_ARGS));
        return MediaSPErr::InternalError;
    }
    auto* raw = new (std::nothrow) ma_data_converter;
    if (raw == nullptr) {
        NIVRA_LOG_ERROR("Error on ma_data_converter allocation.");
        return MediaSPErr::InternalError;
    }
    const ma_data_converter_config config =
        ma_data_converter_config_init(MiniAudioFormatFrom(input.format), MiniAudioFormatFrom(output.format),
                                      input.channels, output.channels, input.sampleRate, output.sampleRate);
    const ma_result result = ma_data_converter_init(&config, nullptr, raw);
    if (result != MA_SUCCESS) {
        NIVRA_LOG_ERROR("Error on miniaudio data converter init. Error code: {}", static_cast<int>(result));
        // After a failed init there is nothing to uninit, so the struct is deleted directly and
        // never reaches ConverterDeleter.
        delete raw;
        return MediaSPErr::InternalError;
    }
    // The members are set only after every check has passed, so a failed call leaves the object
    // uninitialized and it can be called again.
    bytesPerInputFrame = inputFrameBytes;
    bytesPerOutputFrame = outputFrameBytes;
    converter.reset(raw);
    return MediaSPErr::NoError;
}

std::pair<std::uint64_t, MediaSPErr> FrameTransformer::GetExpectedOutputFrameCount(std::uint64_t inputFrames) const {
    if (!converter) {
        NIVRA_LOG_TRACE("MAFrameTransformer is not initialized.");
        return {0, MediaSPErr::NotInitialized};
    }
    ma_uint64 outputFrames = 0;
    const ma_result result = ma_data_converter_get_expected_output_frame_count(converter.get(), inputFrames,
                                                                               &outputFrames);
    if (result != MA_SUCCESS) {
        NIVRA_LOG_TRACE("Error on expected frames count calculation. Error code: {}", static_cast<int>(result));
        return {0, MediaSPErr::InternalError};
    }
    return {outputFrames, MediaSPErr::NoError};
}

std::pair<std::uint64_t, MediaSPErr> FrameTransformer::GetExpectedOutputFrameCount(
    const MediaFrameBuffer& input) const {
    if (!converter) {
        NIVRA_LOG_TRACE("MAFrameTransformer is not initialized.");
        return {0, MediaSPErr::NotInitialized};
    }
    // Counts whole frames and drops a remainder: 1920 bytes of stereo Short at 4 bytes per frame
    // are 480 frames.
    return GetExpectedOutputFrameCount(input.size / bytesPerInputFrame);
}

MediaSPErr FrameTransformer::TransformData(const MediaFrameBuffer& input, MediaFrameBuffer& output) {
    if (!converter) {
        NIVRA_LOG_TRACE("MAFrameTransformer is not initialized.");
        return MediaSPErr::NotInitialized;
    }
    // miniaudio reads both counts as limits and overwrites them with the frames it consumed and
    // produced. They are therefore not const, and the error line below prints them as the call
    // left them.
    ma_uint64 inputFrames = input.size / bytesPerInputFrame;
    ma_uint64 outputFrames = output.size / bytesPerOutputFrame;
    const ma_result result =
        ma_data_converter_process_pcm_frames(converter.get(), input.data, &inputFrames, output.data, &outputFrames);
    if (result != MA_SUCCESS) {
        NIVRA_LOG_TRACE("Error on data conversion: Error code: {}, in frames: {}, out frames: {}",
                        static_cast<int>(result), inputFrames, outputFrames);
        return MediaSPErr::InternalError;
    }
    return MediaSPErr::NoError;
}

}  // namespace Nivra::MediaSP::MA
