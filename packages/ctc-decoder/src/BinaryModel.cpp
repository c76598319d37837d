/*
 * Loads a binary n-gram model from bytes in memory through a library that reads models from a
 * path. loadBinaryModel checks the bytes, copies them into an anonymous memory file and hands the
 * library that file's /proc path. Failures it detects, and standard exceptions from the library,
 * leave as VmsModelLoadingException with the caller's context in front.
 */
#include "BinaryModel.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <lm/binary_format.hh>
#include <lm/model.hh>

#include "nivra-common/VmsException.h"

namespace NIVRA::CTC {

namespace {

// Every binary model starts with this text; a text-format (ARPA) model starts
// with white space or "\data\".
constexpr char kBinaryMagic[] = "mmap lm ";
// Leaves out the terminating zero, so 8 bytes are compared.
constexpr std::size_t kBinaryMagicLength = sizeof(kBinaryMagic) - 1;

class MemoryFile {
public:
    MemoryFile() : m_fd(memfd_create("nivra-lm", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (m_fd >= 0) close(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return m_fd; }
    // Names the file only within this process and while the descriptor is open.
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

    bool write(const char* data, std::size_t size) const {
        // A write may take fewer bytes than asked: if 4 of 10 are written, the next pass offers
        // the remaining 6. An interrupted call is repeated.
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return lseek(m_fd, 0, SEEK_SET) == 0;
    }

private:
    int m_fd;
};

[[noreturn]] void refuse(const std::string& context, const std::string& why) {
    throw COMMON::VmsModelLoadingException(context + ": " + why);
}

}  // namespace

std::unique_ptr<lm::base::Model> loadBinaryModel(const char* blob, std::size_t size, const lm::ngram::Config& config,
                                                 const std::string& context) {
    if (blob == nullptr || size == 0) refuse(context, "The language model is empty.");
    // The size is tested first, so that memcmp does not read past a shorter blob.
    if (size < kBinaryMagicLength || std::memcmp(blob, kBinaryMagic, kBinaryMagicLength) != 0) {
        refuse(context, "The language model is not a binary n-gram model (text-format models are not accepted).");
    }
    // Closed on return; on Linux, memory mapped from a file stays valid after its descriptor is
    // closed.
    const MemoryFile file;
    if (file.fd() < 0 || !file.write(blob, size)) {
        refuse(context, std::string("Cannot place the language model in memory: ") + std::strerror(errno));
    }
    try {
        lm::ngram::ModelType type;
        if (!lm::ngram::RecognizeBinary(file.path().c_str(), type)) {
            refuse(context, "The language model is not a binary n-gram model.");
        }
        return std::unique_ptr<lm::base::Model>(lm::ngram::LoadVirtual(file.path().c_str(), config));
    } catch (const COMMON::VmsException&) {
        // Lets the refusal thrown inside the try pass with its own message, not wrapped a second
        // time below.
        throw;
    } catch (const std::exception& e) {
        refuse(context, std::string("Cannot read the language model: ") + e.what());
    }
}

}  // namespace NIVRA::CTC
