// The audio session tracker over a simulated stream: disconnect reasons and state
// changes reach its users on the notification thread, and it unregisters itself.
#include "SimWorld.h"
#include "win/ComObjectFactory.h"
#include "win/SessionTracker/AudioSession.h"

#include <condition_variable>
#include <mutex>

namespace Nivra::MediaSP::Win::SessionTracker {
namespace {

using Testing::kMicrophone;

TEST(MediaSPErrFromTest, EveryReasonHasItsCode) {
    const std::pair<int, MediaSPErr> cases[] = {
        {DisconnectReasonDeviceRemoval, MediaSPErr::GraphInvalidatedReasonDeviceRemoved},
        {DisconnectReasonServerShutdown, MediaSPErr::GraphInvalidatedReasonServerShutDown},
        {DisconnectReasonFormatChanged, MediaSPErr::GraphInvalidatedReasonFormatChanged},
        {DisconnectReasonSessionLogoff, MediaSPErr::GraphInvalidatedReasonSessionLogoff},
        {DisconnectReasonSessionDisconnected, MediaSPErr::GraphInvalidatedReasonSessionDisconnected},
        {DisconnectReasonExclusiveModeOverride, MediaSPErr::GraphInvalidatedReasonExclusiveModeOverridden},
        {6, MediaSPErr::NoError},
    };
    for (const auto& [reason, code] : cases) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(MediaSPErrFrom(static_cast<AudioSessionDisconnectReason>(reason)), code);
    }
}

class AudioSessionTest : public Testing::SimWorld {
protected:
    void SetUp() override {
        SimWorld::SetUp();
        factory = ComObjectFactory::Create(dispatcher);
        auto enumerator = factory->GetDeviceEnumerator();
        auto device = std::get<2>(factory->GetDefaultDevice(enumerator.get(), eCapture));
        client = factory->AudioClientFrom(device);
        auto format = factory->WaveFormatexFor(client.get());
        ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 200000, 0, format.get(), nullptr), S_OK);
    }
    void TearDown() override {
        client.reset();
        factory.reset();
        SimWorld::TearDown();
    }

    struct Received {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<SessionStateChangedEventArgs> events;
        std::vector<DWORD> threads;
    };

    std::shared_ptr<Utils::Dispatcher> dispatcher = std::make_shared<Utils::Dispatcher>();
    std::shared_ptr<ComObjectFactory> factory;
    ComUniquePtr<IAudioClient> client;
};

TEST_F(AudioSessionTest, DisconnectsAndStatesReachTheUsersOnWindowsThreads) {
    auto session = AudioSession::Create(factory->AudioSessionControlFrom(client.get()), dispatcher);
    ASSERT_TRUE(session);
    Received received;
    auto connection = session->signal.Connect([&](const SessionStateChangedEventArgs& args) {
        std::lock_guard lock(received.mutex);
        received.events.push_back(args);
        received.threads.push_back(GetCurrentThreadId());
    });
    ASSERT_EQ(sim::ChangeSessionState(kMicrophone, AudioSessionStateInactive), 1u);
    ASSERT_EQ(sim::DisconnectSessions(kMicrophone, DisconnectReasonFormatChanged), 1u);
    sim::WaitForNotifications();
    std::lock_guard lock(received.mutex);
    ASSERT_EQ(received.events.size(), 2u);
    EXPECT_FALSE(received.events[0].disconnectReason);
    EXPECT_EQ(received.events[0].state, AudioSessionStateInactive);
    ASSERT_TRUE(received.events[1].disconnectReason);
    EXPECT_EQ(*received.events[1].disconnectReason, DisconnectReasonFormatChanged);
    EXPECT_EQ(received.events[1].state, AudioSessionStateExpired);
    EXPECT_EQ(MediaSPErrFrom(*received.events[1].disconnectReason), MediaSPErr::GraphInvalidatedReasonFormatChanged);
    for (DWORD thread : received.threads) {
        EXPECT_EQ(thread, sim::NotificationThreadId());
    }
}

TEST_F(AudioSessionTest, DestructionUnregistersBeforeItDisconnects) {
    // Releases of the set-up still queued run first.
    dispatcher->AddTaskWithResult([] {}).get();
    const long before = sim::LiveComObjects();
    {
        auto session = AudioSession::Create(factory->AudioSessionControlFrom(client.get()), dispatcher);
        ASSERT_TRUE(session);
    }
    // Nothing is registered any more: a disconnect reaches no handler, and the
    // handler and the session control are gone.
    dispatcher->AddTaskWithResult([] {}).get();
    EXPECT_EQ(sim::DisconnectSessions(kMicrophone, DisconnectReasonServerShutdown), 1u);
    sim::WaitForNotifications();
    EXPECT_EQ(sim::LiveComObjects(), before);
}

TEST_F(AudioSessionTest, ARefusedRegistrationGivesNoSession) {
    sim::FailComCall("IAudioSessionControl::RegisterAudioSessionNotification", E_ACCESSDENIED);
    EXPECT_FALSE(AudioSession::Create(factory->AudioSessionControlFrom(client.get()), dispatcher));
}

TEST(AudioSessionStateChangeHandlerTest, AnswersItsInterfacesAndCountsReferences) {
    auto handler = AudioSessionStateChangeHandler::Create();
    void* object = nullptr;
    ASSERT_EQ(handler->QueryInterface(IID_IAudioSessionEvents, &object), S_OK);
    EXPECT_EQ(object, static_cast<IAudioSessionEvents*>(handler.get()));
    ASSERT_EQ(handler->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(handler->Release(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_EQ(handler->QueryInterface(__uuidof(IAudioClient), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(handler->OnDisplayNameChanged(L"x", nullptr), S_OK);
    EXPECT_EQ(handler->OnGroupingParamChanged(nullptr, nullptr), S_OK);
    auto throwing = handler->stateSignal.Connect([](AudioSessionState) { throw std::runtime_error("boom"); });
    EXPECT_EQ(handler->OnStateChanged(AudioSessionStateActive), S_OK) << "an exception stays inside";
}

}  // namespace
}  // namespace Nivra::MediaSP::Win::SessionTracker
