// The current user's profile folder and the root certificates that a world adds.
#include "System.h"

#include <sim/UserProfile.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

struct SecurityWorld {
    std::mutex mutex;
    std::string profile;  // empty: the real user's default
    std::vector<std::string> trustedRoots;
};

SecurityWorld& State() {
    static SecurityWorld state;
    return state;
}

// An empty XDG_DATA_HOME counts as unset. With HOME=/home/u the result is
// /home/u/.local/share/nivra-sim; with neither variable it is relative to the current directory.
std::string DefaultProfile() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return (std::filesystem::path(data) / "nivra-sim").string();
    }
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / "nivra-sim").string();
}

// With base /w, "certs/a.pem" becomes /w/certs/a.pem. An absolute path, or any path when the base
// is empty, is returned as given.
std::string Resolve(const std::string& baseFolder, const std::string& path) {
    const std::filesystem::path given(path);
    return given.is_absolute() || baseFolder.empty() ? given.string() : (std::filesystem::path(baseFolder) / given).string();
}

}  // namespace

namespace sim {

void SetUserProfile(const std::string& folder) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.profile = folder;
}

std::string UserProfile() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // The default is worked out at each call, so a later change of the environment shows up while
    // no folder is set.
    return state.profile.empty() ? DefaultProfile() : state.profile;
}

namespace detail {

void LoadSecurityWorld(const nlohmann::json& world, const std::string& baseFolder) {
    // Both values are read before the lock is taken. A wrongly typed entry throws here and leaves
    // the previous world in place.
    std::string profile;
    if (world.contains("userProfile")) {
        profile = Resolve(baseFolder, world.at("userProfile").get<std::string>());
    }
    std::vector<std::string> roots;
    for (const auto& root : world.value("trustedRoots", nlohmann::json::array())) {
        roots.push_back(Resolve(baseFolder, root.get<std::string>()));
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Replaces rather than merges: a world without userProfile clears an earlier folder and brings
    // back the default.
    state.profile = profile;
    state.trustedRoots = std::move(roots);
}

std::vector<std::string> WorldTrustedRoots() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.trustedRoots;
}

}  // namespace detail
}  // namespace sim
