#pragma once
// One step of a graph's processing chain: every processor kind and the Renderer.
//
// Threads: Start, Stop, Suspend, Resume, ChangeSettings and Print come from the
// JavaScript thread; ProcessFrame runs on the graph's processing thread while the
// graph runs, one frame at a time. ProcessFrame hands its output to the result
// callback before it returns (the input itself when it fails), so the next step
// always receives a frame; it must not throw.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

class IProcessor {
public:
    using ResultCallback = std::function<void(const MediaFrameBuffer& output)>;

    virtual ~IProcessor() = default;
    virtual MediaSPErr Start(const std::string& streamId) = 0;
    virtual MediaSPErr ProcessFrame(const MediaFrameBuffer& input, const ResultCallback& resultCallback) = 0;
    virtual MediaSPErr Stop() = 0;
    virtual MediaSPErr Suspend() = 0;
    virtual MediaSPErr Resume() = 0;
    // Taken over at the next frame.
    virtual void ChangeSettings(const ProcessorSettings& settings) = 0;
    virtual void Print(std::ostream& os) = 0;
};

// A graph's chain in order: processor id and processor.
using ProcessorList = std::vector<std::pair<std::string, std::shared_ptr<IProcessor>>>;

}  // namespace Nivra::MediaSP
