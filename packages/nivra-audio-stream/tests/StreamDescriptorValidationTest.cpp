/*
 * Checks which durations and rates the two overloads of the stream check accept and which message
 * they throw otherwise. failureOf turns the outcome into text, and expectCheckText compares that
 * text with the formatted exception. Tables of cases drive the refusals, and SCOPED_TRACE names
 * the entry that failed.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "nivra-audio-stream/StreamDescriptorValidation.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::Audio::MultiStreamDescriptor;
using NIVRA::Audio::StreamDescriptor;
using NIVRA::Audio::validateStreamDescriptor;

// The formatted text with any line number: the check's line is not fixed.
void expectCheckText(const std::string& text, const std::string& message) {
    const std::string prefix = "VMS exception was thrown in file nivra_audio_stream_config:";
    const std::string suffix = "\nFunction: validateStreamDescriptor\nMessage: " + message;
    // Strictly greater leaves at least one character for the line number. ASSERT also leaves the
    // function here, because on a shorter text the unsigned size differences below would wrap
    // around.
    ASSERT_GT(text.size(), prefix.size() + suffix.size()) << text;
    EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    const std::string line = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    for (char c : line) {
        // The cast is needed because std::isdigit is undefined for negative char values.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << text;
    }
}

template <typename Descriptor>
std::string failureOf(const Descriptor& descriptor) {
    try {
        validateStreamDescriptor(descriptor);
    } catch (const NIVRA::COMMON::VmsException& e) {
        return e.what();
    }
    // An accepted descriptor gives an empty text, which fails the size check in expectCheckText,
    // so a missing exception is reported too.
    return {};
}

const char* const kDuration = "Wrong input frame duration.";
const char* const kRate = "Wrong input sampling rate.";

TEST(StreamDescriptorValidationTest, AcceptsEveryValidDurationAndRate) {
    for (int duration : {10, 15, 20, 30, 32, 40}) {
        for (int rate : {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000}) {
            SCOPED_TRACE(std::to_string(duration) + " ms at " + std::to_string(rate) + " Hz");
            EXPECT_NO_THROW(validateStreamDescriptor(StreamDescriptor{duration, rate}));
            EXPECT_NO_THROW(validateStreamDescriptor(MultiStreamDescriptor{duration, duration, rate, rate}));
        }
    }
}

TEST(StreamDescriptorValidationTest, RefusesSingleStreamsWithTheFirstWrongField) {
    struct Case {
        StreamDescriptor descriptor;
        const char* message;
    };
    // 0/0 and 25/11025 are wrong in both fields and expect the duration message, which pins the
    // order of the checks. 44099 lies one below a listed rate, so only exact matches may pass.
    const Case cases[] = {
        {{0, 0}, kDuration},      {{25, 16000}, kDuration}, {{-10, 16000}, kDuration}, {{5, 16000}, kDuration},
        {{25, 11025}, kDuration}, {{10, 11025}, kRate},     {{10, 0}, kRate},          {{10, -16000}, kRate},
        {{20, 44099}, kRate},     {{40, 192000}, kRate},    {{32, 22050}, kRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.descriptor.frameDurationMs) + " ms at " +
                     std::to_string(c.descriptor.samplingRate) + " Hz");
        expectCheckText(failureOf(c.descriptor), c.message);
    }
}

TEST(StreamDescriptorValidationTest, MultiStreamNeedsOneValidDurationAndOneValidRate) {
    struct Case {
        MultiStreamDescriptor descriptor;
        const char* message;  // null: accepted
    };
    // One unlisted value is accepted in either position, and two of a kind are refused. Where all
    // four values are wrong, the duration is reported.
    const Case cases[] = {
        {{25, 10, 16000, 16000}, nullptr}, {{10, 25, 16000, 16000}, nullptr},   {{25, 25, 16000, 16000}, kDuration},
        {{10, 10, 16000, 11025}, nullptr}, {{10, 10, 11025, 16000}, nullptr},   {{10, 10, 11025, 11025}, kRate},
        {{0, 0, 0, 0}, kDuration},         {{25, 25, 11025, 11025}, kDuration}, {{10, 10, -16000, 0}, kRate},
    };
    for (const Case& c : cases) {
        const MultiStreamDescriptor& d = c.descriptor;
        SCOPED_TRACE(std::to_string(d.frameDurationMs0) + "/" + std::to_string(d.frameDurationMs1) + " ms at " +
                     std::to_string(d.samplingRate0) + "/" + std::to_string(d.samplingRate1) + " Hz");
        if (c.message == nullptr) {
            EXPECT_NO_THROW(validateStreamDescriptor(d));
        } else {
            expectCheckText(failureOf(d), c.message);
        }
    }
}

}  // namespace
