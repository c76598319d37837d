// Programs that drive the SDK core without speech recognition link this stand-in for
// the recognition processor's maker, which the core refers to. It is weak, so that it
// gives way to the real maker wherever that is linked in as well.
#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

__attribute__((weak)) std::shared_ptr<Processor<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>>
makeAsrProcessor(const Audio::MultiStreamDescriptor& /*descriptor*/, const AsrConfig& /*config*/,
                 std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> /*supplier*/,
                 std::shared_ptr<SpeechToText::ASR::ResultHandler> /*handler*/) {
    throw COMMON::VmsModelLoadingException("Speech recognition is not part of this program.");
}

}  // namespace NIVRA::ASR
