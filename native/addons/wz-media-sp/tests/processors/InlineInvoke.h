#pragma once
// Runs every statistics report at once on the calling thread, so that tests count them.
#include <string>

#include "processors/StreamStatsReport.h"

namespace Nivra::Testing {

class InlineInvoke final : public MediaSP::StreamStatsInvoke {
public:
    bool Invoke(const Task& task, const std::string& value) override {
        task(value);
        return true;
    }
    void Stop() override {}
};

}  // namespace Nivra::Testing
