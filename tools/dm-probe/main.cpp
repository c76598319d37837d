// dm-probe [--world file]: what the device manager sees of this machine: the
// microphone and speaker lists as their records print, and each endpoint's
// active sessions. With --world, the simulated machine loads that world first.
// Log lines of the helper go to stderr at warning level and above.
#include "win/MMApiHelper.h"
#include "tool-support/ToolMain.h"

#include <sim/Audio.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <iostream>
#include <string>

namespace {

using namespace Nivra::AudioDM;

int Usage() {
    std::cerr << "usage: dm-probe [--world file]\n";
    return 2;
}

void PrintSessions(IAudioApiHelper& helper, const DeviceMap& devices) {
    for (const auto& [id, device] : devices) {
        StreamInfoList streams;
        if (!helper.FetchDeviceStreamsById(id, streams)) {
            std::cout << "sessions of " << id << ": unavailable\n";
            continue;
        }
        std::cout << "sessions of " << id << ": count: " << streams.size();
        for (const auto& stream : streams) {
            std::cout << "\n  { index: " << stream->index << ", pid: " << stream->clientPid
                      << ", app: '" << stream->clientAppName << "' }";
        }
        std::cout << "\n";
    }
}

}  // namespace

static int toolMain(int argc, char** argv) {
    std::string world;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--world") == 0 && i + 1 < argc) {
            world = argv[++i];
        } else {
            return Usage();
        }
    }
    auto log = spdlog::stderr_logger_mt("dm-probe");
    log->set_level(spdlog::level::warn);
    spdlog::set_default_logger(log);

    if (!world.empty()) {
        std::string error;
        if (!sim::LoadWorldFile(world, &error)) {
            std::cerr << "dm-probe: " << error << "\n";
            return 1;
        }
    }
    const auto helper = MMApiHelper::Create();
    DeviceMap microphones;
    DeviceMap speakers;
    if (!helper->GetMicrophoneDevices(microphones) || !helper->GetSpeakerDevices(speakers)) {
        std::cerr << "dm-probe: the endpoints cannot be enumerated\n";
        return 1;
    }
    std::cout << "microphones: " << microphones << "\n";
    std::cout << "speakers: " << speakers << "\n";
    PrintSessions(*helper, microphones);
    PrintSessions(*helper, speakers);
    return 0;
}

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool("dm-probe", [&] { return toolMain(argc, argv); });
}
