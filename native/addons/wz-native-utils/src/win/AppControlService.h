#pragma once
#include "IAppControlService.h"
#include "win/AppSignalMonitor.h"

#include <memory>

namespace Nivra::NativeUtils {

class AppControlService : public IAppControlService {
public:
    ~AppControlService() override;

    NativeUtilsErr Start(AppControlEventCallback callback) override;
    NativeUtilsErr Dispose() override;

    // A new monitor in place of the current one (stopped first); true when it was
    // initialised.
    bool StartEventMonitoring();

private:
    AppControlEventCallback callback;
    std::shared_ptr<AppSignalMonitor> monitor;
};

}  // namespace Nivra::NativeUtils
