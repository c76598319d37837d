#pragma once
// Makes the certificate validator of the addon.
#include "ICertificateValidator.h"

#include <memory>

namespace Nivra::NativeUtils {

class ICertificateValidatorFactory {
public:
    // Factories are held and released through their interface.
    virtual ~ICertificateValidatorFactory() = default;
    virtual std::shared_ptr<ICertificateValidator> Create() = 0;
};

}  // namespace Nivra::NativeUtils
