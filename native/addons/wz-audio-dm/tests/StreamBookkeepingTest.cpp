// The call bookkeeping: released starts and ends counted per application on one
// endpoint, and the client lists of a type that go out only when they change.
#include "NivraStreamContainer.h"
#include "NivraStreamManager.h"
#include "StreamController.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Nivra::AudioDM;
using Nivra::Testing::LogCapture;

// Builds an active stream. The pid also serves as client index and as the text of actualPids, and
// the application name doubles as its id, so a test that needs them to differ changes the field
// afterwards.
StreamInfo Stream(const std::string& index, std::uint32_t pid, const std::string& app,
                  const std::string& device = "mic") {
    StreamInfo stream;
    stream.index = index;
    stream.deviceIndex = device;
    stream.clientIndex = pid;
    stream.clientPid = pid;
    stream.actualPids = std::to_string(pid);
    stream.clientAppName = app;
    stream.clientAppId = app;
    stream.active = true;
    return stream;
}

// Keeps the order of the list, so the comparisons also check the order in which applications are
// listed.
std::vector<std::string> Apps(const StreamInfoList& clients) {
    std::vector<std::string> apps;
    for (const auto& client : clients) {
        apps.push_back(client->clientAppId);
    }
    return apps;
}

// Starts and ends are counted by application and not by process or stream. Talk goes from 1 to 2
// with its second process, back to 1 at the first end, and leaves the list only at 0.
TEST(StreamController, AnApplicationIsListedFromItsFirstStartToItsLastEnd) {
    StreamController controller;
    const auto type = AudioDeviceType::Microphone;
    controller.ProcessClientInfo(type, Stream("s1", 10, "Talk"), true);
    controller.ProcessClientInfo(type, Stream("s2", 20, "Meet"), true);
    LogCapture log;
    // A second process of the same application.
    controller.ProcessClientInfo(type, Stream("s3", 11, "Talk"), true);
    EXPECT_TRUE(log.Has("StreamController::ProcessClientInfo: device call info 0, 'Talk' call already started",
                        spdlog::level::info));
    EXPECT_EQ(Apps(controller.GetActiveClients()), (std::vector<std::string>{"Talk", "Meet"}));
    // The listed record is the one of the first start.
    EXPECT_EQ(controller.GetActiveClients().front()->index, "s1");

    // The stream whose record is listed ends here, yet Talk stays listed because the other process
    // still counts.
    controller.ProcessClientInfo(type, Stream("s1", 10, "Talk"), false);
    EXPECT_TRUE(log.Has("StreamController::ProcessClientInfo: device call info 0, 'Talk' call still in progress",
                        spdlog::level::info));
    EXPECT_EQ(Apps(controller.GetActiveClients()), (std::vector<std::string>{"Talk", "Meet"}));
    controller.ProcessClientInfo(type, Stream("s3", 11, "Talk"), false);
    EXPECT_EQ(Apps(controller.GetActiveClients()), (std::vector<std::string>{"Meet"}));

    // An end of an application that never started changes nothing.
    controller.ProcessClientInfo(type, Stream("s9", 90, "Never"), false);
    // The message is the same as for an application with calls left, so the log alone does not
    // show that an end had no start.
    EXPECT_TRUE(log.Has("StreamController::ProcessClientInfo: device call info 0, 'Never' call still in progress",
                        spdlog::level::info));
    EXPECT_EQ(Apps(controller.GetActiveClients()), (std::vector<std::string>{"Meet"}));
}

// The count must stop at zero. If the second end took it to -1, the start of s3 would only bring
// it back to 0 and Talk would be missing from the list.
TEST(StreamController, AnEndBeyondTheLastStartLeavesTheApplicationListable) {
    // One process with two active sessions gets one start and an end per session.
    StreamController controller;
    const auto type = AudioDeviceType::Speaker;
    controller.ProcessClientInfo(type, Stream("s1", 10, "Talk"), true);
    controller.ProcessClientInfo(type, Stream("s1", 10, "Talk"), false);
    // The count is already zero here, so this end has nothing to take away.
    controller.ProcessClientInfo(type, Stream("s2", 10, "Talk"), false);
    EXPECT_TRUE(controller.GetActiveClients().empty());
    controller.ProcessClientInfo(type, Stream("s3", 10, "Talk"), true);
    EXPECT_EQ(Apps(controller.GetActiveClients()), (std::vector<std::string>{"Talk"}));
    controller.ProcessClientInfo(type, Stream("s3", 10, "Talk"), false);
    EXPECT_TRUE(controller.GetActiveClients().empty());
}

