#include "NivraStreamContainer.h"

#include <set>

namespace Nivra::AudioDM {
namespace {

ClientAppInfo ToClientAppInfo(const StreamInfo& stream) {
    ClientAppInfo client;
    client.pid = stream.clientPid;
    client.actualPids = stream.actualPids;
    client.appName = stream.clientAppName;
    client.appId = stream.clientAppId;
    client.deviceId = stream.deviceIndex;
    client.appIcon = stream.iconPath;
    return client;
}

// actualPids, active and iconPath do not make a client change.
bool SameClient(const StreamInfo& a, const StreamInfo& b) {
    return a.index == b.index && a.deviceIndex == b.deviceIndex && a.clientIndex == b.clientIndex &&
           a.clientPid == b.clientPid && a.clientAppName == b.clientAppName && a.clientAppId == b.clientAppId;
}

}  // namespace

std::shared_ptr<NivraStreamContainer> NivraStreamContainer::Create(AudioDeviceType type) {
    return std::make_shared<NivraStreamContainer>(type);
}

NivraStreamContainer::NivraStreamContainer(AudioDeviceType type) : m_deviceType(type) {}

bool NivraStreamContainer::SetClientsChangeCallback(const ClientsChangeCallback& callback) {
    if (!callback) {
        return false;
    }
    clientsChangeCB = callback;
    return true;
}

void NivraStreamContainer::HandleStreamListChanges(const StreamInfoList& streams) {
    std::lock_guard updateLock(m_updateMutex);
    std::lock_guard streamsLock(m_streamsMutex);
    std::map<std::string, std::shared_ptr<StreamInfo>> oldStreams;
    oldStreams.swap(m_streams);
    for (const auto& stream : streams) {
        if (stream) {
            // The first entry of a key wins.
            m_streams.emplace(stream->clientAppId + stream->deviceIndex, stream);
        }
    }
    bool changed = false;
    for (const auto& [key, stream] : m_streams) {
        const auto old = oldStreams.find(key);
        if (old == oldStreams.end() || !SameClient(*old->second, *stream)) {
            changed = true;
            break;
        }
        oldStreams.erase(old);
    }
    if (changed || !oldStreams.empty()) {
        TriggerClientsChange();
    }
}

void NivraStreamContainer::HandleDeviceListChanges(const DeviceMap& devices) {
    std::lock_guard lock(m_streamsMutex);
    const std::size_t before = m_streams.size();
    std::erase_if(m_streams, [&](const auto& entry) { return devices.count(entry.second->deviceIndex) == 0; });
    if (m_streams.size() != before) {
        TriggerClientsChange();
    }
}

void NivraStreamContainer::TriggerClientsChange() {
    if (!clientsChangeCB) {
        return;
    }
    std::vector<ClientAppInfo> clients;
    for (const auto& [key, stream] : m_streams) {
        clients.push_back(ToClientAppInfo(*stream));
    }
    clientsChangeCB(m_deviceType, clients);
}

void NivraStreamContainer::Print(std::ostream& out) {
    out << "\n--- NivraStreamContainer ---\n"
        << "DeviceType: " << (IsMicrophone(m_deviceType) ? "Microphone\n" : "Speaker\n") << "Device Streams ...\n";
    std::unique_lock lock(m_streamsMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        out << "Could not lock the mutex to get the streams\n";
        return;
    }
    for (const auto& [key, stream] : m_streams) {
        out << "index: " << stream->index << ", clientIndex: " << stream->clientIndex
            << ", deviceIndex: " << stream->deviceIndex << ", clientPid: " << stream->clientPid
            << ", actualPids: " << stream->actualPids << ", clientAppName: " << stream->clientAppName
            << ", clientAppId: " << stream->clientAppId << "\n";
    }
}

}  // namespace Nivra::AudioDM
