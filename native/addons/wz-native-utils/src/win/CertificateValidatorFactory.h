#pragma once
#include "ICertificateValidatorFactory.h"

namespace Nivra::NativeUtils {

class CertificateValidatorFactory : public ICertificateValidatorFactory {
public:
    std::shared_ptr<ICertificateValidator> Create() override;
};

}  // namespace Nivra::NativeUtils
