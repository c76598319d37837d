#include "nivra-common/FileDumpAssertHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "nivra-common/WidePath.h"
#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::COMMON {

void FileDumpAssertHandler::handle(const std::string& report) {
    // Best effort: nothing here may keep the assert exception from being thrown.
    try {
        const std::wstring path = getAssertDumpDirectory() + L"/" + L"vms-assert-dump.txt";
        // A link planted under the dump's name must not make us truncate the file it
        // points to: such a dump is not written.
        const int fd = ::open(toFilesystemPath(path).c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0) {
            return;
        }
        std::size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = ::write(fd, report.data() + done, report.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    } catch (...) {
    }
}

}  // namespace NIVRA::COMMON
