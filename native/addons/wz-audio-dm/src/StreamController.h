#pragma once
// The call bookkeeping of one endpoint: released call starts and ends counted
// per client application, and the applications in a call in the order their
// first call started.
//
// Threads: ProcessClientInfo on the session handler's release timer (with its
// cache lock held), GetActiveClients on the event handler's queue worker; one
// lock guards both.
#include "win/IAudioApiHelper.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Nivra::AudioDM {

class StreamController {
public:
    StreamController() = default;
    ~StreamController();
    StreamController(const StreamController&) = delete;
    StreamController& operator=(const StreamController&) = delete;

    // The type only goes into the log.
    void ProcessClientInfo(AudioDeviceType type, const StreamInfo& stream, bool isStart);
    // The listed records are shared with the controller.
    StreamInfoList GetActiveClients();

private:
    // Calls in progress per clientAppId; 0 means none, entries stay.
    std::map<std::string, std::uint16_t> m_clientCallCounts;
    StreamInfoList m_activeClients;
    std::mutex m_mutex;
};

}  // namespace Nivra::AudioDM
