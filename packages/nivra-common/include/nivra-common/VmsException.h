#pragma once
// The exception family of the signal-processing and speech packages. The media
// layer catches every member at its boundary and turns it into a result code.
#include <exception>
#include <string>

namespace NIVRA::COMMON {

class VmsException : public std::exception {
public:
    explicit VmsException(std::string message);
    // "VMS exception was thrown in file <file>:<line>\nFunction: <function>\nMessage: <message>"
    VmsException(const std::string& message, const char* file, int line, const char* function);
    ~VmsException() override = default;

    const char* what() const noexcept override;

private:
    std::string m_message;
};

#define NIVRA_VMS_EXCEPTION(Name)                                          \
    class Name : public VmsException {                                     \
    public:                                                                \
        explicit Name(std::string message) : VmsException(std::move(message)) {} \
    }

NIVRA_VMS_EXCEPTION(VmsFileReadFailureException);
NIVRA_VMS_EXCEPTION(VmsFrameProcessingException);
NIVRA_VMS_EXCEPTION(VmsInvalidConfigurationException);
NIVRA_VMS_EXCEPTION(VmsInvalidParameterException);
NIVRA_VMS_EXCEPTION(VmsInvalidRangeException);
NIVRA_VMS_EXCEPTION(VmsModelLoadingException);
NIVRA_VMS_EXCEPTION(VmsOutOfRangeException);
NIVRA_VMS_EXCEPTION(VmsRuntimeErrorException);
// Caught by the media layer beside the others; nothing throws them.
NIVRA_VMS_EXCEPTION(VmsInitializationException);
NIVRA_VMS_EXCEPTION(VmsFinalizationException);
NIVRA_VMS_EXCEPTION(VmsInvalidInputFrameException);
NIVRA_VMS_EXCEPTION(VmsInvalidPerFrameConfiguration);

#undef NIVRA_VMS_EXCEPTION

// Thrown by failed internal checks after the dump file is written. Deliberately not
// a std::exception, so that handlers of the family's failures do not swallow it.
class VmsAssertException {
public:
    explicit VmsAssertException(std::string report) : m_report(std::move(report)) {}
    virtual const char* what() const noexcept { return m_report.c_str(); }
    virtual ~VmsAssertException() = default;
    VmsAssertException(const VmsAssertException&) = default;
    VmsAssertException& operator=(const VmsAssertException&) = default;

private:
    std::string m_report;
};

}  // namespace NIVRA::COMMON
