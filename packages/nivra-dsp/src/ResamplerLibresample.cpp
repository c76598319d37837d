#include "ResamplerLibresample.h"

#include <algorithm>
#include <cmath>

#include "libresample.h"
#include "nivra-common/VmsException.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_dsp_resampler_libresample";
}  // namespace

namespace NIVRA::DSP {

ResamplerLibresample::ResamplerLibresample(std::uint64_t inputRate, std::uint64_t outputRate, int /*channels*/,
                                           ResamplerQuality quality)
    : m_inputRate(static_cast<double>(inputRate)), m_outputRate(static_cast<double>(outputRate)) {
    m_quality = getQualityAsInt(quality);
    m_factor = m_outputRate / m_inputRate;
    open();
}

ResamplerLibresample::~ResamplerLibresample() {
    if (m_handle != nullptr) {
        resample_close(m_handle);
    }
}

void ResamplerLibresample::open() {
    // libresample sizes its buffers from the factor; a factor that is not a positive
    // finite number (a zero rate) gets no handle, and then nothing is produced.
    if (std::isfinite(m_factor) && m_factor > 0.0) {
        m_handle = resample_open(m_quality, m_factor, m_factor);
    }
}

bool ResamplerLibresample::isResamplingNeeded() {
    return !(m_factor == 1.0);
}

bool ResamplerLibresample::reset() {
    if (m_handle != nullptr) {
        resample_close(m_handle);
        m_handle = nullptr;
    }
    open();
    m_firstCall = true;
    return true;
}

int ResamplerLibresample::getQualityAsInt(ResamplerQuality quality) {
    switch (static_cast<int>(quality)) {
        case 0:
        case 1:
            return 0;
        case 2:
        case 3:
        case 4:
            return 1;
        default:
            throw COMMON::VmsException("Invalid resampler quality", kSource, __LINE__, "getQualityAsInt");
    }
}

int ResamplerLibresample::runCallLoop(const float* input, int inputCount, float* output, int outputRoom) {
    if (m_handle == nullptr) {
        return 0;
    }
    int consumed = 0;
    int produced = 0;
    for (;;) {
        int used = 0;
        // libresample only reads its input buffer.
        const int result = resample_process(m_handle, m_factor, const_cast<float*>(input) + consumed,
                                            inputCount - consumed, 0, &used, output + produced, outputRoom - produced);
        consumed += used;
        if (result > 0) {
            produced += result;
            continue;
        }
        // A negative result ends the loop; so does a call that neither consumed nor
        // produced anything (the output room is full), which would otherwise repeat forever.
        if (result < 0 || consumed == inputCount || used == 0) {
            break;
        }
    }
    return produced;
}

void ResamplerLibresample::keepPending(int emitted) {
    if (emitted > 0 && m_pendingCount > 0) {
        std::copy(m_delayBuffer.begin() + emitted, m_delayBuffer.begin() + emitted + m_pendingCount,
                  m_delayBuffer.begin());
    }
}

int ResamplerLibresample::process(const float* input, int inputCount, float* output, int outputCapacity) {
    return runCallLoop(input, inputCount, output, outputCapacity);
}

std::int64_t ResamplerLibresample::process(const std::vector<float>& input, std::vector<float>& output) {
    if (m_factor == 1.0) {
        if (&input != &output) {
            output = input;
        }
        return static_cast<std::int64_t>(output.size());
    }

    if (m_handle == nullptr) {
        // A zero rate leaves no conversion and no nominal size.
        output.clear();
        return 0;
    }

    const int inputCount = static_cast<int>(input.size());
    const int outputSize = static_cast<int>(static_cast<double>(input.size()) * m_factor);
    m_delayBuffer.resize(static_cast<std::size_t>(m_reserve + outputSize));
    const int produced = runCallLoop(input.data(), inputCount, m_delayBuffer.data() + m_pendingCount,
                                     static_cast<int>(m_delayBuffer.size()) - m_pendingCount);
    // Resized only after the input has been read, so that input and output may be one vector.
    output.resize(static_cast<std::size_t>(outputSize));
    float* out = output.data();
    const float* delay = m_delayBuffer.data();

    if (m_firstCall) {
        if (produced < 1) {
            // Nothing to align yet: the output stays silent and the next call that
            // produces something starts the stream.
            std::fill(out, out + outputSize, 0.0f);
            return produced;
        }
        m_firstCall = false;
        // Right-align all but the last produced sample behind zeros and hold that one
        // back (more, should libresample ever produce more than a block and one).
        const int emitted = std::min(produced - 1, outputSize);
        const int zeros = outputSize - emitted;
        std::fill(out, out + zeros, 0.0f);
        std::copy(delay, delay + emitted, out + zeros);
        m_pendingCount = produced - emitted;
        keepPending(emitted);
        return produced;
    }

    // Held samples first, new ones behind them; when fewer are available than the block
    // needs, the block ends in zeros rather than in stale samples.
    const int available = m_pendingCount + produced;
    const int emitted = std::min(available, outputSize);
    std::copy(delay, delay + emitted, out);
    std::fill(out + emitted, out + outputSize, 0.0f);
    m_pendingCount = available - emitted;
    keepPending(emitted);
    return produced;
}

}  // namespace NIVRA::DSP
