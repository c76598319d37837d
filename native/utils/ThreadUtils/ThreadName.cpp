#include "ThreadUtils/ThreadName.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace Nivra::Utils {

namespace {
// The longest name the system takes, without its terminating NUL.
constexpr std::size_t kMaxNameBytes = 15;
}  // namespace

void SetCurrentThreadName(std::string_view name) {
    char text[kMaxNameBytes + 1] = {};
    std::memcpy(text, name.data(), std::min(name.size(), kMaxNameBytes));
    // A name is a help to whoever looks at the process; a refusal changes nothing.
    (void)pthread_setname_np(pthread_self(), text);
}

}  // namespace Nivra::Utils
