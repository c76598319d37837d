#pragma once
// IWMIHelper over WMI's "ROOT\CIMV2": the system disk's model and serial number
// are read at creation, the rest on first use; values once known are kept.
//
// Threads: any thread; the cache lock is held for a whole query, so concurrent
// readers wait for it. COM is initialised (single-threaded apartment) around each
// use on the calling thread; a thread already in the multithreaded apartment
// keeps it. The values identify the machine: they are never logged.
#include "IWMIHelper.h"

#include "win/WbemHelpers.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Nivra::NativeUtils {

class WMIHelperImpl : public IWMIHelper {
public:
    // Empty, after an error line, when WMI cannot be reached.
    static std::shared_ptr<WMIHelperImpl> Create();

    std::wstring GetDiskModel() override;
    std::wstring GetDiskSerial() override;
    std::wstring GetBaseBoardManufacturer() override;
    std::wstring GetBaseBoardSerial() override;

    // The property as text: a 32-bit integer in decimal, a string whole (blanks
    // kept); empty for another type, a null value or a failed read.
    static std::wstring GetStringProperty(IWbemClassObject& object, const std::wstring& property);

private:
    using Services = Win::ScopedCom<IWbemServices>;

    std::wstring GetProperty(const std::wstring& className, const std::wstring& property);
    std::wstring QueryProperty(const std::wstring& className, const std::wstring& property);
    void LoadSystemDisk();
    static Services Connect();
    static std::wstring FindSystemDiskIndex(IWbemServices* services);

    std::mutex cacheMutex;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> cache;
};

}  // namespace Nivra::NativeUtils
