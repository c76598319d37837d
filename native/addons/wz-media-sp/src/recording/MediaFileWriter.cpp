#include "recording/MediaFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "recording/MediaFilePath.h"

namespace Nivra::MediaSP {

namespace {

bool SeekTo(std::FILE* file, std::uint64_t position) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
    return ::fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

}  // namespace

MediaFileWriter::~MediaFileWriter() {
    if (m_file != nullptr && !Close()) {
        NIVRA_LOG_ERROR("MediaFileWriter::~MediaFileWriter(). Closing the file failed. FilePath: {}, Error: {}",
                        m_path.string(), m_lastError);
    }
}

bool MediaFileWriter::Open(const std::wstring& path) {
    if (m_file != nullptr) {
        m_lastError = "already open";
        return false;
    }
    m_path = MediaFilePath(path);
#ifdef _WIN32
    m_file = ::_wfopen(m_path.c_str(), L"wb");
#else
    m_file = std::fopen(m_path.c_str(), "wb");
#endif
    if (m_file == nullptr) {
        return Fail();
    }
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    m_position = 0;
    m_end = 0;
    return true;
}

bool MediaFileWriter::Write(const void* data, std::size_t size) {
    if (m_file == nullptr) {
        m_lastError = "not open";
        return false;
    }
    if (size == 0) {
        return true;
    }
    errno = 0;
    const std::size_t written = std::fwrite(data, 1, size, m_file);
    if (written == size) {
        m_position += size;
        m_end = std::max(m_end, m_position);
        return true;
    }
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(m_file);
    // Undo the part that was taken: what follows must start at a whole write.
    if (written > 0) {
        if (m_position == m_end) {
            std::error_code ignored;
            std::filesystem::resize_file(m_path, m_end, ignored);
        }
        SeekTo(m_file, m_position);
    }
    errno = error;
    return Fail();
}

bool MediaFileWriter::Seek(std::int64_t offset, bool fromStart) {
    if (m_file == nullptr) {
        m_lastError = "not open";
        return false;
    }
    const std::int64_t target = fromStart ? offset : static_cast<std::int64_t>(m_position) + offset;
    if (target < 0 || !SeekTo(m_file, static_cast<std::uint64_t>(target))) {
        if (target < 0) {
            errno = EINVAL;
        }
        return Fail();
    }
    m_position = static_cast<std::uint64_t>(target);
    return true;
}

bool MediaFileWriter::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    const std::uint64_t back = m_position;
    if (!Seek(static_cast<std::int64_t>(offset), true)) {
        return false;
    }
    const bool written = Write(data, size);
    const std::string error = m_lastError;
    if (!Seek(static_cast<std::int64_t>(back), true)) {
        return false;
    }
    m_lastError = error;
    return written;
}

bool MediaFileWriter::Close() {
    if (m_file == nullptr) {
        m_lastError = "not open";
        return false;
    }
    std::FILE* file = m_file;
    m_file = nullptr;
    // Nothing is buffered here, but the system may report a delayed failure now.
    if (std::fclose(file) != 0) {
        return Fail();
    }
    return true;
}

bool MediaFileWriter::Fail() {
    m_lastError = std::strerror(errno);
    return false;
}

}  // namespace Nivra::MediaSP
