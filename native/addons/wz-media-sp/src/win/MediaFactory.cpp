/*
 * Maps the type of a media spec to a concrete source or sink and returns it with a status code.
 * The plain devices and the sine generator are constructed directly and reported as NoError, while
 * the system devices and the process loopback go through a Create call whose status is passed on.
 * For a process loopback the spec's id is first parsed as a number, and a parse failure ends as
 * InvalidArgument instead of an exception. The factory's only state is two shared helpers, which
 * it passes on to the sources that need them.
 */
#include "win/MediaFactory.h"

#include "win/AudioSineGenerator.h"
#include "win/AudioSinkDevice.h"
#include "win/AudioSourceDevice.h"
#include "win/LoopbackCapture.h"
#include "win/NivraCaptureDevice.h"
#include "win/NivraRenderDevice.h"
#include "win/NivraSinkDevice.h"
#include "win/NivraSourceDevice.h"

#include <cctype>
#include <climits>
#include <stdexcept>

namespace Nivra::MediaSP {
namespace {

// A decimal integer read as std::stoi reads one: leading white space and a sign
// are taken, the number ends at the first character that is no digit. The texts of
// the two failures are the ones the graph's callers know from the log.
int ParseProcessId(const std::string& text) {
    std::size_t position = 0;
    // The cast matters: std::isspace and std::isdigit are undefined for a negative char, which a
    // non-ASCII byte in the id can be.
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])) != 0) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    // Catches an empty or blank text, a lone sign and a sign followed by a space: at least one
    // digit must follow directly.
    if (position >= text.size() || std::isdigit(static_cast<unsigned char>(text[position])) == 0) {
        throw std::invalid_argument("invalid stoi argument");
    }
    long long value = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])) != 0; ++position) {
        value = value * 10 + (text[position] - '0');
        // Checked after each digit, so value cannot overflow however long the text is. The bound
        // is one above INT_MAX because the magnitude of INT_MIN, 2147483648, must still pass here.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            throw std::out_of_range("stoi argument out of range");
        }
    }
    value = negative ? -value : value;
    // The sign decides the one value the loop let through: "-2147483648" is returned as INT_MIN,
    // "2147483648" throws.
    if (value > INT_MAX || value < INT_MIN) {
        throw std::out_of_range("stoi argument out of range");
    }
    return static_cast<int>(value);
}

}  // namespace

MediaFactory::MediaFactory(std::shared_ptr<Utils::TimerManager> timerManager,
                           std::shared_ptr<IMediaFileFactory> mediaFileFactory)
    : timerManager(std::move(timerManager)), mediaFileFactory(std::move(mediaFileFactory)) {}

std::pair<MediaSPErr, std::shared_ptr<ISourceMedia>> MediaFactory::CreateSourceMedia(
    const MediaSpec& spec, const AudioFrameSpecPtr& frameSpec, const std::wstring& captureRecFilePath,
    const std::wstring& transformRecFilePath) {
    NIVRA_LOG_INFO("MediaFactory::CreateSourceMedia. MediaSpec: {}", spec);
    switch (spec.type) {
        case MediaType::NivraAudioDevice:
            return {MediaSPErr::NoError, std::make_shared<Win::NivraSourceDevice>(
                                             std::make_unique<Win::NivraCaptureDevice>(), frameSpec)};
        case MediaType::SystemAudioDevice:
        case MediaType::DeviceLoopbackCapture: {
            // Both types share one class; only this flag tells it to capture what an endpoint
            // plays.
            const bool loopback = spec.type == MediaType::DeviceLoopbackCapture;
            auto [status, source] = AudioSourceDevice::Create(spec.id, spec.name, loopback, frameSpec,
                                                              captureRecFilePath, transformRecFilePath,
                                                              mediaFileFactory);
            // Returning nullptr explicitly keeps the pointer empty on failure, whatever Create put
            // beside its status.
            if (status != MediaSPErr::NoError) {
                return {status, nullptr};
            }
            return {status, std::move(source)};
        }
        case MediaType::ProcessLoopbackCapture: {
            int processId = 0;
            try {
                processId = ParseProcessId(spec.id);
            } catch (const std::exception& error) {
                // Both exceptions of ParseProcessId derive from std::exception, so either lands
                // here and only the logged text tells them apart.
                NIVRA_LOG_ERROR("MediaFactory::CreateSourceMedia. Exception converting process Id. Id: {}, Error: {}",
                                spec.id, error.what());
                return {MediaSPErr::InvalidArgument, nullptr};
            }
            // For this type the name carries the mode, matched exactly and with case. Without this
            // check a misspelt mode would silently count as exclude, since the call below compares
            // with "includeProcess" alone.
            if (spec.name != "includeProcess" && spec.name != "excludeProcess") {
                NIVRA_LOG_ERROR("MediaFactory::CreateSourceMedia. Invalid MediaSpec.name. Name: {}", spec.name);
                return {MediaSPErr::InvalidArgument, nullptr};
            }
            auto [status, source] = LoopbackCapture::Create(static_cast<std::uint32_t>(processId),
                                                            spec.name == "includeProcess", frameSpec);
            if (status != MediaSPErr::NoError) {
                return {status, nullptr};
            }
            return {status, std::move(source)};
        }
        case MediaType::AudioGenerator:
            return {MediaSPErr::NoError, std::make_shared<AudioSineGenerator>(timerManager, frameSpec)};
    }
    // Reached by a type value that has no case above.
    return {MediaSPErr::NotImplemented, nullptr};
}

std::pair<MediaSPErr, std::shared_ptr<ISinkMedia>> MediaFactory::CreateSinkMedia(const MediaSpec& spec,
                                                                               const AudioFrameSpecPtr& frameSpec) {
    NIVRA_LOG_INFO("MediaFactory::CreateSinkMedia(), MediaSpec: {}", spec);
    switch (spec.type) {
        case MediaType::NivraAudioDevice:
            return {MediaSPErr::NoError,
                    std::make_shared<Win::NivraSinkDevice>(std::make_unique<Win::NivraRenderDevice>(), frameSpec)};
        case MediaType::SystemAudioDevice: {
            auto [status, sink] = Win::AudioSinkDevice::Create(spec.id, spec.name, frameSpec);
            if (status != MediaSPErr::NoError) {
                return {status, nullptr};
            }
            return {status, std::move(sink)};
        }
        // The loopback captures and the generator only produce audio, so asking for one as a sink
        // ends here.
        default:
            return {MediaSPErr::NotImplemented, nullptr};
    }
}

}  // namespace Nivra::MediaSP
