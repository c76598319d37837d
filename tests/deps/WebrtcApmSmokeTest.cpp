/*
 * Passes one frame of far-end and near-end sound through the WebRTC echo canceller and checks that
 * it yields valid samples, not how much echo is removed.
 */
#include <gtest/gtest.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

TEST(WebrtcApmSmokeTest, EchoCancellerProcessesATenMillisecondFrame) {
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    ASSERT_NE(apm, nullptr);
    ASSERT_EQ(apm->echo_cancellation()->Enable(true), webrtc::AudioProcessing::kNoError);

    // The module works on 10 ms at a time: 16000 / 100 = 160 samples.
    constexpr int kRate = 16000, kFrame = kRate / 100;
    const webrtc::StreamConfig config(kRate, 1);
    // The 99 is out of range on purpose, so output that was never written fails the last check.
    std::vector<float> far(kFrame), near(kFrame), out(kFrame, 99.0f);
    for (int i = 0; i < kFrame; ++i) {
        far[i] = 0.3f * std::sin(2 * std::numbers::pi * 500 * i / kRate);
        near[i] = 0.5f * far[i];
    }
    const float* farChannels[] = {far.data()};
    float* farOut[] = {far.data()};
    const float* nearChannels[] = {near.data()};
    float* outChannels[] = {out.data()};

    // The far end goes in first, as the reference for the echo in the near end.
    ASSERT_EQ(apm->ProcessReverseStream(farChannels, config, config, farOut), webrtc::AudioProcessing::kNoError);
    // With echo cancellation on, the delay must be set before each ProcessStream call, or that
    // call reports an error.
    ASSERT_EQ(apm->set_stream_delay_ms(0), webrtc::AudioProcessing::kNoError);
    ASSERT_EQ(apm->ProcessStream(nearChannels, config, config, outChannels), webrtc::AudioProcessing::kNoError);
    for (float sample : out)
        ASSERT_TRUE(std::isfinite(sample) && std::abs(sample) <= 1.0f);
}
