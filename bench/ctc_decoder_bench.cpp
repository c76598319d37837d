// Cost of the CTC beam search per second of audio, as the speech processor runs
// it: beam 32, 56 labels (55 characters and the blank) at 50 frames a second,
// and a 6-gram character language model. The counter x_real_time is seconds of
// audio decoded per second of one core: at least 100 keeps a stream far ahead.
// BM_TenMinuteStream decodes one 10-minute stream without a reset and reports,
// per minute, the cost of a frame (us_per_frame_mNN), the nodes of the prefix
// trie at the minute's end (trie_nodes_mNN) and the most nodes a block's last
// frame visited (visited_nodes_mNN): the cost must stay flat while the trie holds
// the stream's history.
//
// The language model is made from a seeded synthetic text (maximum-likelihood
// n-grams up to order 6 with a fixed back-off) and built with nivra-lm-build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "ctc-decoder/CtcDecoderState.h"
#include "ctc-decoder/Scorer.h"

namespace {

constexpr std::size_t kCharacters = 55;
constexpr std::size_t kLabels = kCharacters + 1;
constexpr int kOrder = 6;
constexpr int kFramesPerSecond = 50;
constexpr int kSeconds = 20;

// Label i spells the code point 100 + i, as the speech processor's alphabet does.
std::string spell(std::size_t label) {
    const auto cp = static_cast<unsigned>(100 + label);
    std::string out;
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    return out;
}

std::vector<std::size_t> syntheticText(std::mt19937& engine, std::size_t length) {
    // Zipf-like character frequencies, and a little structure: each character
    // prefers a few successors.
    std::vector<double> weights(kCharacters);
    for (std::size_t i = 0; i < kCharacters; ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<std::size_t> first(weights.begin(), weights.end());
    std::uniform_int_distribution<std::size_t> successor(0, 3);
    std::vector<std::size_t> text{first(engine)};
    while (text.size() < length) {
        const std::size_t previous = text.back();
        text.push_back(successor(engine) == 0 ? first(engine) : (previous * 7 + successor(engine)) % kCharacters);
    }
    return text;
}

std::string arpaFrom(const std::vector<std::size_t>& text) {
    std::vector<std::map<std::vector<std::size_t>, int>> counts(kOrder + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (int n = 1; n <= kOrder && i + static_cast<std::size_t>(n) <= text.size(); ++n) {
            ++counts[static_cast<std::size_t>(n)][std::vector<std::size_t>(text.begin() + static_cast<std::ptrdiff_t>(i),
                                                                       text.begin() + static_cast<std::ptrdiff_t>(i) + n)];
        }
    }
    std::string arpa = "\\data\\\n";
    arpa += "ngram 1=" + std::to_string(counts[1].size() + 3) + "\n";
    for (int n = 2; n <= kOrder; ++n) arpa += "ngram " + std::to_string(n) + "=" + std::to_string(counts[n].size()) + "\n";
    const double total = static_cast<double>(text.size());
    arpa += "\n\\1-grams:\n-3.0\t<unk>\t0\n-99\t<s>\t-0.5\n-2.0\t</s>\t0\n";
    for (const auto& [gram, count] : counts[1]) {
        arpa += std::to_string(std::log10(count / total)) + "\t" + spell(gram[0]) + "\t-0.4\n";
    }
    for (int n = 2; n <= kOrder; ++n) {
        arpa += "\n\\" + std::to_string(n) + "-grams:\n";
        for (const auto& [gram, count] : counts[static_cast<std::size_t>(n)]) {
            const std::vector<std::size_t> context(gram.begin(), gram.end() - 1);
            const double p = static_cast<double>(count) / counts[static_cast<std::size_t>(n - 1)].at(context);
            std::string words;
            for (const std::size_t label : gram) words += (words.empty() ? "" : " ") + spell(label);
            arpa += std::to_string(std::log10(p)) + "\t" + words + (n < kOrder ? "\t-0.4\n" : "\n");
        }
    }
    return arpa + "\n\\end\\\n";
}

std::string buildModel(const std::string& arpa) {
    const auto dir = std::filesystem::temp_directory_path() / ("ctc-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "model.arpa") << arpa;
    const std::string command = std::string(NIVRA_LM_BUILD_PATH) + " " + (dir / "model.arpa").string() + " " +
                                (dir / "model.bin").string();
    if (std::system(command.c_str()) != 0) std::abort();
    std::ifstream in(dir / "model.bin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return bytes;
}

// Frames peaked on the spoken characters with blanks between, as an acoustic
// network gives them: each character over two frames, then two blanks, with the
// rest of the probability (about 3 %) spread over the other labels.
std::vector<std::vector<double>> frames(std::mt19937& engine, const std::vector<std::size_t>& spoken,
                                        int seconds = kSeconds) {
    std::vector<std::vector<double>> out;
    std::uniform_real_distribution<double> noise(0.0, 1.0);
    std::size_t next = 0;
    while (out.size() < static_cast<std::size_t>(kFramesPerSecond * seconds)) {
        const std::size_t character = spoken[next++ % spoken.size()];
        for (int f = 0; f < 4; ++f) {
            std::vector<double> frame(kLabels);
            double sum = 0.0;
            for (double& v : frame) sum += v = 0.001 * noise(engine);
            const std::size_t peak = f < 2 ? character : kCharacters;
            frame[peak] += 1.0;
            sum += 1.0;
            for (double& v : frame) v /= sum;
            out.push_back(std::move(frame));
        }
    }
    return out;
}

std::vector<std::string> alphabet() {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < kCharacters; ++i) labels.push_back(spell(i));
    labels.push_back("");
    return labels;
}

// The model of the synthetic text, built once per run.
std::shared_ptr<const NIVRA::CTC::Scorer> characterScorer(std::mt19937& engine) {
    const auto text = syntheticText(engine, 200000);
    static const std::string model = buildModel(arpaFrom(text));
    return std::make_shared<const NIVRA::CTC::Scorer>(0.5, 1.0, model.data(), model.size(), alphabet());
}

std::size_t trieNodes(const NIVRA::CTC::PrefixNode& root) {
    std::size_t count = 0;
    std::vector<const NIVRA::CTC::PrefixNode*> pending{&root};
    while (!pending.empty()) {
        const NIVRA::CTC::PrefixNode* node = pending.back();
        pending.pop_back();
        ++count;
        for (const auto& child : node->children) pending.push_back(child.second.get());
    }
    return count;
}

void BM_DecodeCharacterModel(benchmark::State& run) {
    std::mt19937 engine(20240901);
    const auto scorer = characterScorer(engine);
    const std::vector<std::string> alphabet = ::alphabet();
    const auto probs = frames(engine, syntheticText(engine, 1000));
    // Blocks of two seconds, as the processor hands them over.
    std::vector<std::vector<std::vector<double>>> blocks;
    for (std::size_t start = 0; start < probs.size(); start += 100) {
        blocks.emplace_back(probs.begin() + static_cast<std::ptrdiff_t>(start),
                            probs.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(start + 100, probs.size())));
    }
    for (auto _ : run) {
        NIVRA::CTC::CtcDecoderState state(alphabet, alphabet, 32, static_cast<double>(run.range(0)) / 100.0, 40,
                                          kCharacters, 0, scorer, nullptr);
        for (const auto& block : blocks) state.advance(block);
        benchmark::DoNotOptimize(state.topBeams());
    }
    run.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(run.iterations()),
                           benchmark::Counter::kIsRate);
}
// cutoffProb in hundredths: 100 is no cumulative cut, 99 the usual setting.
BENCHMARK(BM_DecodeCharacterModel)->Arg(100)->Arg(99)->Unit(benchmark::kMillisecond);

void BM_TenMinuteStream(benchmark::State& run) {
    constexpr int kMinutes = 10;
    constexpr std::size_t kBlock = 100;  // two seconds, as the processor hands them over
    std::mt19937 engine(20240901);
    const auto scorer = characterScorer(engine);
    const std::vector<std::string> alphabet = ::alphabet();
    const auto probs = frames(engine, syntheticText(engine, 40000), 60 * kMinutes);
    const std::size_t framesPerMinute = 60 * kFramesPerSecond;
    std::vector<double> seconds(kMinutes, 0.0);
    std::vector<std::size_t> nodes(kMinutes, 0);
    std::vector<std::size_t> visited(kMinutes, 0);
    for (auto _ : run) {
        NIVRA::CTC::CtcDecoderState state(alphabet, alphabet, 32, 0.99, 40, kCharacters, 0, scorer, nullptr);
        for (std::size_t start = 0; start < probs.size(); start += kBlock) {
            const std::vector<std::vector<double>> block(probs.begin() + static_cast<std::ptrdiff_t>(start),
                                                         probs.begin() + static_cast<std::ptrdiff_t>(start + kBlock));
            const auto begin = std::chrono::steady_clock::now();
            state.advance(block);
            const std::size_t minute = start / framesPerMinute;
            seconds[minute] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            visited[minute] = std::max(visited[minute], state.lastStepNodeCount());
            if ((start + kBlock) % framesPerMinute == 0) nodes[minute] = trieNodes(state.root());
        }
        benchmark::DoNotOptimize(state.topBeams());
    }
    for (int m = 0; m < kMinutes; ++m) {
        const std::string suffix = (m + 1 < 10 ? "_m0" : "_m") + std::to_string(m + 1);
        run.counters["us_per_frame" + suffix] =
            seconds[static_cast<std::size_t>(m)] * 1e6 / static_cast<double>(framesPerMinute * run.iterations());
        run.counters["trie_nodes" + suffix] = static_cast<double>(nodes[static_cast<std::size_t>(m)]);
        run.counters["visited_nodes" + suffix] = static_cast<double>(visited[static_cast<std::size_t>(m)]);
    }
}
BENCHMARK(BM_TenMinuteStream)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
