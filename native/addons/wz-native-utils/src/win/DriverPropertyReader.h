#pragma once
// IDriverPropertyReader over SetupAPI: the virtual bus's audio child, its driver
// key's "InfPath", and that INF's [Version] DriverVer line. Nothing is cached.
//
// Threads: the calling thread; no state.
#include "IDriverPropertyReader.h"

#include <windows.h>

#include <setupapi.h>

#include <string>
#include <utility>

namespace Nivra::NativeUtils {

class DriverPropertyReader : public IDriverPropertyReader {
public:
    std::string FetchDriverVersion() override;

private:
    static HDEVINFO GetDeviceInfo();
    static std::wstring GetInfPath(HDEVINFO deviceSet, const std::wstring& hardwareId);
    static std::pair<bool, std::wstring> GetInfName(HDEVINFO deviceSet, SP_DEVINFO_DATA& device);
    static std::pair<bool, std::wstring> GetVersionFromInf(const std::wstring& infPath);
};

}  // namespace Nivra::NativeUtils
