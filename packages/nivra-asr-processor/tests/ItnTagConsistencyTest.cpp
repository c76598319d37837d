// The tagger's training spans, spoken words with their tags, come back through the
// text tags applier as the written forms the tagger was trained to produce.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "TextTestSupport.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/TextTagsApplier.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::TextTest;

namespace {

// One training span. The words, tags and pcTags are parallel, with one entry per spoken word, and
// kind is repeated in each tag as its label.
struct Item {
    std::string kind;
    std::string written;
    std::vector<std::string> words;
    std::vector<WordItnTag> tags;
    std::vector<PcTag> pcTags;
};

// Reads blocks separated by blank lines: a head line with kind and written form, then one line per
// word with the word, its tag and its capitalisation, all split at tabs. A file that cannot be
// opened yields an empty list, which the test refuses.
std::vector<Item> readItems(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<Item> items;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        // The at() calls make a line with too few fields throw instead of reading past the end.
        const std::vector<std::string> head = split(line, '\t');
        Item item{head.at(0), head.at(1), {}, {}, {}};
        // This loop also consumes the blank line that ends the block. The end of the file ends a
        // block too, so the last one needs no blank line after it.
        while (std::getline(in, line) && !line.empty()) {
            const std::vector<std::string> f = split(line, '\t');
            item.words.push_back(f.at(0));
            const std::string& tag = f.at(1);
            // The five characters of "KEEP|" are cut off and the rest becomes the tag's text, so
            // "KEEP|x" stores "x". Any tag that is neither this nor DELETE keeps the word with an
            // empty text.
            if (tag == "DELETE")
                item.tags.push_back({"", TagType::DELETE, item.kind});
            else if (startsWith(tag, "KEEP|"))
                item.tags.push_back({tag.substr(5), TagType::KEEP, item.kind});
            else
                item.tags.push_back({"", TagType::KEEP, item.kind});
            // Only the first character of the third field is used, and the punctuation is always
            // 'O', so no marks are added to the expected text.
            item.pcTags.push_back({'O', f.at(2).at(0)});
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The span after a plain word, so that it does not start a sentence.
std::string written(const Item& item) {
    // The extra word gets an entry in the tags and pcTags as well, so that all three lists keep
    // one length, and it is taken off the result before joining.
    std::vector<WordTs> w = words({"we"});
    const std::vector<WordTs> spoken = words(item.words);
    w.insert(w.end(), spoken.begin(), spoken.end());
    std::vector<WordItnTag> tags{{"", TagType::KEEP, "PLAIN"}};
    tags.insert(tags.end(), item.tags.begin(), item.tags.end());
    std::vector<PcTag> pcTags{{'O', 'L'}};
    pcTags.insert(pcTags.end(), item.pcTags.begin(), item.pcTags.end());
    std::vector<WfstSpanTs> spans;
    std::vector<std::string> speakers;
    TextTagsApplier(defaultContainer(), 16, true, true, false, false, false).apply(tags, spans, w, pcTags, speakers);
    std::vector<std::string> out = texts(w);
    out.erase(out.begin());
    return join(out, " ");
}

}  // namespace

TEST(ItnTagConsistency, GeneratedSpansComeBackAsTheirWrittenForms) {
    const std::vector<Item> items = readItems(NIVRA_ITN_ITEMS);
    ASSERT_FALSE(items.empty());
    std::map<std::string, std::size_t> wrong;
    for (const Item& item : items) {
        // A mismatch is recorded without stopping the loop, so one run reports every span that
        // differs.
        const std::string got = written(item);
        if (got != item.written) {
            ++wrong[item.kind];
            ADD_FAILURE() << item.kind << ": " << join(item.words, " ") << " -> " << got << ", expected "
                          << item.written;
        }
    }
}
