#include <gtest/gtest.h>

#include "nivra-asr-processor/SpeakerLabelling.h"

using namespace NIVRA::ASR;

TEST(SpeakerLabellingTest, RelabelsInOrderOfFirstAppearance) {
    std::vector<std::uint64_t> labels{5, 5, 2, 9, 2, 0, 18446744073709551615ull};
    relabelInOrderOfAppearance(labels);
    EXPECT_EQ(labels, (std::vector<std::uint64_t>{0, 0, 1, 2, 1, 3, 4}));
    std::vector<std::uint64_t> none;
    relabelInOrderOfAppearance(none);
    EXPECT_TRUE(none.empty());
}
