#include "win/AudioSineGenerator.h"

#include "MA/MAUtils.h"

namespace Nivra::MediaSP {
namespace {

// Generators are constructed on the JavaScript thread only; the counter is atomic
// all the same so that tests may build them anywhere.
std::string NextTimerId() {
    static std::atomic<std::uint32_t> instances{0};
    return "AudioSineGenerator-" + std::to_string(++instances);
}

}  // namespace

AudioSineGenerator::AudioSineGenerator(std::shared_ptr<Utils::ITimerManager> timerManager,
                                       AudioFrameSpecPtr frameSpec)
    : m_timerManager(std::move(timerManager)), m_frameSpec(std::move(frameSpec)), m_timerId(NextTimerId()) {}

AudioSineGenerator::~AudioSineGenerator() {
    if (m_started) {
        Stop();
    }
    std::lock_guard lock(m_mutex);
    if (m_waveformReady) {
        ma_waveform_uninit(&m_waveform);
    }
}

MediaSPErr AudioSineGenerator::Start(const FrameCallback& frameCallback) {
    if (!m_timerManager) {
        NIVRA_LOG_ERROR("AudioSineGenerator::Start(): No timer manager was given.");
        return MediaSPErr::InvalidArgument;
    }
    if (!m_frameSpec) {
        NIVRA_LOG_ERROR("AudioSineGenerator::Start(): No frame spec was given.");
        return MediaSPErr::InvalidArgument;
    }
    NIVRA_LOG_INFO("AudioSineGenerator::Start(): Starting media capturing");
    if (m_started) {
        NIVRA_LOG_ERROR("AudioSineGenerator::Start(): The generator is working already.");
        return MediaSPErr::AlreadyStarted;
    }
    {
        std::lock_guard lock(m_mutex);
        m_frameCallback = frameCallback;
        if (m_waveformReady) {
            ma_waveform_uninit(&m_waveform);
        }
        const auto& sample = m_frameSpec->sampleSpec;
        const ma_waveform_config config =
            ma_waveform_config_init(MA::MiniAudioFormatFrom(sample.format), sample.channels, sample.sampleRate,
                                    ma_waveform_type_sine, kAmplitude, kFrequency);
        ma_waveform_init(&config, &m_waveform);
        m_waveformReady = true;
        m_dataBuffer.assign(m_frameSpec->FrameSize(), 0);
    }
    const Utils::TimerResult created = m_timerManager->CreateTimer(
        m_timerId, m_frameSpec->durationMs, [weak = weak_from_this()](const std::string&) {
            auto self = weak.lock();
            if (!self) {
                NIVRA_LOG_WARN("AudioSineGenerator destroyed. but callback is still working ");
                return;
            }
            self->Tick();
        });
    if (created != Utils::TimerResult::Ok) {
        NIVRA_LOG_ERROR("AudioSineGenerator::Start(): Unable to create the timer. Result: {}",
                        static_cast<unsigned>(created));
        return MediaSPErr::InternalError;
    }
    m_started = true;
    return MediaSPErr::NoError;
}

void AudioSineGenerator::Tick() {
    if (!m_started) {
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto& sample = m_frameSpec->sampleSpec;
    // 32-bit on purpose: a frame duration that holds no whole number of sample
    // frames leaves the buffer's last bytes at zero.
    const std::uint32_t frames = (m_frameSpec->durationMs * sample.sampleRate) / 1000;
    ma_waveform_read_pcm_frames(&m_waveform, m_dataBuffer.data(), frames, nullptr);
    m_frameCallback(MediaFrameBuffer{m_dataBuffer.size(), m_dataBuffer.data()});
}

MediaSPErr AudioSineGenerator::Stop() {
    NIVRA_LOG_INFO("AudioSineGenerator::Stop(): Stopping media capturing");
    if (!m_started) {
        NIVRA_LOG_ERROR("AudioSineGenerator::Stop(): The generator is not started.");
        return MediaSPErr::NotStarted;
    }
    const Utils::TimerResult destroyed = m_timerManager->DestroyTimer(m_timerId);
    if (destroyed != Utils::TimerResult::Ok) {
        NIVRA_LOG_ERROR("AudioSineGenerator::Stop(): Unable to destroy the timer. Result: {}",
                        static_cast<unsigned>(destroyed));
        return MediaSPErr::InternalError;
    }
    m_started = false;
    return MediaSPErr::NoError;
}

std::uint8_t AudioSineGenerator::EnableClippingDetection(ClippingCallback) { return 0; }

void AudioSineGenerator::Print(std::ostream& os) { os << "\nAudio Generator"; }

}  // namespace Nivra::MediaSP
