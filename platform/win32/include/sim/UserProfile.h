#pragma once
// Control of the current user's profile folder, where the credential store and
// the data-protection master key live. Without a setting it is the real user's
// "$XDG_DATA_HOME/nivra-sim" (or "~/.local/share/nivra-sim"); the world's
// "userProfile" (a folder, relative to the world file's folder) sets it, and a
// world without one leaves the default. Another folder is another user.
//
// Threads: any call on any thread.
#include <windows.h>

#include <string>

namespace sim {

NIVRA_WINAPI void SetUserProfile(const std::string& folder);
NIVRA_WINAPI std::string UserProfile();

}  // namespace sim
