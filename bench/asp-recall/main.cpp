// asp-recall: top-k recall of the custom-vocabulary speller on held-out pairs of
// spellings that sound alike, through the C++ speller as the recogniser runs it.
//
//   asp-recall --speller DIR --pairs heldout.tsv [--limit N]
//
// Each line of the pairs file is "kind<TAB>word<TAB>other spelling". A pair counts at
// k when the other spelling is among the speller's first k spellings of the word.
// With --limit, every n-th pair is taken so that about N remain (default 1000).
// Prints one row per kind and one for all: pairs, recall at 1, 3 and the beam width,
// and milliseconds per word.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SpellerFolder.h"

namespace {

struct Tally {
    std::size_t pairs = 0;
    std::vector<std::size_t> hits;
    double seconds = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string speller, pairsFile;
    std::size_t limit = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--speller") {
            speller = argv[i + 1];
        } else if (arg == "--pairs") {
            pairsFile = argv[i + 1];
        } else if (arg == "--limit") {
            limit = std::stoul(argv[i + 1]);
        }
    }
    if (speller.empty() || pairsFile.empty()) {
        std::cerr << "usage: asp-recall --speller DIR --pairs heldout.tsv [--limit N]\n";
        return 2;
    }
    try {
        const auto folder = NivraCv::readSpellerFolder(speller);
        auto cfg = folder.cfg;
        const auto decoder = folder.makeDecoder();
        const auto lines = NivraCv::readLines(pairsFile);
        const std::size_t stride = limit == 0 || lines.size() <= limit ? 1 : lines.size() / limit;
        const std::vector<std::size_t> ks{1, 3, static_cast<std::size_t>(cfg.aspDecoderBeamWidth)};
        std::map<std::string, Tally> tallies;
        for (std::size_t i = 0; i < lines.size(); i += stride) {
            std::istringstream fields(lines[i]);
            std::string kind, word, target;
            if (!std::getline(fields, kind, '\t') || !std::getline(fields, word, '\t') || !std::getline(fields, target))
                continue;
            const auto start = std::chrono::steady_clock::now();
            const auto spellings = decoder->decode({word}, 3).front();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (auto* tally : {&tallies[kind], &tallies["all"]}) {
                tally->hits.resize(ks.size());
                ++tally->pairs;
                tally->seconds += seconds;
                for (std::size_t k = 0; k < ks.size(); ++k) {
                    for (std::size_t r = 0; r < spellings.size() && r < ks[k]; ++r) {
                        if (spellings[r].text == target) {
                            ++tally->hits[k];
                            break;
                        }
                    }
                }
            }
        }
        std::printf("kind,pairs,recall@1,recall@3,recall@%zu,ms per word\n", ks.back());
        for (const auto& [kind, tally] : tallies) {
            std::printf("%s,%zu", kind.c_str(), tally.pairs);
            for (const std::size_t hits : tally.hits)
                std::printf(",%.3f", double(hits) / double(tally.pairs));
            std::printf(",%.1f\n", 1000.0 * tally.seconds / double(tally.pairs));
        }
    } catch (const std::exception& e) {
        std::cerr << "asp-recall: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
