// The media factory's answer for every media type, source and sink, and for the
// process-loopback specs it must refuse.
#include "LogCapture.h"
#include "win/AudioSineGenerator.h"
#include "win/AudioSinkDevice.h"
#include "win/AudioSourceDevice.h"
#include "win/LoopbackCapture.h"
#include "win/MediaFactory.h"
#include "win/NivraSinkDevice.h"
#include "win/NivraSourceDevice.h"
#include "win/SimWorld.h"

#include <functional>

namespace Nivra::MediaSP {
namespace {

using Nivra::Testing::LogCapture;

const std::string kSpeakersId(Win::Testing::kSpeakers.begin(), Win::Testing::kSpeakers.end());
const std::string kMicrophoneId(Win::Testing::kMicrophone.begin(), Win::Testing::kMicrophone.end());


class MediaFactoryTest : public Win::Testing::SimWorld {
protected:
    MediaFactory factory{std::make_shared<Utils::TimerManager>(), nullptr};
    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
};

MediaSpec Spec(MediaType type, std::string id = {}, std::string name = {}) {
    return MediaSpec{std::move(id), std::move(name), type};
}

TEST_F(MediaFactoryTest, MakesTheSourceOfEachMediaType) {
    struct Case {
        const char* name;
        MediaSpec spec;
        std::function<bool(ISourceMedia*)> isExpected;
    };
    const Case cases[] = {
        {"virtual device, id and name ignored", Spec(MediaType::NivraAudioDevice, "x", "y"),
         [](ISourceMedia* s) { return dynamic_cast<Win::NivraSourceDevice*>(s) != nullptr; }},
        {"capture endpoint", Spec(MediaType::SystemAudioDevice, kMicrophoneId),
         [](ISourceMedia* s) { return dynamic_cast<AudioSourceDevice*>(s) != nullptr; }},
        {"device loopback", Spec(MediaType::DeviceLoopbackCapture, "", "Speakers (Realtek Audio)"),
         [](ISourceMedia* s) { return dynamic_cast<AudioSourceDevice*>(s) != nullptr; }},
        {"process loopback", Spec(MediaType::ProcessLoopbackCapture, "1234", "includeProcess"),
         [](ISourceMedia* s) { return dynamic_cast<LoopbackCapture*>(s) != nullptr; }},
        {"process loopback, blank and letters", Spec(MediaType::ProcessLoopbackCapture, " 42abc", "excludeProcess"),
         [](ISourceMedia* s) { return dynamic_cast<LoopbackCapture*>(s) != nullptr; }},
        {"sine generator", Spec(MediaType::AudioGenerator, "anything", "at all"),
         [](ISourceMedia* s) { return dynamic_cast<AudioSineGenerator*>(s) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Recording paths reach only a system capture source; the others ignore them.
        auto [status, source] = factory.CreateSourceMedia(c.spec, frameSpec, L"", L"");
        ASSERT_EQ(status, MediaSPErr::NoError);
        ASSERT_TRUE(source);
        EXPECT_TRUE(c.isExpected(source.get()));
    }
}

TEST_F(MediaFactoryTest, RefusesProcessLoopbackSpecsThatNameNoProcessOrMode) {
    struct Case {
        std::string id;
        std::string name;
        std::string logged;
    };
    const Case cases[] = {
        {"abc", "includeProcess",
         "MediaFactory::CreateSourceMedia. Exception converting process Id. Id: abc, Error: invalid stoi argument"},
        {"99999999999", "includeProcess",
         "MediaFactory::CreateSourceMedia. Exception converting process Id. Id: 99999999999, Error: stoi argument out "
         "of range"},
        {"", "excludeProcess",
         "MediaFactory::CreateSourceMedia. Exception converting process Id. Id: , Error: invalid stoi argument"},
        {"12", "IncludeProcess", "MediaFactory::CreateSourceMedia. Invalid MediaSpec.name. Name: IncludeProcess"},
        {"12", "excludeProcess ", "MediaFactory::CreateSourceMedia. Invalid MediaSpec.name. Name: excludeProcess "},
        {"x1", "nonsense",
         "MediaFactory::CreateSourceMedia. Exception converting process Id. Id: x1, Error: invalid stoi argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " / " + c.name);
        LogCapture log;
        auto [status, source] =
            factory.CreateSourceMedia(Spec(MediaType::ProcessLoopbackCapture, c.id, c.name), frameSpec, L"", L"");
        EXPECT_EQ(status, MediaSPErr::InvalidArgument);
        EXPECT_FALSE(source);
        EXPECT_TRUE(log.Has(c.logged, spdlog::level::err));
        EXPECT_FALSE(log.Has("MediaFactory::CreateSourceMedia. Invalid MediaSpec.name. Name: nonsense"))
            << "the id's error is the one reported";
    }
}

TEST_F(MediaFactoryTest, MakesTheSinkOfEachMediaTypeAndNothingElse) {
    {
        auto [status, sink] = factory.CreateSinkMedia(Spec(MediaType::NivraAudioDevice, "x", "y"), frameSpec);
        ASSERT_EQ(status, MediaSPErr::NoError);
        EXPECT_TRUE(dynamic_cast<Win::NivraSinkDevice*>(sink.get()));
    }
    {
        auto [status, sink] = factory.CreateSinkMedia(Spec(MediaType::SystemAudioDevice, kSpeakersId), frameSpec);
        ASSERT_EQ(status, MediaSPErr::NoError);
        EXPECT_TRUE(dynamic_cast<Win::AudioSinkDevice*>(sink.get()));
    }
    for (auto type : {2, 3, 4, 5, 200}) {
        SCOPED_TRACE(type);
        auto [status, sink] = factory.CreateSinkMedia(Spec(static_cast<MediaType>(type)), frameSpec);
        EXPECT_EQ(status, MediaSPErr::NotImplemented);
        EXPECT_FALSE(sink);
    }
}

TEST_F(MediaFactoryTest, PassesOnTheCodesOfTheSystemDevicesAndRefusesUnknownSourceTypes) {
    auto [sinkStatus, sink] = factory.CreateSinkMedia(Spec(MediaType::SystemAudioDevice, "{none}"), frameSpec);
    EXPECT_EQ(sinkStatus, MediaSPErr::InvalidArgument);
    EXPECT_FALSE(sink);
    for (auto type : {5, 200}) {
        SCOPED_TRACE(type);
        auto [status, source] = factory.CreateSourceMedia(Spec(static_cast<MediaType>(type)), frameSpec, L"", L"");
        EXPECT_EQ(status, MediaSPErr::NotImplemented);
        EXPECT_FALSE(source);
    }
}

}  // namespace
}  // namespace Nivra::MediaSP
