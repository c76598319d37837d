#include "win/ComInitializer.h"

#include <objbase.h>

namespace Nivra::AudioDM {
namespace {
thread_local ComInitializer threadInitializer;
}  // namespace

void ComInitializer::Initialize() {
    auto& self = threadInitializer;
    if (self.initialized) {
        return;
    }
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (hr == S_OK || hr == S_FALSE) {
        self.initialized = true;
    }
}

ComInitializer::~ComInitializer() {
    if (initialized) {
        CoUninitialize();
    }
}

}  // namespace Nivra::AudioDM
