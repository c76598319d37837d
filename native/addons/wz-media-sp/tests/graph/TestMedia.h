#pragma once
// A source and a sink over memory, so that graphs run end to end in tests without
// audio devices.
//
// TestSource: Deliver() calls the frame callback given to Start on the calling
// thread, which plays the source's own capture thread; it delivers nothing while
// stopped. TestSink: records every frame it is given (push mode) or pulls through
// the request callback (pull mode), and lets a test wait for a number of frames.
// Answers of Start, Stop and ProcessFrame can be set per test.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Definitions/ISinkMedia.h"
#include "Definitions/ISourceMedia.h"

namespace Nivra::Testing {

using MediaSP::ISinkMedia;
using MediaSP::ISourceMedia;
using MediaSP::MediaFrameBuffer;
using MediaSP::MediaSPErr;

using Bytes = std::vector<std::uint8_t>;

// The bytes of `count` float samples, each `value`.
inline Bytes FloatFrame(std::size_t count, float value) {
    Bytes bytes(count * sizeof(float));
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(bytes.data() + i * sizeof(float), &value, sizeof(float));
    }
    return bytes;
}

class TestSource : public ISourceMedia {
public:
    MediaSPErr startResult = MediaSPErr::NoError;
    MediaSPErr stopResult = MediaSPErr::NoError;

    MediaSPErr Start(const FrameCallback& frameCallback) override {
        std::lock_guard lock(m_mutex);
        ++m_starts;
        if (startResult != MediaSPErr::NoError) {
            return startResult;
        }
        m_callback = frameCallback;
        return MediaSPErr::NoError;
    }

    MediaSPErr Stop() override {
        std::lock_guard lock(m_mutex);
        ++m_stops;
        m_stopped.notify_all();
        if (stopResult != MediaSPErr::NoError) {
            return stopResult;
        }
        m_callback = nullptr;
        return MediaSPErr::NoError;
    }

    // For a stop that happens on another thread.
    bool WaitForStops(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_stopped.wait_for(lock, timeout, [&] { return m_stops >= count; });
    }

    std::uint8_t EnableClippingDetection(ClippingCallback) override { return 0; }

    void Print(std::ostream& os) override { os << "TestSource"; }

    // Delivers the bytes as one buffer on the calling thread; false while stopped.
    bool Deliver(const Bytes& bytes) {
        std::lock_guard lock(m_mutex);
        if (!m_callback) {
            return false;
        }
        m_callback(MediaFrameBuffer{bytes.size(), const_cast<std::uint8_t*>(bytes.data())});
        return true;
    }

    int Starts() {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }
    int Stops() {
        std::lock_guard lock(m_mutex);
        return m_stops;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    FrameCallback m_callback;
    int m_starts = 0;
    int m_stops = 0;
};

class TestSink : public ISinkMedia {
public:
    explicit TestSink(bool pushMode = true) : m_pushMode(pushMode) {}

    MediaSPErr startResult = MediaSPErr::NoError;
    MediaSPErr stopResult = MediaSPErr::NoError;
    MediaSPErr frameResult = MediaSPErr::NoError;

    bool IsPushMode() override { return m_pushMode; }

    MediaSPErr Start(const RequestFrameCallback& requestFrame) override {
        std::lock_guard lock(m_mutex);
        ++m_starts;
        if (startResult != MediaSPErr::NoError) {
            return startResult;
        }
        m_request = requestFrame;
        return MediaSPErr::NoError;
    }

    MediaSPErr ProcessFrame(const MediaFrameBuffer& frame) override {
        {
            std::lock_guard lock(m_mutex);
            m_frames.emplace_back(frame.data, frame.data + frame.size);
        }
        m_arrived.notify_all();
        return frameResult;
    }

    MediaSPErr Stop() override {
        std::lock_guard lock(m_mutex);
        ++m_stops;
        if (stopResult != MediaSPErr::NoError) {
            return stopResult;
        }
        m_request = nullptr;
        return MediaSPErr::NoError;
    }

    void Print(std::ostream& os) override { os << "TestSink"; }

    // Pull mode: asks for `size` bytes as the sink's own thread would; empty when the
    // renderer has too little cached.
    Bytes Pull(std::uint64_t size) {
        RequestFrameCallback request;
        {
            std::lock_guard lock(m_mutex);
            request = m_request;
        }
        MediaFrameBuffer buffer;
        if (request) {
            request(size, buffer);
        }
        return Bytes(buffer.data, buffer.data + buffer.size);
    }

    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
    }

    std::vector<Bytes> Frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    int Starts() {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }
    int Stops() {
        std::lock_guard lock(m_mutex);
        return m_stops;
    }

private:
    const bool m_pushMode;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    RequestFrameCallback m_request;
    std::vector<Bytes> m_frames;
    int m_starts = 0;
    int m_stops = 0;
};

}  // namespace Nivra::Testing
