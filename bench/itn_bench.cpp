// The inverse normaliser's cost per span over the built English grammars: a
// ten-word span of the grammar path, a ten-word phone span, and a short one.
// Goal: under 1 ms for a ten-word span on one core.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "nivra-asr-processor/WfstInverseNormalizer.h"

namespace {

using NIVRA::ASR::WfstInverseNormalizer;

WfstInverseNormalizer::Blob readGrammar(const std::string& name) {
    std::ifstream file(std::string(NIVRA_ITN_GRAMMARS_DIR) + "/" + name, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                             std::istreambuf_iterator<char>());
}

const WfstInverseNormalizer& normalizer() {
    static const WfstInverseNormalizer instance(readGrammar("tagger.far"), readGrammar("verbalizer.far"), false, false);
    return instance;
}

void normalize(benchmark::State& state, const std::string& span, const std::string& semioticClass) {
    const WfstInverseNormalizer& itn = normalizer();
    for (auto _ : state)
        benchmark::DoNotOptimize(itn.inverseNormalize(span, semioticClass));
    state.SetLabel(itn.inverseNormalize(span, semioticClass));
}

// One grammar step of a span alone: the best path of the text through the
// tagger, or through the verbaliser over token text in the tagger's field order.
void grammarStep(benchmark::State& state, const std::string& archive, const std::string& text) {
    const auto blob = readGrammar(archive);
    const vorlat::FstPtr grammar = vorlat::loadFstFromFarBlob(blob->data(), blob->size());
    for (auto _ : state) {
        const vorlat::FstPtr lattice = vorlat::composeString(text, *grammar, 0);
        state.counters["states"] = vorlat::countStates(*lattice);
        benchmark::DoNotOptimize(vorlat::fstToString(*vorlat::shortestPath(*lattice)));
    }
}

}  // namespace

BENCHMARK_CAPTURE(grammarStep, tagger_ten_words, std::string("tagger.far"),
                  std::string("it costs five dollars and twenty cents at three thirty p m"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(grammarStep, verbalizer_ten_words, std::string("verbalizer.far"),
                  std::string(" tokens { name: \"it\" }  tokens { name: \"costs\" }  tokens {  money { integer_part: "
                              "\"5\" currency: \"$\" fractional_part: \"20\" } }  tokens { name: \"at\" }  tokens {  "
                              "time { hours: \"3\" minutes: \"30\" suffix: \"p.m.\" } } "))
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(normalize, ten_words_money_and_time,
                  std::string("it costs five dollars and twenty cents at three thirty p m"), std::string("MONEY"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(normalize, ten_words_cardinals,
                  std::string("two thousand twenty four and one hundred and five people"), std::string("CARDINAL"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(normalize, ten_words_phone, std::string("call two one two five five five oh one nine nine"),
                  std::string("PHONE"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(normalize, two_words, std::string("twenty one"), std::string("CARDINAL"))
    ->Unit(benchmark::kMicrosecond);
