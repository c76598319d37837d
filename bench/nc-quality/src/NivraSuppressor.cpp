/*
 * Adapts the offline cleaner to the frame-by-frame Suppressor interface, cleaning each frame in
 * place; every make call builds a separate cleaner, so signals share no stream state.
 */
#include "NivraSuppressor.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "OfflineCleaner.h"

namespace NIVRA::Bench {

namespace {

// Full strength: the benchmark measures the model, not a blend with the input.
constexpr float kLevel = 100.0f;

class NivraSuppressor : public Suppressor {
public:
    NivraSuppressor(const std::filesystem::path& model, int sampleRate)
        : m_cleaner(model, sampleRate, kLevel), m_frame(frameSizeOf(sampleRate)) {
        // process hands m_frame over whole and copies the whole result back into the caller's
        // frame, so a cleaner with another frame size is refused before audio runs.
        if (m_cleaner.frameSize() != m_frame.size()) {
            throw std::runtime_error("the noise canceller's stream frame is not 10 ms");
        }
    }

    void process(std::span<float> frame) override {
        std::copy(frame.begin(), frame.end(), m_frame.begin());
        const auto& result = m_cleaner.process(m_frame);
        std::copy(result.frame.begin(), result.frame.end(), frame.begin());
    }

private:
    Clean::OfflineCleaner m_cleaner;
    std::vector<float> m_frame;
};

}  // namespace

std::unique_ptr<Suppressor> NivraSuppressorFactory::make(int sampleRate) const {
    return std::make_unique<NivraSuppressor>(m_model, sampleRate);
}

}  // namespace NIVRA::Bench
