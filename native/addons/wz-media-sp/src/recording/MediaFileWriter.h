#pragma once
// The output file under a media file. It is unbuffered, so every write reaches the
// system at once and a failure (a full disk, a device that takes nothing) is seen by
// that write rather than by a later flush or close that nobody looks at. A write that
// the system took only in part is undone, so the file holds whole writes only and a
// later write goes on where the last whole one ended.
//
// Threads: no lock; one thread at a time, as for the media file that owns it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "NonCopyable.h"

namespace Nivra::MediaSP {

class MediaFileWriter : Utils::NonCopyable, Utils::NonMovable {
public:
    MediaFileWriter() = default;
    // Closes a file still open; a failure then is only logged.
    ~MediaFileWriter();

    // Creates the file, or truncates an existing one.
    bool Open(const std::wstring& path);
    bool IsOpen() const { return m_file != nullptr; }
    // Writes at the current position; false, with nothing of it left in the file, when
    // the system does not take all of it.
    bool Write(const void* data, std::size_t size);
    // Moves the position, from the start or from where it is.
    bool Seek(std::int64_t offset, bool fromStart);
    // Writes at `offset` and comes back to where it was, for fields of a header.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    std::uint64_t Position() const { return m_position; }
    // Closes the file; false when the system reports that not all of it was kept.
    bool Close();
    // Why the last call that failed did, as the system says it.
    const std::string& LastError() const { return m_lastError; }

private:
    bool Fail();

    std::FILE* m_file = nullptr;
    std::filesystem::path m_path;
    std::uint64_t m_position = 0;
    // Where the file ends: a failed write there is cut off again.
    std::uint64_t m_end = 0;
    std::string m_lastError;
};

}  // namespace Nivra::MediaSP
