/*
 * Builds the process's single listener registry on first use.
 */
#include "nivra-core/SDKListenerRegistry.h"

namespace NIVRA {

SDKListenerRegistry& SDKListenerRegistry::getInstance() {
    static SDKListenerRegistry registry;
    return registry;
}

}  // namespace NIVRA
