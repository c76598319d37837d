#pragma once
// What a capture delivers, kept for the endpoint tests: copies of the buffers with
// the threads they came on, and the error codes raised. Waits are bounded, so a
// capture that stops delivering fails the test instead of hanging it.
#include "Definitions/Definitions.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace Nivra::MediaSP::Testing {

inline constexpr auto kProbeTimeout = std::chrono::seconds(5);

struct Packets {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<DWORD> threads;
    // While set, the next buffer's call blocks until Unblock, holding the
    // endpoint's packet as a slow consumer would.
    bool blockNext = false;
    bool blocked = false;

    void Add(const MediaFrameBuffer& frame) {
        std::unique_lock lock(mutex);
        buffers.emplace_back(frame.data, frame.data + frame.size);
        threads.push_back(GetCurrentThreadId());
        if (blockNext) {
            blockNext = false;
            blocked = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !blocked; });
        }
        changed.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kProbeTimeout, [&] { return buffers.size() >= count; });
    }
    bool WaitBlocked() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kProbeTimeout, [&] { return blocked; });
    }
    void Unblock() {
        std::lock_guard lock(mutex);
        blocked = false;
        changed.notify_all();
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return buffers.size();
    }
};

struct Codes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<MediaSPErr> codes;
    std::vector<DWORD> threads;

    void Add(MediaSPErr code) {
        std::lock_guard lock(mutex);
        codes.push_back(code);
        threads.push_back(GetCurrentThreadId());
        changed.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kProbeTimeout, [&] { return codes.size() >= count; });
    }
};

inline bool AllZero(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t byte : bytes) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

// The largest magnitude of interleaved 16-bit or float samples.
inline float PeakOf(const std::vector<std::uint8_t>& bytes, AudioSampleFormat format) {
    float peak = 0.0f;
    const std::size_t size = format == AudioSampleFormat::Short ? 2 : 4;
    for (std::size_t offset = 0; offset + size <= bytes.size(); offset += size) {
        float value;
        if (format == AudioSampleFormat::Short) {
            std::int16_t sample;
            std::memcpy(&sample, bytes.data() + offset, 2);
            value = sample / 32768.0f;
        } else {
            std::memcpy(&value, bytes.data() + offset, 4);
        }
        peak = std::max(peak, value < 0 ? -value : value);
    }
    return peak;
}

}  // namespace Nivra::MediaSP::Testing
