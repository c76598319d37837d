#pragma once
// The key under which loaded runtimes are shared: the model's file uid and the device.
// The engine type and the thread count are not part of it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace NIVRA::INFER {

struct RuntimeCacheKey {
    std::string name;
    std::int32_t deviceToRun = 0;

    bool operator==(const RuntimeCacheKey& other) const = default;
};

}  // namespace NIVRA::INFER

template <>
struct std::hash<NIVRA::INFER::RuntimeCacheKey> {
    std::size_t operator()(const NIVRA::INFER::RuntimeCacheKey& key) const noexcept {
        return std::hash<std::string>{}(key.name) ^ static_cast<std::size_t>(key.deviceToRun);
    }
};
