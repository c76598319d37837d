#pragma once
// Turns a graph's media spec into its source or sink.
//
// Threads: called only on the graph owner's thread (the JavaScript thread, from
// CreateGraph); it takes no lock. Nothing is opened or started here: devices open
// and threads begin when the graph starts what the factory made.
#include <memory>
#include <string>
#include <utility>

#include "Definitions/Definitions.h"
#include "Definitions/ISinkMedia.h"
#include "Definitions/ISourceMedia.h"
#include "NonCopyable.h"
#include "TimerUtils/TimerManager.h"
#include "recording/IMediaFileFactory.h"

namespace Nivra::MediaSP {

class IMediaFactory {
public:
    virtual ~IMediaFactory() = default;
    // The pointer is empty unless the code is NoError. The two paths are the graph's
    // recording parameters (empty when not given); only a system capture source
    // records to them.
    virtual std::pair<MediaSPErr, std::shared_ptr<ISourceMedia>> CreateSourceMedia(
        const MediaSpec& spec, const AudioFrameSpecPtr& frameSpec, const std::wstring& captureRecFilePath,
        const std::wstring& transformRecFilePath) = 0;
    virtual std::pair<MediaSPErr, std::shared_ptr<ISinkMedia>> CreateSinkMedia(const MediaSpec& spec,
                                                                            const AudioFrameSpecPtr& frameSpec) = 0;
};

class MediaFactory : public IMediaFactory, Utils::NonCopyable, Utils::NonMovable {
public:
    // The timer manager drives every sine generator; the media-file factory makes
    // the recordings of system capture sources.
    MediaFactory(std::shared_ptr<Utils::TimerManager> timerManager,
                 std::shared_ptr<IMediaFileFactory> mediaFileFactory);

    std::pair<MediaSPErr, std::shared_ptr<ISourceMedia>> CreateSourceMedia(
        const MediaSpec& spec, const AudioFrameSpecPtr& frameSpec, const std::wstring& captureRecFilePath,
        const std::wstring& transformRecFilePath) override;
    std::pair<MediaSPErr, std::shared_ptr<ISinkMedia>> CreateSinkMedia(const MediaSpec& spec,
                                                                    const AudioFrameSpecPtr& frameSpec) override;

private:
    std::shared_ptr<Utils::TimerManager> timerManager;
    std::shared_ptr<IMediaFileFactory> mediaFileFactory;
};

}  // namespace Nivra::MediaSP
