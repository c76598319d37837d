#pragma once
// Passes the installer's shutdown request to the application.
//
// Threads: Start and Dispose on the JavaScript thread; the callback is called on
// the monitor's own thread.
#include "NativeUtilsDefinitions.h"

#include <memory>

namespace Nivra::NativeUtils {

class IAppControlService {
public:
    virtual ~IAppControlService() = default;
    // NoError when monitoring began, NotStarted otherwise.
    virtual NativeUtilsErr Start(AppControlEventCallback callback) = 0;
    // Ends monitoring; always NoError. After it returns no callback comes.
    virtual NativeUtilsErr Dispose() = 0;
};

std::shared_ptr<IAppControlService> CreateAppControlService();

}  // namespace Nivra::NativeUtils
