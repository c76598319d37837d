#pragma once
// Control of the simulated machine's setup for tests: the INF folder of installed
// packages and the setup text log that installers and co-installers write
// (SetupWriteTextLog).
//
// Threads: any call on any thread.
#include <windows.h>

#include <string>
#include <vector>

namespace sim {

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
