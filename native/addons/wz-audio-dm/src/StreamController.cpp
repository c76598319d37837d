/*
 * Turns released call starts and ends into the list of applications in a call. ProcessClientInfo
 * counts per clientAppId and touches the list when a count goes from 0 to 1 or from 1 to 0;
 * GetActiveClients returns a copy of that list under the same lock.
 */
#include "StreamController.h"

#include "Logging/Logging.h"

#include <algorithm>

namespace Nivra::AudioDM {

StreamController::~StreamController() {
    std::lock_guard lock(m_mutex);
    m_clientCallCounts.clear();
    m_activeClients.clear();
}

void StreamController::ProcessClientInfo(AudioDeviceType type, const StreamInfo& stream, bool isStart) {
    std::lock_guard lock(m_mutex);
    const std::string& key = stream.clientAppId;
    if (isStart) {
        auto& count = m_clientCallCounts[key];
        ++count;
        // Later starts only raise the count: two processes of one application bring it to 2, and
        // the entry leaves the list with the second end.
        if (count == 1) {
            m_activeClients.push_back(std::make_shared<StreamInfo>(stream));
        } else {
            NIVRA_LOG_INFO("StreamController::ProcessClientInfo: device call info {}, '{}' call already started",
                           static_cast<int>(type), stream.clientAppName);
        }
        return;
    }
    const auto found = m_clientCallCounts.find(key);
    // A process with two active sessions gets one start but an end per session:
    // an end at 0 leaves the count at 0, so the next start lists the application.
    if (found != m_clientCallCounts.end() && found->second > 0) {
        // Without the test for > 0, an end at 0 would wrap the unsigned 16-bit count to 65535.
        --found->second;
        if (found->second == 0) {
            const auto listed = std::find_if(m_activeClients.begin(), m_activeClients.end(),
                                             [&](const auto& client) { return client->clientAppId == key; });
            if (listed != m_activeClients.end()) {
                m_activeClients.erase(listed);
            }
            return;
        }
    }
    NIVRA_LOG_INFO("StreamController::ProcessClientInfo: device call info {}, '{}' call still in progress",
                   static_cast<int>(type), stream.clientAppName);
}

StreamInfoList StreamController::GetActiveClients() {
    std::lock_guard lock(m_mutex);
    return m_activeClients;
}

}  // namespace Nivra::AudioDM
