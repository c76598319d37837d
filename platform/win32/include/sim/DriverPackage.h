#pragma once
// Control of the simulated machine's setup for tests: driver packages installed as
// Windows setup installs them, the INF folder of installed packages and the setup
// text log that installers and co-installers write (SetupWriteTextLog).
//
// A package is an INF file with the binaries it names in its folder: the service
// binary of each device's install section (a shared object that exports the
// framework loader's NivraFxLoadDriver and NivraFxUnloadDriver) and the
// co-installers its "CoInstallers32" value names ("file,export"). Installing it
// publishes the INF, makes the root device of its first model
// ("ROOT\<model id>\0000") with its driver key, calls every co-installer with
// DIF_INSTALLDEVICE before the installation (post-processing is never asked for),
// and starts the service: the driver then reports its children (sim/DeviceInterfaces.h),
// and children of the INF's other models get its class and driver keys.
//
// The world file's "driverPackage": { "inf": "path/NivraVUSB.inf" } installs one
// after the rest of the world; its "virtualDevice" section then describes the
// virtual audio device that the package's child brings up, whose interface paths
// come from that child.
//
// Threads: any call on any thread.
#include <windows.h>

#include <string>
#include <vector>

namespace sim {

// Installs the package of the INF file; false with the reason when its INF or a
// binary cannot be read or the driver does not start. A second package replaces the
// first (which is unloaded).
NIVRA_WINAPI bool InstallDriverPackage(const std::string& infPath, std::string* error = nullptr);
// Stops the installed driver: its children go missing. Its nodes stay as phantoms.
NIVRA_WINAPI void UnloadDriverPackage();

// Puts the INF file into the machine's INF folder ("C:\Windows\INF\") and answers
// its name there, "oem0.inf", "oem1.inf", ... (the same name for a file published
// before). The file is read when it is opened.
NIVRA_WINAPI std::wstring PublishInfFile(const std::string& path);

struct SetupLogLine {
    std::uint64_t token = 0;
    DWORD category = 0;
    DWORD flags = 0;
    std::string text;
};
// Every line written since the last clear, oldest first.
NIVRA_WINAPI std::vector<SetupLogLine> SetupTextLog();
NIVRA_WINAPI void ClearSetupTextLog();

}  // namespace sim
