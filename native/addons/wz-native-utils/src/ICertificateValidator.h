#pragma once
// Whether a file carries a valid signature, and whose.
//
// Threads: JavaScript thread.
#include "NativeUtilsDefinitions.h"

#include <string>

namespace Nivra::NativeUtils {

class ICertificateValidator {
public:
    // Validators are held and released through their interface.
    virtual ~ICertificateValidator() = default;
    // 0 production signer, 1 development signer, 2 anyone else (with the name), 3
    // not signed or not trusted, 4 not readable by the verification, -1 missing
    // file, file-system error or unknown state.
    virtual CertificateResult CertificateOf(const std::string& filePath) = 0;
};

}  // namespace Nivra::NativeUtils
