// nivra-text: the final transcript of a stream's words, as the speech processor
// finishes a stream. Words come on standard input, one per line, tab-separated:
// start and end in seconds, confidence, the word, and optionally its speaker. With a
// speech container they are punctuated, capitalised and normalised by its models;
// then the text stages run (tags, clean-up, repetitions, letters, with --pii the
// masking, with --beautify fillers and beautification) and the transcript is printed:
// one line per speaker turn ("speaker: text") when the words have speakers, else the
// text with its paragraph breaks.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "UsageError.h"
#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrConfigReader.h"
#include "nivra-asr-processor/AsrStreamState.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/Beautification.h"
#include "nivra-asr-processor/EmptyAsrConfigReader.h"
#include "nivra-asr-processor/FillerWordsRemover.h"
#include "nivra-asr-processor/PunctuatorCapitalizer.h"
#include "nivra-asr-processor/SpeakerSegmentation.h"
#include "nivra-asr-processor/TextTagsApplier.h"
#include "tool-support/ToolMain.h"

namespace {

using namespace NIVRA::ASR;
using NIVRA::Clean::UsageError;

constexpr const char* kUsage = "usage: nivra-text [--model container] [--beautify] [--pii] < words.tsv";
// The words' times are given in seconds; the stream state counts in frames of this length.
constexpr double kFrameSeconds = 0.01;

// After parse, beautify or pii implies a model path that is not empty. The run relies on this when
// it asks the reader for filler and transition words.
struct Options {
    std::filesystem::path model;
    bool beautify = false;
    bool pii = false;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--model") {
            if (++i == argc)
                throw UsageError("--model needs a container");
            options.model = argv[i];
        } else if (arg == "--beautify") {
            options.beautify = true;
        } else if (arg == "--pii") {
            options.pii = true;
        } else {
            throw UsageError("unknown argument " + arg);
        }
    }
    // When both switches are given without a model, the message names --beautify only.
    if (options.model.empty() && (options.beautify || options.pii))
        throw UsageError(std::string(options.beautify ? "--beautify" : "--pii") + " needs --model");
    return options;
}

// The two lists run in parallel: speakers is either empty or as long as words, which readWords
// enforces line by line.
struct Input {
    std::vector<WordTs> words;
    std::vector<std::string> speakers;
};

// Parses a whole field as a number, with the line and field name for the error. The classic locale
// keeps the decimal point a dot whatever the global locale is.
double number(const std::string& field, std::size_t line, const char* what) {
    std::istringstream in(field);
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    // Reading must succeed and also reach the end of the field: "1.5" passes, while "1.5x", "1.5 "
    // and an empty field are refused.
    if (in.fail() || !in.eof())
        throw std::runtime_error("line " + std::to_string(line) + ": " + what + " is not a number: " + field);
    return value;
}

Input readWords(std::istream& in) {
    Input input;
    std::string text;
    // The counter also advances over blank lines, so the numbers in the errors match the lines of
    // the input.
    for (std::size_t line = 1; std::getline(in, text); ++line) {
        // Input with CRLF line ends would otherwise keep the carriage return in the last field,
        // the word or its speaker.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.empty())
            continue;
        const std::vector<std::string> fields = split(text, '\t');
        if (fields.size() != 4 && fields.size() != 5)
            throw std::runtime_error("line " + std::to_string(line) +
                                     ": expected start, end, confidence, word and an optional speaker");
        // The first word decides whether speakers are expected. If it had four fields, speakers is
        // still empty, so a later line with five compares true with false and is refused.
        if (!input.words.empty() && (fields.size() == 5) != !input.speakers.empty())
            throw std::runtime_error("line " + std::to_string(line) + ": every word or none has a speaker");
        // The words become the transcript's text: they must be UTF-8.
        utf8ToWide(fields[3]);
        // Braced initialisers are evaluated from left to right, so a line with several bad numbers
        // reports the start first, then the end, then the confidence.
        input.words.push_back({fields[3], number(fields[0], line, "start"), number(fields[1], line, "end"),
                               number(fields[2], line, "confidence"), {}, false});
        if (fields.size() == 5)
            input.speakers.push_back(fields[4]);
    }
    return input;
}

// The stream state the punctuation step reads: the words in frames.
AsrStreamState streamOf(const std::vector<WordTs>& words) {
    AsrStreamState state(0, 1, nullptr, nullptr, nullptr);
    // Adding 0.5 before the truncating cast rounds to the nearest frame: 1.237 s is 123.7 frames,
    // becomes 124.2 and is stored as 124.
    for (const WordTs& word : words)
        state.tokens.push_back({word.text, static_cast<std::int32_t>(word.start / kFrameSeconds + 0.5),
                                static_cast<std::int32_t>(word.end / kFrameSeconds + 0.5), word.confidence, {}, false});
    return state;
}

