// The end-of-stream text stages whose cost grows with the stream: proper-noun
// grouping over n candidate names (every pair is compared and clustered) and
// repetition removal over a long run of one repeated word. The peak resident size
// of the process is reported with each run ("maxrss_mb"), since the grouping's
// distance matrix is its largest cost.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nivra-asr-processor/NamesGrouper.h"
#include "nivra-asr-processor/RepetitionsRemover.h"
#include "nivra-asr-processor/WordTs.h"

namespace {

using namespace NIVRA::ASR;

double maxResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// n distinct capitalised, uncertain words of the given number of letters (a few
// letters only, so that long names share many blocks): every one a candidate name.
void groupNames(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto letters = static_cast<int>(state.range(1));
    std::vector<WordTs> words;
    std::vector<PcTag> tags;
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < n; ++i) {
        std::string name;
        for (int letter = 0; letter < letters; ++letter) {
            seed = seed * 1103515245U + 12345U;
            name.push_back(static_cast<char>('a' + (seed >> 16) % (letters > 8 ? 3 : 26)));
        }
        words.push_back({name, static_cast<double>(i), static_cast<double>(i) + 0.5, 0.5, {}, false});
        tags.push_back({'O', 'U'});
    }
    const NamesGrouper grouper(0.3F, 0.8F, 0.65F, 4);
    for (auto _ : state) {
        std::vector<WordTs> copy = words;
        grouper.groupNames(copy, tags);
        benchmark::DoNotOptimize(copy);
    }
    state.counters["maxrss_mb"] = maxResidentMb();
}

// n words of one text, tagged without punctuation.
void removeRepeated(benchmark::State& state, const std::string& text) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<WordTs> words(n, WordTs{text, 0.0, 0.5, 0.9, {}, false});
        std::vector<PcTag> tags(n, PcTag{'O', 'L'});
        std::vector<bool> properNouns;
        std::vector<std::string> speakers;
        std::vector<std::string> labels;
        state.ResumeTiming();
        removeRepetitions(words, tags, properNouns, speakers, labels);
        benchmark::DoNotOptimize(words);
    }
    state.counters["maxrss_mb"] = maxResidentMb();
}

}  // namespace

BENCHMARK(groupNames)
    ->Args({500, 6})
    ->Args({1000, 6})
    ->Args({2000, 6})
    ->Args({8000, 6})
    ->Args({1000, 32})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(removeRepeated, pronoun, std::string("i"))->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(removeRepeated, article, std::string("a"))->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(removeRepeated, word, std::string("the"))->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