// Collects every list that goes out together with its type. The callback captures this object, so
// it has to stay in place for as long as a container may call it.
struct Sent {
    std::vector<std::pair<AudioDeviceType, std::vector<ClientAppInfo>>> lists;
    ClientsChangeCallback Callback() {
        return [this](AudioDeviceType type, const std::vector<ClientAppInfo>& clients) {
            lists.emplace_back(type, clients);
        };
    }
};

// Each stream is copied into a record of its own, so a later change to a test's local variable
// does not reach a list already handed over.
StreamInfoList List(std::initializer_list<StreamInfo> streams) {
    StreamInfoList list;
    for (const auto& stream : streams) {
        list.push_back(std::make_shared<StreamInfo>(stream));
    }
    return list;
}

TEST(NivraStreamContainer, OnlyAChangedClientListGoesOut) {
    auto container = NivraStreamContainer::Create(AudioDeviceType::Microphone);
    // An empty callback is refused, and the container can still be given a real one afterwards.
    EXPECT_FALSE(container->SetClientsChangeCallback({}));
    Sent sent;
    ASSERT_TRUE(container->SetClientsChangeCallback(sent.Callback()));

    container->HandleStreamListChanges({});
    // The container starts with no clients, so an empty list is no change and nothing is sent.
    EXPECT_TRUE(sent.lists.empty());

    // One application on two endpoints is two clients; two sessions of it on one
    // endpoint are one, the first.
    container->HandleStreamListChanges(List({Stream("a", 10, "Talk", "mic-1"), Stream("b", 10, "Talk", "mic-2"),
                                             Stream("c", 11, "Talk", "mic-1")}));
    ASSERT_EQ(sent.lists.size(), 1u);
    EXPECT_EQ(sent.lists[0].first, AudioDeviceType::Microphone);
    // Streams a and c share the application and mic-1 and become one client. Stream b has another
    // endpoint and stays separate, so three streams give two clients.
    ASSERT_EQ(sent.lists[0].second.size(), 2u);
    const ClientAppInfo& first = sent.lists[0].second[0];
    // Pid 10 belongs to stream a. Had the later session replaced it, this would be 11.
    EXPECT_EQ(first.pid, 10u);
    EXPECT_EQ(first.actualPids, "10");
    EXPECT_EQ(first.appName, "Talk");
    EXPECT_EQ(first.appId, "Talk");
    EXPECT_EQ(first.deviceId, "mic-1");
    EXPECT_EQ(sent.lists[0].second[1].deviceId, "mic-2");

    // The same list, and one that differs only in fields that do not count.
    container->HandleStreamListChanges(List({Stream("a", 10, "Talk", "mic-1"), Stream("b", 10, "Talk", "mic-2")}));
    // Changes to actualPids, active and iconPath do not make a client different for this
    // comparison.
    auto unimportant = Stream("a", 10, "Talk", "mic-1");
    unimportant.actualPids = "10,12";
    unimportant.active = false;
    unimportant.iconPath = "icon";
    container->HandleStreamListChanges(List({unimportant, Stream("b", 10, "Talk", "mic-2")}));
    EXPECT_EQ(sent.lists.size(), 1u);

    auto renamed = Stream("a", 10, "Talk", "mic-1");
    // The name counts even though the application id stays the same, so a renamed client is sent
    // again.
    renamed.clientAppName = "Talk (call)";
    container->HandleStreamListChanges(List({renamed, Stream("b", 10, "Talk", "mic-2")}));
    EXPECT_EQ(sent.lists.size(), 2u);
    container->HandleStreamListChanges(List({renamed}));
    EXPECT_EQ(sent.lists.size(), 3u);
    // Losing the last client is a change as well. The empty list is sent so that the receiver
    // learns there are none left.
    container->HandleStreamListChanges({});
    ASSERT_EQ(sent.lists.size(), 4u);
    EXPECT_TRUE(sent.lists[3].second.empty());
}

