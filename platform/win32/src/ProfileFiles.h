#pragma once
// Files of the current user's profile (the credential store, the data-protection
// key): folders of mode 0700, files of mode 0600, replaced atomically.
#include <optional>
#include <string>

namespace sim::detail {

// The profile's subfolder, created when missing; none when it cannot be made.
std::optional<std::string> ProfileFolder(const char* name);
// The whole file; none when it cannot be read (missing included).
std::optional<std::string> ReadProfileFile(const std::string& path);
// Written to a temporary file of the same folder, synced, then renamed over the
// path, so a reader sees the old content or the new one, never a part.
bool ReplaceProfileFile(const std::string& path, const std::string& content);
// Written the same way, but only when the path does not exist yet: false when
// another writer was first (its content stays).
bool CreateProfileFileExclusively(const std::string& path, const std::string& content);

// An exclusive lock of a file beside the data, held by every process of the user
// while it reads, changes and replaces that data.
class ProfileLock {
public:
    explicit ProfileLock(const std::string& path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    bool Held() const { return fd >= 0; }

private:
    int fd = -1;
};

}  // namespace sim::detail
