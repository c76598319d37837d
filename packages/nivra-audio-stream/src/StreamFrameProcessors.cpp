/*
 * Instantiates the stream template for plain float frames and for composite frames.
 */
#include "nivra-audio-stream/StreamFrameProcessors.h"

namespace NIVRA {

template class StreamFrameProcessors<float, Audio::StreamDescriptor>;
template class StreamFrameProcessors<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>;

}  // namespace NIVRA