TEST(NivraStreamContainer, ClientsOfEndpointsThatWentAreDropped) {
    auto container = NivraStreamContainer::Create(AudioDeviceType::Speaker);
    Sent sent;
    container->SetClientsChangeCallback(sent.Callback());
    container->HandleStreamListChanges(List({Stream("a", 10, "Talk", "spk-1"), Stream("b", 11, "Meet", "spk-2")}));
    // The device records are left at their defaults, since the endpoint ids used as keys are all
    // this test varies.
    DeviceMap devices{{"spk-1", std::make_shared<DeviceInfo>()}, {"spk-2", std::make_shared<DeviceInfo>()}};
    container->HandleDeviceListChanges(devices);
    // Both endpoints are still present, so the check drops nothing and sends nothing.
    EXPECT_EQ(sent.lists.size(), 1u);
    devices.erase("spk-2");
    container->HandleDeviceListChanges(devices);
    // The loss of spk-2 removes Meet, and the shortened list goes out without a new stream list
    // having been handed in.
    ASSERT_EQ(sent.lists.size(), 2u);
    ASSERT_EQ(sent.lists[1].second.size(), 1u);
    EXPECT_EQ(sent.lists[1].second[0].appId, "Talk");

    std::ostringstream printed;
    container->Print(printed);
    // The dropped stream is gone from the printed text too, so the stored streams were cut down
    // and not just the list that was sent.
    EXPECT_EQ(printed.str(),
              "\n--- NivraStreamContainer ---\nDeviceType: Speaker\nDevice Streams ...\n"
              "index: a, clientIndex: 10, deviceIndex: spk-1, clientPid: 10, actualPids: 10, clientAppName: Talk, "
              "clientAppId: Talk\n");
}

TEST(NivraStreamManager, ListsGoToTheContainerOfTheirType) {
    LogCapture log;
    auto mics = NivraStreamContainer::Create(AudioDeviceType::Microphone);
    auto speakers = NivraStreamContainer::Create(AudioDeviceType::Speaker);
    // Both containers are required. With one missing, no manager is created.
    EXPECT_EQ(NivraStreamManager::Create(mics, nullptr), nullptr);
    EXPECT_TRUE(log.Has("NivraStreamManager::Create: micStreams or spkStreams are missing", spdlog::level::err));
    auto manager = NivraStreamManager::Create(mics, speakers);
    // A failed Init does not spoil the manager: the call with a real callback below succeeds.
    EXPECT_EQ(manager->Init({}), AudioDMErr::InitializationFailed);
    EXPECT_TRUE(log.Has("NivraStreamManager::Init: clientsChangeCB is missing", spdlog::level::err));

    Sent sent;
    // Init passes the one callback to both containers, so a single Sent receives the lists of both
    // types in the order of the calls.
    ASSERT_EQ(manager->Init(sent.Callback()), AudioDMErr::NoError);
    manager->HandleStreamListChanges(AudioDeviceType::Speaker, List({Stream("a", 10, "Talk", "spk")}));
    manager->HandleStreamListChanges(AudioDeviceType::Microphone, List({Stream("b", 10, "Talk", "mic")}));
    ASSERT_EQ(sent.lists.size(), 2u);
    EXPECT_EQ(sent.lists[0].first, AudioDeviceType::Speaker);
    EXPECT_EQ(sent.lists[1].first, AudioDeviceType::Microphone);
    // An empty device map means that no microphone is left, so that client is dropped. The speaker
    // container is not touched, which is why only one more list arrives.
    manager->HandleDeviceListChanges(AudioDeviceType::Microphone, {});
    ASSERT_EQ(sent.lists.size(), 3u);
    EXPECT_TRUE(sent.lists[2].second.empty());

    std::ostringstream printed;
    manager->Print(printed);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. It fixes the heading and the microphone container coming first and leaves the rest
    // open.
    EXPECT_EQ(printed.str().rfind("\n--- NivraStreamManager ---\n\n--- NivraStreamContainer ---\nDeviceType: Microphone\n", 0),
              0u);
}

}  // namespace
