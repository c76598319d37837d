/*
 * Translates a Windows wave format into the sample format, rate and channel count used here,
 * recognising 16-bit PCM and 32-bit float in plain or extensible form.
 */
#include "win/AudioSampleSpecFrom.h"

#include <ksmedia.h>

namespace Nivra::MediaSP::Win {

AudioSampleSpec AudioSampleSpecFrom(const WaveFormatPtr& format) {
    AudioSampleSpec spec{AudioSampleFormat::Unknown, 0, 0};
    if (!format) {
        return spec;
    }
    // Rate and channels are filled in even when the format stays Unknown, as for 24-bit PCM, so
    // callers have to test the format.
    spec.sampleRate = format->nSamplesPerSec;
    spec.channels = static_cast<std::uint8_t>(format->nChannels & 0xFF);
    if (format->wFormatTag == WAVE_FORMAT_PCM && format->wBitsPerSample == 16) {
        spec.format = AudioSampleFormat::Short;
    } else if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && format->wBitsPerSample == 32) {
        spec.format = AudioSampleFormat::Float;
    } else if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
        // The cast relies on the check above: the extensible fields take 22 bytes beyond the basic
        // structure.
        const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format.get());
        const WORD validBits = extensible->Samples.wValidBitsPerSample;
        if (extensible->SubFormat == KSDATAFORMAT_SUBTYPE_PCM && validBits == 16) {
            spec.format = AudioSampleFormat::Short;
        } else if (extensible->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT && validBits == 32) {
            spec.format = AudioSampleFormat::Float;
        }
    }
    return spec;
}

}  // namespace Nivra::MediaSP::Win
