// Cost of clustering the speaker embeddings of a four-speaker call of 1, 2 or 3 hours
// at the end of the stream, as the speech processor runs it on one core: 4800 speech
// items an hour (a 1.5 s window every 0.75 s) of 192 values, every optional stage on.
// The time is that of the whole call; counters: the process's peak resident memory,
// the speakers and turns found, the true turns, and the share of items given a wrong
// speaker. Goal: under 2 s and under 100 MB an hour, growing about linearly with the
// call, and 4 speakers at every length.
//
// The embeddings are synthetic: Gaussian speaker centres plus Gaussian noise, in
// turns of 3 to 40 items among four speakers drawn from a fixed seed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>

#include "SyntheticSpeakers.h"
#include "nivra-asr-processor/DiarizationClusterer.h"

namespace {

constexpr std::uint64_t kItemsPerHour = 4800;
constexpr std::uint64_t kDimension = 192;
constexpr std::uint64_t kSpeakers = 4;

std::vector<std::pair<std::uint64_t, std::uint64_t>> callTurns(std::uint64_t hours) {
    const std::uint64_t total = kItemsPerHour * hours;
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::uint64_t> length(3, 40);
    std::uniform_int_distribution<std::uint64_t> other(1, kSpeakers - 1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> turns;
    std::uint64_t speaker = 0;
    for (std::uint64_t items = 0; items < total;) {
        const std::uint64_t count = std::min(length(random), total - items);
        turns.emplace_back(speaker, count);
        items += count;
        speaker = (speaker + other(random)) % kSpeakers;
    }
    return turns;
}

NIVRA::ASR::SpectralClustererCfg config(std::uint64_t maxSpectralSize, std::uint64_t reduceSize) {
    NIVRA::ASR::SpectralClustererCfg cfg = callClustererConfig(true);
    cfg.maxSpectralSize = maxSpectralSize;
    cfg.reduceSize = reduceSize;
    return cfg;
}

// Share of the items whose speaker is not the majority true speaker of the items
// given that speaker's name.
double itemError(const std::vector<NIVRA::ASR::SpeakerTurn>& turns, const SyntheticSpeakers& stream) {
    std::map<std::string, std::vector<std::uint64_t>> votes;
    std::vector<const std::string*> named(stream.times.size());
    for (std::size_t i = 0; i < stream.times.size(); ++i) {
        // The turn that holds the middle of the item's window.
        const double middle = 0.5 * (stream.times[i].first + stream.times[i].second);
        for (const NIVRA::ASR::SpeakerTurn& turn : turns)
            if (turn.start <= middle && middle < turn.end)
                named[i] = &turn.speaker;
        auto& count = votes[named[i] ? *named[i] : std::string()];
        count.resize(kSpeakers, 0);
        ++count[stream.labels[i]];
    }
    std::uint64_t wrong = 0;
    for (const auto& [name, count] : votes)
        wrong += std::accumulate(count.begin(), count.end(), std::uint64_t{0}) -
                 *std::max_element(count.begin(), count.end());
    return static_cast<double>(wrong) / static_cast<double>(stream.times.size());
}

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Arguments: hours, maxSpectralSize and reduceSize. Run one at a time
// (--benchmark_filter) for a peak memory of that case alone.
void BM_ClusterCall(benchmark::State& state) {
    const auto hours = static_cast<std::uint64_t>(state.range(0));
    const SyntheticSpeakers stream(callTurns(hours), kDimension, 0.7f);
    const NIVRA::ASR::DiarizationClusterer clusterer(
        config(static_cast<std::uint64_t>(state.range(1)), static_cast<std::uint64_t>(state.range(2))));
    std::vector<NIVRA::ASR::SpeakerTurn> turns;
    for (auto _ : state) {
        turns = clusterer.predict(stream.embeddings, stream.times, stream.properties);
        benchmark::DoNotOptimize(turns.data());
    }
    std::set<std::string> speakers;
    for (const NIVRA::ASR::SpeakerTurn& turn : turns)
        speakers.insert(turn.speaker);
    state.counters["speakers"] = static_cast<double>(speakers.size());
    state.counters["turns"] = static_cast<double>(turns.size());
    state.counters["true_turns"] = static_cast<double>(callTurns(hours).size());
    state.counters["item_error"] = itemError(turns, stream);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

}  // namespace

// The template's sizes (at most 500 items in one spectral piece, reductions to 100
// groups) and the first settings of this benchmark.
BENCHMARK(BM_ClusterCall)
    ->Args({1, 500, 100})
    ->Args({2, 500, 100})
    ->Args({3, 500, 100})
    ->Args({1, 1000, 500})
    ->Args({2, 1000, 500})
    ->Args({3, 1000, 500})
    ->Args({1, 1000, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
