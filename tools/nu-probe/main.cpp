// nu-probe: asks the system utilities' services what they see on this machine
// (the simulated one of NIVRA_SIM_WORLD, or --world FILE) and prints the answers.
//
//   nu-probe [--world FILE] [--log] apps | events | crash DIR | service NAME | perf | arch | promote VER
//
// Errors are one line on stderr and exit code 1; a wrong command line exits 2.
#include "ISystemInfoService.h"
#include "MemoryUtils/StringConversions.h"
#include "win/MachineInfoHelper.h"
#include "win/RegistryEditor.h"
#include "win/RegistryEditorFacade.h"
#include "win/SystemInfoService.h"
#include "tool-support/ToolMain.h"

#include <sim/Audio.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace Nivra::NativeUtils;

int Usage() {
    std::cerr << "usage: nu-probe [--world FILE] [--log] apps | events | crash DIR | service NAME | perf | arch | "
                 "promote VER\n";
    return 2;
}

// Prints whatever lists were filled in even when the service reports an error; the result line and
// the exit code tell whether the answer is complete.
int Apps() {
    ApplicationInfo info;
    const NativeUtilsErr result = CreateSystemInfoService()->GetApplicationInfo(info);
    for (const auto& app : info.installedAppsForAllUsers) {
        std::cout << "all users\t" << app << "\n";
    }
    for (const auto& app : info.installedApps) {
        std::cout << "current user\t" << app << "\n";
    }
    for (const auto& app : info.runnableApps) {
        std::cout << "running\t" << app << "\n";
    }
    // Each application takes one line, with its device ids as further tab-separated columns.
    for (const auto& app : info.appsDefaultDevices) {
        std::cout << "default devices\t" << app.name;
        for (const auto& id : app.deviceIDs) {
            std::cout << "\t" << id;
        }
        std::cout << "\n";
    }
    std::cout << "result\t" << result << "\n";
    return result == NativeUtilsErr::NoError ? 0 : 1;
}

// An empty list prints nothing and still exits with 0.
int Events() {
    std::vector<std::string> events;
    CreateSystemInfoService()->GetSystemEventInfo(events);
    for (const auto& event : events) {
        std::cout << event << "\n";
    }
    return 0;
}

// Finds out whether the service wrote a report by comparing the file's state before and after the
// call, since the call's own outcome isn't used here.
int Crash(const std::string& folder) {
    const auto path = std::filesystem::path(folder) / "nivra_error.txt";
    const bool existed = std::filesystem::exists(path);
    // Must be read before the service runs. The default time only fills the variable when there
    // was no file; the comparison below looks at it only if existed is true.
    const auto before = existed ? std::filesystem::last_write_time(path) : std::filesystem::file_time_type();
    CreateSystemInfoService()->CollectCrashReportData(Nivra::Utils::Utf8ToWide(folder));
    // A report left by an earlier run has an unchanged time and is not printed again. A file that
    // is new, or whose time has moved, counts as fresh output.
    if (!std::filesystem::exists(path) || (existed && std::filesystem::last_write_time(path) == before)) {
        std::cout << "no crash entries\n";
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    std::cout << in.rdbuf();
    return 0;
}

int Service(const std::string& name) {
    std::int32_t status = 0;
    const NativeUtilsErr result = CreateSystemInfoService()->GetServiceStatus(Nivra::Utils::Utf8ToWide(name), status);
    if (result != NativeUtilsErr::NoError) {
        std::cerr << "nu-probe: the state of " << name << " could not be read\n";
        return 1;
    }
    // The status is the index into this table, so the order of the names must follow the service's
    // codes: 0 is a service that is not installed, and 1 to 7 are the Windows service states, so 4
    // prints "running".
    static const char* const kStates[] = {"not installed", "stopped", "start pending", "stop pending",
                                          "running",       "continue pending", "pause pending", "paused"};
    std::cout << name << "\t" << status << "\t" << kStates[status] << "\n";
    return 0;
}

int Perf() {
    MachineInfoHelper helper;
    const auto result = helper.GetMachinePerformanceState();
    if (result.status != NativeUtilsErr::NoError) {
        std::cerr << "nu-probe: the power status could not be read\n";
        return 1;
    }
    std::cout << result.state << "\n";
    return 0;
}

int Arch() {
    MachineInfoHelper helper;
    const auto result = helper.GetCpuArch();
    if (result.status != NativeUtilsErr::NoError) {
        std::cerr << "nu-probe: the native architecture is not known\n";
        return 1;
    }
    // The raw code is printed beside the name; 2 is x64, and any other successful answer is shown
    // as arm64.
    std::cout << (result.cpuArch == 2 ? "x64" : "arm64") << "\t" << result.cpuArch << "\n";
    return 0;
}

// Unlike the queries, this command changes the machine's state: it stores the promoted flag and
// the version through the registry editor.
int Promote(const std::string& version) {
    RegistryEditorFacade facade(CreateRegistryEditor());
    const std::uint8_t code = facade.SetNivraIsPromotedValue(true, Nivra::Utils::Utf8ToWide(version));
    // Without the cast the stream would print the 8-bit code as a character, not as a number.
    std::cout << "registryOperationResultCode\t" << static_cast<int>(code) << "\n";
    return code == 0 ? 0 : 1;
}

}  // namespace

// Handles the leading options first, then picks the command by its name and its exact number of
// arguments.
static int toolMain(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool log = false;
    std::string world;
    // Options count only before the command. In "apps --log" the loop stops at apps, two arguments
    // remain and the usage text follows; in "crash --log" the second word is taken as the folder.
    while (!args.empty() && args.front().rfind("--", 0) == 0) {
        if (args.front() == "--log") {
            log = true;
            args.erase(args.begin());
        } else if (args.front() == "--world" && args.size() >= 2) {
            // The value is copied out before the erase, which removes both the option and its file
            // name. A "--world" with nothing after it goes to the usage branch.
            world = args[1];
            args.erase(args.begin(), args.begin() + 2);
        } else {
            return Usage();
        }
    }
    // The services log through the default logger; the answers are the output.
    spdlog::set_level(log ? spdlog::level::info : spdlog::level::off);
    // The world has to be loaded before a command creates a service, so that the service sees it.
    // A file that can't be loaded ends with exit code 1 even if the command is wrong too.
    if (!world.empty()) {
        std::string error;
        if (!sim::LoadWorldFile(world, &error)) {
            std::cerr << "nu-probe: " << error << "\n";
            return 1;
        }
    }
    // Guards args[0] below, for a command line that holds nothing but options.
    if (args.empty()) {
        return Usage();
    }
    // A reference into args, which must not be changed from here on.
    const std::string& command = args[0];
    const bool oneArgument = args.size() == 2;
    if (command == "apps" && args.size() == 1) return Apps();
    if (command == "events" && args.size() == 1) return Events();
    if (command == "perf" && args.size() == 1) return Perf();
    if (command == "arch" && args.size() == 1) return Arch();
    if (command == "crash" && oneArgument) return Crash(args[1]);
    if (command == "service" && oneArgument) return Service(args[1]);
    if (command == "promote" && oneArgument) return Promote(args[1]);
    return Usage();
}

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool("nu-probe", [&] { return toolMain(argc, argv); });
}