// Joins the words from first to last, both included. A word that ends in a line break closes its
// paragraph, so no space follows it: "Hi.\n" and "Next" give "Hi.\nNext". The bound on
// words.size() also covers a last index beyond the end.
std::string paragraphText(const std::vector<WordTs>& words, std::size_t first, std::size_t last) {
    std::string out;
    for (std::size_t i = first; i <= last && i < words.size(); ++i) {
        if (!out.empty() && out.back() != '\n')
            out.push_back(' ');
        out += words[i].text;
    }
    // Callers print their own line end, so breaks after the final word are dropped.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

int run(const Options& options) {
    Input input = readWords(std::cin);
    std::vector<WordTs>& words = input.words;
    std::vector<std::string>& speakers = input.speakers;

    AsrConfig config;
    config.modelPath = options.model.wstring();
    const bool punctuate = !options.model.empty();
    // Without a container there are no models to punctuate or normalise with; the remaining stages
    // still run on the words as they were read.
    config.enablePc = config.enableItn = punctuate;
    config.enableRepetitionRemoval = true;
    config.enablePiiFiltering = options.pii;
    config.enableBeautification = options.beautify;
    // The later stages take a reader in either case, so one exists even when no container is
    // given; params then keeps its value-initialised fields.
    std::unique_ptr<IAsrConfigReader> container = std::make_unique<EmptyAsrConfigReader>();
    AsrParams params{};
    if (punctuate) {
        if (!std::filesystem::is_regular_file(options.model))
            throw std::runtime_error("no speech container at " + options.model.string());
        container = std::make_unique<AsrConfigReader>(config);
        container->read();
        params = container->getFpConfig();
    }
    // Bound only after the container's reader may have replaced the empty one; a reference taken
    // earlier would dangle.
    const IAsrConfigReader& reader = *container;

    // The state has its own copy of the words, in frames, while the list in seconds goes on to the
    // later stages. Punctuation leaves its tags and spans in the state, and they are applied to
    // that list further down.
    AsrStreamState state = streamOf(words);
    if (punctuate && !words.empty()) {
        PunctuatorCapitalizer punctuator(reader, params, config.enableItn, config.enablePiiFiltering,
                                         config.enableRepetitionRemoval);
        punctuator.punctuateWordsForOneStream(state);
    }
    // Runs before the tags are applied and the turns are split, so both work with the smoothed
    // speakers.
    if (!speakers.empty())
        smoothSingleOccurrenceSpeakers(speakers, words);
    // The frame length must be the one streamOf divided by, or the spans' times would not fit the
    // words.
    std::vector<WfstSpanTs> spans = toWfstSpansTs(state.wfstSpans, words, 0, kFrameSeconds);
    TextTagsApplier applier(reader, params.general.itnSpanMaxLen, config.enablePc, config.enableItn,
                            config.enableRepetitionRemoval, config.enablePiiFiltering,
                            config.enableCustomNamesGrouping);
    applier.apply(state.wordItnTags, spans, words, state.pcTags, speakers);

    std::vector<SpeakerSegment> segments;
    if (options.beautify) {
        // Without speakers the text is treated as one piece, so only its very first and last words
        // are adjusted. The check for an empty list guards front and back.
        if (speakers.empty() && !words.empty()) {
            capitalizeFirstLetter(words.front().text);
            ensureSentenceEnd(words.back().text);
        }
        // Words, tags and speakers are passed together because they are matched by position: a
        // word that is removed must go from each list.
        removeFillerWordsAndRepetitions(*reader.getBeautificationFillerWords(), config.enableRepetitionRemoval, words,
                                        state.pcTags, speakers);
    }
    // The input is text only, so there are no voice embeddings to give to the segmentation.
    const NIVRA::Containers::Matrix noEmbeddings;
    splitIntoSpeakerSegments(speakers, words, noEmbeddings, {}, noEmbeddings, {}, segments, options.beautify);
    if (options.beautify) {
        // The transition words come from the reader separately from the other parameters and must
        // be in place before Beautification is constructed from them.
        params.beautification.transitionWords = *reader.getBeautificationTransitionWords();
        Beautification(params.beautification)
            .beautify(params.diarization.realignment.silenceThreshold, words, segments);
    }

    if (speakers.empty()) {
        // With no words, size() - 1 wraps to the largest index; paragraphText stops at once and an
        // empty line is printed.
        std::cout << paragraphText(words, 0, words.size() - 1) << '\n';
        return 0;
    }
    for (const SpeakerSegment& segment : segments)
        std::cout << segment.speaker << ": " << paragraphText(words, segment.startWordIndex, segment.endWordIndex)
                  << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Parsing happens inside the callback so that a UsageError is thrown within runTool, which
    // also gets the usage text.
    return NIVRA::Tools::runTool("nivra-text", [&] { return run(parse(argc, argv)); }, kUsage);
}
