#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "nivra-nc-processor/MainCleaner.h"
#include "nivra-nc-processor/NcFeatureExtractor.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
using NC::Manipulators::MainCleaner;
using NC::Manipulators::NcFeatureExtractor;

// The cleaner's network must see exactly what a separate extractor computes over the
// same windows: the training features come from the extractor, the masks at run time
// from the cleaner. The cases cover band compression, a feature history of several
// windows, level rescaling and the freeze path, whose windows do not reach the network.
TEST(NcFeatureExtractorTest, GivesTheNetworkInputOfTheMainCleaner) {
    struct Case {
        std::string name;
        int compressRate;
        int frameCount;
        bool rescale;
        bool freeze;
    };
    const std::vector<Case> cases = {
        {"one band per bin", 0, 1, false, false},
        {"compressed, three windows of history", 2, 3, false, false},
        {"rescaled", 1, 2, true, false},
        {"freezing quiet windows", 1, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NC::NcFpConfig config = NcTest::baseConfig();
        config.compressRate = c.compressRate;
        config.frameCount = c.frameCount;
        config.rescaleRange.rescale = c.rescale;
        if (c.freeze) {
            config.pnc.freezeLowEnThr = 1e-4f;
            config.pnc.freezeHighEnThr = 2e-4f;
        }
        const std::size_t bands = NcTest::maskBands(config.rescaleRange, config.compressRate);
        config.normalizationParams.weight_MU.assign(bands, 3.0f);
        config.normalizationParams.weight_SD.assign(bands, 2.0f);

        NcTest::FakeNetworks networks;
        std::shared_ptr<NcTest::FakeNetwork> mask = networks.add("nc", bands, 0.5f);
        std::vector<std::vector<float>> seen;
        mask->respond = [&seen](const std::vector<float>& input, std::vector<float>& output) {
            seen.push_back(input);
            std::fill(output.begin(), output.end(), 0.5f);
        };
        const NC::NcStreamFormats formats = NcTest::formatsFor(10, 16000, config);
        MainCleaner cleaner(formats, config, NcTest::networkConfig("nc"), nullptr, nullptr, networks.loader());

        // Loud and silent stretches, so that the freeze case has windows of both kinds.
        const std::size_t step = static_cast<std::size_t>(config.step);
        std::vector<float> stream(step, 0.0f);  // the cleaner's input starts with a hop of zeros
        std::mt19937 engine(7);
        std::uniform_real_distribution<float> uniform(-3000.0f, 3000.0f);
        for (int f = 0; f < 60; ++f) {
            std::vector<float> frame(formats.workingSamplesPerStreamFrame);
            for (float& x : frame) {
                x = (f / 10) % 2 == 0 ? uniform(engine) : 0.0f;
            }
            stream.insert(stream.end(), frame.begin(), frame.end());
            cleaner.cleanNoise(frame);
        }

        NcFeatureExtractor extractor(config, 2 * step);
        std::vector<std::vector<float>> expected;
        std::size_t frozen = 0;
        std::vector<float> features;
        for (std::size_t at = 0; at + 2 * step <= stream.size(); at += step) {
            extractor.compute(stream.data() + at, features);
            if (extractor.frozen()) {
                ++frozen;
            } else {
                expected.push_back(features);
            }
        }
        EXPECT_EQ(extractor.bandCount(), bands);
        EXPECT_EQ(frozen > 0, c.freeze);
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t w = 0; w < seen.size(); ++w) {
            ASSERT_EQ(seen[w], expected[w]) << "window " << w;
        }
    }
}

}  // namespace
