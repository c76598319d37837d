#include "win/CertificateValidatorFactory.h"

#include "win/CertificateValidator.h"

namespace Nivra::NativeUtils {

std::shared_ptr<ICertificateValidator> CertificateValidatorFactory::Create() {
    return std::make_shared<CertificateValidator>();
}

}  // namespace Nivra::NativeUtils
