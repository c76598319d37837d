#pragma once
// Records what reaches the process-wide logger while it lives, at the level the
// SDK starts with, and detaches on destruction.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "nivra-common/Logger.h"

class CapturedLog {
public:
    using Level = NIVRA::COMMON::Logger::Level;

    CapturedLog() {
        NIVRA::COMMON::Logger::getInstance().setLevel(2);
        NIVRA::COMMON::Logger::getInstance().setCallback(
            [this](const std::string& message, Level level) { lines.emplace_back(message, level); });
    }
    ~CapturedLog() { NIVRA::COMMON::Logger::getInstance().setCallback(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // How often message was logged at level 2.
    long count(const std::string& message) const {
        return std::count(lines.begin(), lines.end(), std::make_pair(message, Level::Info));
    }

    std::vector<std::pair<std::string, Level>> lines;
};
