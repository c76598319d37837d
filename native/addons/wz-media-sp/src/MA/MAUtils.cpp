/*
 * Maps the graph's sample formats to miniaudio's and builds the frame size on that mapping, so a
 * format that the mapping rejects has size 0.
 */
#include "MA/MAUtils.h"

namespace Nivra::MediaSP::MA {

ma_format MiniAudioFormatFrom(AudioSampleFormat format) {
    switch (format) {
        case AudioSampleFormat::Short:
            return ma_format_s16;
        case AudioSampleFormat::Float:
            return ma_format_f32;
        default:
            NIVRA_LOG_ERROR("MiniAudioFormatFrom: Unsupported audio format. Format type: {}",
                            static_cast<unsigned>(format));
            return ma_format_unknown;
    }
}

std::uint32_t BytesPerFrameOf(const AudioSampleSpec& spec) {
    const ma_format format = MiniAudioFormatFrom(spec.format);
    if (format == ma_format_unknown) {
        return 0;
    }
    // Stereo Float gives 2 * 4 = 8 bytes; no channels give 0 without an error line.
    return std::uint32_t{spec.channels} * ma_get_bytes_per_sample(format);
}

}  // namespace Nivra::MediaSP::MA
