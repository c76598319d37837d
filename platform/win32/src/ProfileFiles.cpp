/*
 * Stores small files in folders under the user's profile so that an interrupted write leaves no
 * half-written file at the final path. Both writers first fill and sync a temporary file in the
 * same folder, then publish it in one step, by rename to replace or by link to create, and finally
 * sync the folder. Nothing here takes the lock by itself: a caller that reads, changes and
 * replaces a file holds a ProfileLock across all three steps and checks Held first.
 */
#include "ProfileFiles.h"

#include <sim/UserProfile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace sim::detail {

namespace {

bool MakeFolders(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    // Parents are made first. The recursion ends at an existing folder, at an empty parent (a
    // relative path) or at the root, which is its own parent.
    if (!folder.parent_path().empty() && folder.parent_path() != folder && !MakeFolders(folder.parent_path())) {
        return false;
    }
    // EEXIST counts as success because another process may make the folder between the check above
    // and this call.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Goes on after partial writes: of 10 bytes, a first write may take 6 and the next the other 4.
// The final fsync puts the content on disk before the file gets its real name.
bool WriteAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return ::fsync(fd) == 0;
}

// A synced temporary file beside the path, mode 0600; empty on failure.
std::string WriteTemporary(const std::string& path, const std::string& content) {
    std::string name = path + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());  // mode 0600
    if (fd < 0) {
        return {};
    }
    const bool written = WriteAll(fd, content);
    ::close(fd);
    if (!written) {
        ::unlink(buffer.data());
        return {};
    }
    return buffer.data();
}

// Makes the new directory entry itself durable. This is best effort: the file is already in place,
// so a failure is not reported.
void SyncFolderOf(const std::string& path) {
    const int fd = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::optional<std::string> ProfileFolder(const char* name) {
    const std::filesystem::path folder = std::filesystem::path(UserProfile()) / name;
    if (!MakeFolders(folder)) {
        return std::nullopt;
    }
    return folder.string();
}

std::optional<std::string> ReadProfileFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // What was read so far is dropped, so a caller never takes part of a file for the whole.
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        content.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

bool ReplaceProfileFile(const std::string& path, const std::string& content) {
    const std::string temporary = WriteTemporary(path, content);
    if (temporary.empty()) {
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

bool CreateProfileFileExclusively(const std::string& path, const std::string& content) {
    const std::string temporary = WriteTemporary(path, content);
    if (temporary.empty()) {
        return false;
    }
    // link() fails when the path exists, so a second creator never replaces the first.
    const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    if (linked) {
        SyncFolderOf(path);
    }
    return linked;
}

ProfileLock::ProfileLock(const std::string& path) {
    // O_CLOEXEC keeps a started program from inheriting the descriptor, and with it the lock. The
    // lock file is left in place on release.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Blocks until the present holder lets go. A failure leaves fd at -1, which Held reports as
    // false.
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        fd = -1;
    }
}

ProfileLock::~ProfileLock() {
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

}  // namespace sim::detail
