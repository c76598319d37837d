/*
 * Gives tests control of two process-wide settings, the SDK working directory and the logger
 * callback, through objects that set them on construction and clear them on destruction. Because
 * the settings are shared, two live objects of the same class would disturb each other. The byte
 * helpers read and write whole files.
 */
#pragma once
// A scratch working directory and the package logger's messages, for the custom
// vocabulary and speller tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "nivra-common/Logger.h"
#include "nivra-common/WorkingDirectory.h"

namespace SpellerTest {

// A new directory that is the SDK working directory while the object lives.
class ScratchWorkingDirectory {
public:
    ScratchWorkingDirectory() {
        // mkdtemp writes the generated name over the X characters, so it needs a mutable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "nivra-cv-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        NIVRA::COMMON::setWorkingDirectory(m_path.wstring());
    }
    // The setting is cleared first so that it no longer names the directory being removed. The
    // error_code overload reports file system errors without throwing from the destructor.
    ~ScratchWorkingDirectory() {
        NIVRA::COMMON::setWorkingDirectory(L"");
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Collects every message of the package logger while the object lives.
class LogCapture {
public:
    using Level = NIVRA::COMMON::Logger::Level;
    LogCapture() {
        auto& logger = NIVRA::COMMON::Logger::getInstance();
        logger.setLevel(0);
        // The callback holds this, so the destructor has to unregister it before the messages go
        // away. The lock allows logging from several threads.
        logger.setCallback([this](const std::string& message, Level level) {
            const std::lock_guard lock(m_mutex);
            m_messages.emplace_back(message, level);
        });
    }
    ~LogCapture() { NIVRA::COMMON::Logger::getInstance().setCallback(nullptr); }

    std::vector<std::string> messages(Level level) const {
        const std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& [message, at] : m_messages)
            if (at == level)
                out.push_back(message);
        return out;
    }
    std::vector<std::string> errors() const { return messages(Level::Error); }
    void clear() {
        const std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    // Mutable so that the const messages() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Level>> m_messages;
};

// Stream buffer iterators keep whitespace bytes. A file that cannot be opened gives an empty
// vector.
inline std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace SpellerTest
