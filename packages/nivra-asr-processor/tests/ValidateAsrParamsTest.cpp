// The range check of the speech configuration: the template passes, and each value
// that would size a buffer, divide or bound a loop is refused with its key and value,
// for the groups of the features that are on.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "SpeechConfigTemplate.h"
#include "nivra-asr-processor/ReadFrameProcessorConfig.h"
#include "nivra-asr-processor/ValidateAsrParams.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::ASR::AsrConfig;
using NIVRA::ASR::AsrParams;
using NIVRA::ASR::Testing::speechConfigTemplate;
using nlohmann::json;

// The refusal text for the document, or "" when it passes.
std::string refusal(const json& document, const AsrConfig& config = {}) {
    AsrParams params{};
    // Reading stays outside the try block, so a document that cannot be read fails the test
    // instead of looking like a refusal.
    NIVRA::ASR::readFrameProcessorConfig(document, params);
    try {
        NIVRA::ASR::validateAsrParams(params, config);
    } catch (const NIVRA::COMMON::VmsInvalidConfigurationException& e) {
        return e.what();
    }
    // The empty text means only that no exception was thrown, so a test for acceptance compares
    // with "".
    return "";
}

TEST(ValidateAsrParams, AcceptsTheTemplateWithEveryFeatureOn) {
    AsrConfig config;
    // The optional groups are checked only when their feature is on, so these switches are what
    // bring the diarization, auxiliary and custom vocabulary values of the template under test.
    config.diarizeInbound = config.enableAuxiliaryEmbeddings = true;
    config.customVocabulary = {"nivra"};
    EXPECT_EQ(refusal(speechConfigTemplate(), config), "");
}

