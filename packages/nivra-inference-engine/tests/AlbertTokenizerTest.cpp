#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nivra-inference-engine/AlbertTokenizer.h"

using NIVRA::INFER::AlbertTokenizer;

namespace {

std::vector<unsigned char> fixtureModel() {
    std::ifstream in(std::string(NIVRA_ASP_FIXTURES_DIR) + "/asp-tokenizer.model", std::ios::binary);
    EXPECT_TRUE(in) << "missing the fixture tokenizer";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string loadFailure(const std::vector<unsigned char>& blob) {
    try {
        AlbertTokenizer tokenizer(blob);
    } catch (const NIVRA::COMMON::VmsException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(AlbertTokenizerTest, EncodesWordsToPieceIdsAndDecodesThemBack) {
    const AlbertTokenizer tokenizer(fixtureModel());
    // No framing ids: the callers add their own.
    const auto ids = tokenizer.encode("bead");
    ASSERT_FALSE(ids.empty());
    for (const int id : ids)
        EXPECT_GT(id, 3);
    EXPECT_EQ(tokenizer.decode(ids), "bead");
    const auto phrase = tokenizer.encode("face cafe hedge");
    EXPECT_EQ(tokenizer.decode(phrase), "face cafe hedge");
    // No case folding of its own: capitals are pieces the model does not know.
    EXPECT_NE(tokenizer.encode("Bead"), ids);
    EXPECT_EQ(tokenizer.decode({}), "");
}

TEST(AlbertTokenizerTest, RefusesAVocabularyThatDoesNotLoad) {
    const std::string prefix =
        "VMS exception was thrown in file nivra_infer_albert_tokenizer:29\nFunction: AlbertTokenizer\n"
        "Message: AlbertTokenizer::AlbertTokenizer: Unable to load albert vocabulary\nDetails: ";
    // A cut can fall between two fields and still parse; a tag of wire type 7 never does.
    auto damaged = fixtureModel();
    damaged[0] = 0xFF;
    for (const auto& blob : {std::vector<unsigned char>{}, std::vector<unsigned char>{'n', 'o', 'p', 'e'}, damaged}) {
        const std::string message = loadFailure(blob);
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_GT(message.size(), prefix.size()) << "the processor's status follows";
    }
}
