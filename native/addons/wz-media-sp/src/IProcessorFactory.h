#pragma once
// Turns one processor spec of a graph into its processor.
//
// Threads: the JavaScript thread, while a graph is being created.
#include <memory>
#include <utility>

#include "Definitions/Definitions.h"
#include "IProcessor.h"

namespace Nivra::MediaSP {

class IProcessorFactory {
public:
    virtual ~IProcessorFactory() = default;
    // The processor is empty unless the code is NoError.
    virtual std::pair<MediaSPErr, std::shared_ptr<IProcessor>> CreateProcessor(const AudioFrameSpecPtr& frameSpec,
                                                                               const ProcessorSpec& spec) = 0;
};

}  // namespace Nivra::MediaSP
