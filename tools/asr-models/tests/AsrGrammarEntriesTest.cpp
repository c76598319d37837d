// The fixture container carries the inverse normaliser's grammars as its "wfstTagger"
// and "wfstVerbalizer" entries: found by name like every entry, read from the
// container's memory and run by the FST runtime.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "vorlat/FstOperations.h"

namespace {

vorlat::FstPtr grammarEntry(const NIVRA::QefReader::QefBlobLoader& loader, const std::string& name) {
    const NIVRA::QefReader::QefConfigReader config(loader.getConfig());
    const auto bytes = loader.getFileContent(config.getFpFileConfigByName(name).at("fileUid").get<std::string>());
    return vorlat::loadFstFromFarBlob(bytes->data(), bytes->size());
}

std::string best(const std::string& text, const vorlat::Fst& grammar) {
    const auto lattice = vorlat::composeString(text, grammar, 0);
    return vorlat::fstToString(*vorlat::shortestPath(*lattice));
}

}  // namespace

TEST(AsrGrammarEntries, TheContainersGrammarsTagAndVerbalize) {
    const NIVRA::QefReader::QefBlobLoader loader(std::wstring(L"" NIVRA_ASR_FIXTURE_CONTAINER), true);
    const auto tagger = grammarEntry(loader, "wfstTagger");
    const auto verbalizer = grammarEntry(loader, "wfstVerbalizer");
    EXPECT_EQ(best("twenty one", *tagger), "tokens { cardinal { integer: \"21\" } }");
    EXPECT_EQ(best(" tokens {  money { integer_part: \"5\" currency: \"$\" fractional_part: \"20\" } } ", *verbalizer),
              "$5.20");
}