TEST(ValidateAsrParams, RefusesValuesThatWouldSizeDivideOrLoop) {
    AsrConfig diarized;
    diarized.diarizeOutbound = true;
    AsrConfig customVocabulary;
    customVocabulary.customVocabulary = {"nivra"};
    // Each row changes one value of the template and gives the full refusal. Some rows fail
    // through a combination: past = 59.5 is within its own range, but with chunkLen and future the
    // sum is 61, above 60. Likewise nFft = 256 is allowed by itself, but the template's window is
    // longer than 256 samples, so the message names windowSize.
    const struct {
        // The path is written with slashes for the JSON pointer, while the messages join group and
        // key with a dot.
        const char* key;
        // The value is checked after conversion to the parameter's type, so the message may show
        // another number. A beam size of -1 wraps to 18446744073709551615, which is 2^64 - 1, and
        // is caught by the upper limit. An nMels of 4294967296, which is 2^32, loses its high bits
        // and is refused as 0.
        json value;
        // Single-precision values are printed with nine significant digits, so 1e-5 appears as
        // 9.99999975e-06 and 0.025 as 0.0250000004. tokenDurationInSec keeps double precision,
        // which is why 1e308 and -0.04 appear unchanged.
        std::string error;
        // {} turns no optional feature on. Rows for the diarization and custom vocabulary groups
        // need the matching configuration, or the bad value would be skipped and the refusal would
        // be empty.
        AsrConfig config;
    } cases[] = {
        {"lmCfg/offlineBeamSize", -1,
         "Invalid speech configuration: lmCfg.offlineBeamSize is 18446744073709551615, allowed 1 to 1024.", {}},
        {"lmCfg/offlineBeamSize", 0, "Invalid speech configuration: lmCfg.offlineBeamSize is 0, allowed 1 to 1024.", {}},
        {"cvCfg/beamSize", -1,
         "Invalid speech configuration: cvCfg.beamSize is 18446744073709551615, allowed 1 to 1024.",
         customVocabulary},
        {"lmCfg/cutoffTopN", 0, "Invalid speech configuration: lmCfg.cutoffTopN is 0, allowed at least 1.", {}},
        {"lmCfg/cutoffProb", 0, "Invalid speech configuration: lmCfg.cutoffProb is 0, allowed above 0 to 1.", {}},
        {"lmCfg/cutoffProb", 1.5, "Invalid speech configuration: lmCfg.cutoffProb is 1.5, allowed above 0 to 1.", {}},
        {"cvCfg/cutoffTopN", 0, "Invalid speech configuration: cvCfg.cutoffTopN is 0, allowed at least 1.",
         customVocabulary},
        {"cvCfg/cutoffProb", -1, "Invalid speech configuration: cvCfg.cutoffProb is -1, allowed above 0 to 1.",
         customVocabulary},
        {"lmCfg/numProcesses", 0, "Invalid speech configuration: lmCfg.numProcesses is 0, allowed 1 to 256.", {}},
        {"generalCfg/modelStride", 0, "Invalid speech configuration: generalCfg.modelStride is 0, allowed 1 to 64.", {}},
        {"generalCfg/contextFrameSize", 0,
         "Invalid speech configuration: generalCfg.contextFrameSize is 0, allowed 1 to 1000.", {}},
        {"generalCfg/pcPunctuateEvery", 0,
         "Invalid speech configuration: generalCfg.pcPunctuateEvery is 0, allowed at least 1.", {}},
        {"generalCfg/chunkLen", 0, "Invalid speech configuration: generalCfg.chunkLen is 0, allowed above 0 to 60.", {}},
        {"generalCfg/chunkLen", -1, "Invalid speech configuration: generalCfg.chunkLen is -1, allowed above 0 to 60.", {}},
        {"generalCfg/chunkLen", 1e-5,
         "Invalid speech configuration: generalCfg.chunkLen is 9.99999975e-06, allowed a chunk of at least one "
         "sample.", {}},
        {"generalCfg/past", 59.5,
         "Invalid speech configuration: generalCfg.past + chunkLen + future is 61, allowed at most 60.", {}},
        {"generalCfg/future", -0.5, "Invalid speech configuration: generalCfg.future is -0.5, allowed 0 to 60.", {}},
        {"audioModelCfg/sampleRate", 0,
         "Invalid speech configuration: audioModelCfg.sampleRate is 0, allowed 1 to 192000.", {}},
        {"audioModelCfg/windowStride", 0,
         "Invalid speech configuration: audioModelCfg.windowStride is 0, allowed above 0 to 60.", {}},
        {"audioModelCfg/windowStride", 1e-5,
         "Invalid speech configuration: audioModelCfg.windowStride is 9.99999975e-06, allowed a hop of 1 to 32768 "
         "samples.", {}},
        {"audioModelCfg/nFft", -1, "Invalid speech configuration: audioModelCfg.nFft is -1, allowed 0 to 32768.", {}},
        {"audioModelCfg/nFft", 256,
         "Invalid speech configuration: audioModelCfg.windowSize is 0.0250000004, allowed a window of at most nFft "
         "= 256 samples.", {}},
        {"audioModelCfg/windowSize", 10,
         "Invalid speech configuration: audioModelCfg.windowSize is 10, allowed a window of 1 to 32768 samples.", {}},
        {"mfccCfg/nMels", 0, "Invalid speech configuration: mfccCfg.nMels is 0, allowed 1 to 512.", {}},
        {"mfccCfg/nMels", 4294967296LL, "Invalid speech configuration: mfccCfg.nMels is 0, allowed 1 to 512.", {}},
        {"mfccCfg/padTo", 1 << 20, "Invalid speech configuration: mfccCfg.padTo is 1048576, allowed at most 65536.", {}},
        {"mfccCfgDiariz/nMels", -3, "Invalid speech configuration: mfccCfgDiariz.nMels is -3, allowed 1 to 512.",
         diarized},
        {"audioModelCfgDiariz/windowSize", 0,
         "Invalid speech configuration: mfccCfgDiariz.nWindowSize is 0, allowed a window of 1 to 32768 samples.",
         diarized},
        // Word times: (frame - decoderDelay) x tokenDurationInSec, and full decodes every
        // offlineResetEvery chunks.
        {"generalCfg/decoderDelay", -1,
         "Invalid speech configuration: generalCfg.decoderDelay is -1, allowed 0 to 1500.", {}},
        {"generalCfg/decoderDelay", 1501,
         "Invalid speech configuration: generalCfg.decoderDelay is 1501, allowed 0 to 1500.", {}},
        {"generalCfg/tokenDurationInSec", 1e308,
         "Invalid speech configuration: generalCfg.tokenDurationInSec is 1e+308, allowed above 0 to 1.", {}},
        {"generalCfg/tokenDurationInSec", 0,
         "Invalid speech configuration: generalCfg.tokenDurationInSec is 0, allowed above 0 to 1.", {}},
        {"generalCfg/tokenDurationInSec", -0.04,
         "Invalid speech configuration: generalCfg.tokenDurationInSec is -0.04, allowed above 0 to 1.", {}},
        {"lmCfg/offlineResetEvery", 0,
         "Invalid speech configuration: lmCfg.offlineResetEvery is 0, allowed 1 to 1000.", {}},
        {"lmCfg/offlineResetEvery", 1001,
         "Invalid speech configuration: lmCfg.offlineResetEvery is 1001, allowed 1 to 1000.", {}},
        {"embExtCfg/shiftLengthInSec", 0,
         "Invalid speech configuration: embExtCfg.shiftLengthInSec is 0, allowed above 0 to 60.", diarized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        // A fresh template for each row keeps one row's bad value from causing the refusal of the
        // next.
        json document = speechConfigTemplate();
        document[json::json_pointer(std::string("/") + c.key)] = c.value;
        // The whole text is compared, so a change to a limit, a key's name or the number format
        // has to be repeated in the table.
        EXPECT_EQ(refusal(document, c.config), c.error);
    }
}

TEST(ValidateAsrParams, ChecksOnlyTheGroupsOfFeaturesThatAreOn) {
    json document = speechConfigTemplate();
    // These zeros lie in groups that belong to diarization, custom vocabulary and auxiliary
    // embeddings. With the default configuration none of them is on, so the document passes.
    document["mfccCfgDiariz"]["nMels"] = 0;
    document["embExtCfg"]["shiftLengthInSec"] = 0;
    document["cvCfg"]["beamSize"] = 0;
    document["cvCfg"]["cutoffTopN"] = 0;
    document["mfccCfgDiarizAuxiliary"]["nMels"] = 0;
    EXPECT_EQ(refusal(document), "");

    // The custom vocabulary's beam size replaces the language model's.
    json customBeam = speechConfigTemplate();
    // The same 0 is refused in the table above when there is no custom vocabulary. Here
    // cvCfg.beamSize is the one in use, so the language model's value goes unchecked.
    customBeam["lmCfg"]["offlineBeamSize"] = 0;
    AsrConfig config;
    config.customVocabulary = {"nivra"};
    EXPECT_EQ(refusal(customBeam, config), "");

    AsrConfig diarized;
    diarized.diarizeInbound = true;
    json auxiliary = speechConfigTemplate();
    auxiliary["mfccCfgDiarizAuxiliary"]["nMels"] = 0;
    // Diarization alone does not bring in the auxiliary group, so its zero nMels still passes.
    EXPECT_EQ(refusal(auxiliary, diarized), "");
    diarized.enableAuxiliaryEmbeddings = true;
    // The document is the same as before; only the added switch makes its nMels count.
    EXPECT_EQ(refusal(auxiliary, diarized),
              "Invalid speech configuration: mfccCfgDiarizAuxiliary.nMels is 0, allowed 1 to 512.");
}

// Window and hop given in samples through the mel group, as when the seconds are 0.
TEST(ValidateAsrParams, TakesTheWindowFromTheMelGroupWhenNotGivenInSeconds) {
    AsrConfig diarized;
    diarized.diarizeInbound = true;
    json document = speechConfigTemplate();
    // Zero seconds means "not given" here rather than a zero length, so the size is looked up in
    // mfccCfgDiariz. The table's windowSize = 0 row takes the same path, which is why its message
    // names nWindowSize.
    document["audioModelCfgDiariz"]["windowSize"] = 0;
    document["audioModelCfgDiariz"]["windowStride"] = 0;
    document["audioModelCfgDiariz"]["nFft"] = 0;
    document["mfccCfgDiariz"]["nWindowSize"] = 400;
    // With no stride given, the hop is half the window of 400, and with nFft at 0 the FFT size is
    // the next power of two, 512, which holds the whole window.
    EXPECT_EQ(refusal(document, diarized), "");  // hop 200, FFT 512
    // The stride is a number of samples, not a share of the window: 0.5 is refused as less than
    // one sample instead of giving a hop of 200.
    document["mfccCfgDiariz"]["nWindowStride"] = 0.5;
    EXPECT_EQ(refusal(document, diarized),
              "Invalid speech configuration: mfccCfgDiariz.nWindowStride is 0.5, allowed a hop of 1 to 32768 "
              "samples.");
}

}  // namespace
