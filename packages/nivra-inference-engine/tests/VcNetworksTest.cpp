// The voice-conversion networks through the native factory against their PyTorch
// references (tools/vc-reference), how their runtimes read blocks from the weights,
// and what they refuse at load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "VcTestSupport.h"
#include "native-weights/NativeWeightsWriter.h"
#include "native/NativeExecutableNetworkFactory.h"
#include "native/executable-networks/NativeHifiganVocoderImplementation.h"
#include "native/executable-networks/NativeMel2PpgImplementation.h"
#include "native/executable-networks/NativeMelganVocoderImplementation.h"
#include "native/executable-networks/NativePpg2MelImplementation.h"
#include "native/networks/vc/HifiganVocoderRuntime.h"
#include "native/networks/vc/Mel2PpgRuntime.h"
#include "native/networks/vc/MelganVocoderRuntime.h"
#include "native/networks/vc/Ppg2MelRuntime.h"
#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {

using namespace VcTestSupport;
using NIVRA::COMMON::VmsAssertException;
using NIVRA::COMMON::VmsException;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::INFER::ExecutableNetworkConfiguration;
using NIVRA::INFER::IExecutableNetwork;
using NIVRA::INFER::IExecutableNetworkRuntime;
using NIVRA::INFER::NativeExecutableNetworkFactory;
using NIVRA::INFER::NativeWeightsWriter;
using ::testing::HasSubstr;
namespace INFER = NIVRA::INFER;

ExecutableNetworkConfiguration configuration(const std::string& name, const std::vector<unsigned char>& blob) {
    ExecutableNetworkConfiguration config;
    config.name = name;
    config.modelBlob = std::make_shared<std::vector<unsigned char>>(blob);
    return config;
}

// The blob with another version in front: the first entry of a name is the one kept.
std::vector<unsigned char> withVersion(const std::string& version, const std::vector<unsigned char>& blob) {
    NativeWeightsWriter writer;
    writer.addString("Version", version).addRawBytes(blob);
    return writer.bytes();
}

Tensor outputOf(IExecutableNetwork& network) {
    const INFER::Tensor& record = network.getOutputTensors().at(0);
    Tensor::ShapeType shape(record.shape.begin(), record.shape.end());
    Tensor out(shape);
    const auto* data = static_cast<const float*>(record.data);
    std::copy(data, data + out.size(), out.begin());
    return out;
}

Tensor inferCall(IExecutableNetwork& network, const nlohmann::json& reference, std::size_t call) {
    INFER::Tensor& input = network.getInputTensors().at(0);
    const auto shape = reference["inputShape"].get<std::vector<std::int64_t>>();
    network.reshapeTensor(input, shape);
    const auto values = reference["inputs"][call].get<std::vector<float>>();
    std::copy(values.begin(), values.end(), static_cast<float*>(network.getInputTensors()[0].data));
    network.infer();
    return outputOf(network);
}

Tensor expectedOutput(const nlohmann::json& reference, std::size_t call) {
    return tensorOf(reference["outputShape"], reference["outputs"][call]);
}

struct NetworkCase {
    std::string fixture;
    // An empty version keeps the fixture's own.
    std::string version;
    std::function<bool(const IExecutableNetwork*)> isExpectedClass;
};

template <typename Network>
std::function<bool(const IExecutableNetwork*)> isA() {
    return [](const IExecutableNetwork* n) { return dynamic_cast<const Network*>(n) != nullptr; };
}

TEST(VcNetworks, EachVersionBuildsItsNetworkAndMatchesThePyTorchReference) {
    const std::vector<NetworkCase> cases{
        {"hifigan", "", isA<INFER::NativeHifiganVocoderImplementation>()},
        {"melgan", "", isA<INFER::NativeMelganVocoderImplementation>()},
        {"mel2ppg", "", isA<INFER::NativeMel2PpgImplementation>()},
        {"ppg2mel", "", isA<INFER::NativePpg2MelImplementation>()},
        {"ppg2mel", "PPG2PPG_1.0.0", isA<INFER::NativePpg2MelImplementation>()},
    };
    for (const NetworkCase& c : cases) {
        SCOPED_TRACE(c.fixture + " " + c.version);
        std::vector<unsigned char> blob = readBytes(c.fixture + ".bin");
        if (!c.version.empty()) {
            blob = withVersion(c.version, blob);
        }
        const nlohmann::json reference = readJson(c.fixture + ".json");
        std::shared_ptr<IExecutableNetworkRuntime> runtime;
        const auto network =
            NativeExecutableNetworkFactory::create(configuration("vc-" + c.fixture + c.version, blob), runtime);
        ASSERT_TRUE(c.isExpectedClass(network.get()));
        ASSERT_NE(runtime, nullptr);
        for (std::size_t call = 0; call < reference["inputs"].size(); ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            expectClose(inferCall(*network, reference, call), expectedOutput(reference, call));
        }
    }
}

TEST(VcNetworks, InferBeforeTheInputHasAShapeIsRefused) {
    for (const std::string fixture : {"hifigan", "melgan", "mel2ppg", "ppg2mel"}) {
        SCOPED_TRACE(fixture);
        std::shared_ptr<IExecutableNetworkRuntime> runtime;
        const auto network = NativeExecutableNetworkFactory::create(
            configuration("vc-unshaped-" + fixture, readBytes(fixture + ".bin")), runtime);
        EXPECT_THROW(network->infer(), VmsException);
        EXPECT_EQ(network->getOutputTensors().at(0).data, nullptr);
    }
}

TEST(VcNetworks, VocodersYield320SamplesPerFrame) {
    for (const std::string fixture : {"hifigan", "melgan"}) {
        SCOPED_TRACE(fixture);
        std::shared_ptr<IExecutableNetworkRuntime> runtime;
        const auto network = NativeExecutableNetworkFactory::create(
            configuration("vc-320-" + fixture, readBytes(fixture + ".bin")), runtime);
        const nlohmann::json reference = readJson(fixture + ".json");
        for (std::size_t call = 0; call < 2; ++call) {
            EXPECT_EQ(inferCall(*network, reference, call).getShape(), (Tensor::ShapeType{1, 320}));
        }
    }
}

TEST(VcNetworks, NetworksOverOneRuntimeShareOneHistory) {
    const std::vector<unsigned char> blob = readBytes("hifigan.bin");
    const nlohmann::json reference = readJson("hifigan.json");
    std::shared_ptr<IExecutableNetworkRuntime> runtime;
    const auto first = NativeExecutableNetworkFactory::create(configuration("vc-shared", blob), runtime);
    const IExecutableNetworkRuntime* built = runtime.get();
    const auto second = NativeExecutableNetworkFactory::create(configuration("vc-shared", blob), runtime);
    EXPECT_EQ(runtime.get(), built);
    expectClose(inferCall(*first, reference, 0), expectedOutput(reference, 0));
    // The second network goes on from the first one's frame.
    expectClose(inferCall(*second, reference, 1), expectedOutput(reference, 1));
    expectClose(inferCall(*first, reference, 2), expectedOutput(reference, 2));
}

TEST(VcNetworks, ARuntimeOfAnotherClassReachesTheNetworkAsEmpty) {
    std::shared_ptr<IExecutableNetworkRuntime> runtime =
        std::make_shared<INFER::VocoderMelgan::MelganVocoderRuntime>(*loadFixture("melgan.bin"));
    EXPECT_THROW(NativeExecutableNetworkFactory::create(configuration("vc-other", readBytes("hifigan.bin")), runtime),
                 VmsAssertException);
}

TEST(VcNetworks, EmptyRuntimesAreAsserted) {
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[] { INFER::NativeMel2PpgImplementation network(nullptr); },
         "NativeMel2PpgImplementation::NativeMel2PpgImplementation: mel2PpgRuntime is nullptr"},
        {[] { INFER::NativePpg2MelImplementation network(nullptr); },
         "NativePpg2MelImplementation::NativePpg2MelImplementation: ppg2MelRuntime is nullptr"},
        {[] { INFER::NativeMelganVocoderImplementation network(nullptr); },
         "NativeMelganVocoderImplementation::NativeMelganVocoderImplementation: melganVocoderRuntime is nullptr"},
        {[] { INFER::NativeHifiganVocoderImplementation network(nullptr); },
         "NativeHifiganVocoderImplementation::NativeHifiganVocoderImplementation: hifiganVocoderRuntime is nullptr"},
    };
    for (const auto& [make, message] : cases) {
        SCOPED_TRACE(message);
        try {
            make();
            ADD_FAILURE() << "no assertion";
        } catch (const VmsAssertException& e) {
            EXPECT_THAT(e.what(), HasSubstr(message));
        }
    }
}

// --- reading the weights -------------------------------------------------------

// Hides a key: a value of another type is no tensor to the lookups.
void hide(INFER::Weight& weights, const std::string& key) {
    weights.setValue(key, 0.0f, true);
}

void replace(INFER::Weight& weights, const std::string& key, const Tensor::ShapeType& shape) {
    weights.setValue(key, Tensor(shape, 0.1f), true);
}

template <typename Exception, typename F>
void expectMessage(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception& e) {
        EXPECT_THAT(e.what(), HasSubstr(message));
    }
}

using INFER::Hifigan::HifiganVocoderRuntime;
using INFER::Mel2PPG::Mel2PpgRuntime;
using INFER::PPG2Mel::Ppg2MelRuntime;
using INFER::VocoderMelgan::MelganVocoderRuntime;

TEST(VcRuntimes, MissingKeysAreReportedByTheFirstOneInLookupOrder) {
    struct Case {
        std::string fixture;
        std::vector<std::string> hidden;
        std::string reported;
    };
    const std::vector<Case> cases{
        {"hifigan", {"emb_weight", "conv_post_weight"}, "emb_weight"},
        {"hifigan", {"0_conv_transpose_weight"}, "0_conv_transpose_weight"},
        {"hifigan", {"2_residual_conv_weight3"}, "2_residual_conv_weight3"},
        {"melgan", {"last_conv_bias", "0_TransposeConv_weight"}, "last_conv_bias"},
        {"melgan", {"1_residual_bias5"}, "1_residual_bias5"},
        {"mel2ppg", {"lDensesConv_bias1", "lDenses_weight0"}, "lDensesConv_bias1"},
        {"mel2ppg", {"1_conv_bnormRunningVar", "1_conf_postNormBias"}, "1_conv_bnormRunningVar"},
        {"ppg2mel", {"last_linear_bias"}, "last_linear_bias"},
        {"ppg2mel", {"1_rnn_nonlinear_ln_bias", "0_ff_linear_bias"}, "1_rnn_nonlinear_ln_bias"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture + " " + c.reported);
        const auto weights = loadFixture(c.fixture + ".bin");
        for (const std::string& key : c.hidden) {
            hide(*weights, key);
        }
        const std::function<void()> build = [&] {
            if (c.fixture == "hifigan") {
                HifiganVocoderRuntime runtime(*weights);
            } else if (c.fixture == "melgan") {
                MelganVocoderRuntime runtime(*weights);
            } else if (c.fixture == "mel2ppg") {
                Mel2PpgRuntime runtime(*weights);
            } else {
                Ppg2MelRuntime runtime(*weights);
            }
        };
        expectMessage<std::logic_error>(build, "ERROR DATA With Key: " + c.reported + "doesn't exists");
    }
}

TEST(VcRuntimes, BlocksEndAtTheFirstMissingOrEmptyProbe) {
    const std::string hifigan = "HifiganModule: blocks and upsampleRates size mismatch.";
    const std::string melgan = "VocoderMelganNet: blocks and ratios size mismatch.";
    {
        // Blocks 0, 1 and 3: two blocks, and block 3 (broken here) is never read.
        const auto weights = loadFixture("hifigan.bin");
        weights->setValue("2_conv_transpose_bias", Tensor(), true);
        hide(*weights, "3_conv_transpose_weight");
        expectMessage<VmsInvalidParameterException>([&] { HifiganVocoderRuntime runtime(*weights); }, hifigan);
    }
    {
        // Three stages against four rates.
        const auto weights = loadFixture("hifigan.bin");
        hide(*weights, "3_conv_transpose_bias");
        expectMessage<VmsInvalidParameterException>([&] { HifiganVocoderRuntime runtime(*weights); }, hifigan);
    }
    {
        // Without its probe, block 0 is no block, whatever else it holds.
        const auto weights = loadFixture("melgan.bin");
        hide(*weights, "0_residual_weight0");
        expectMessage<VmsException>([&] { MelganVocoderRuntime runtime(*weights); }, melgan);
    }
    {
        // A fifth stage (a copy of the fourth, whose channels chain) against four rates.
        const auto weights = loadFixture("melgan.bin");
        for (const auto& [key, value] : weights->values()) {
            if (key.rfind("3_", 0) == 0) {
                weights->setValue("4_" + key.substr(2), Tensor(INFER::requireValue<Tensor>(*weights, key)), false);
            }
        }
        expectMessage<VmsException>([&] { MelganVocoderRuntime runtime(*weights); }, melgan);
    }
}

TEST(VcRuntimes, PostNormIsUsedOnlyWithBothOfItsTensors) {
    const nlohmann::json reference = readJson("ppg2mel.json");
    const auto full = loadFixture("ppg2mel.bin");
    const auto weights = loadFixture("ppg2mel.bin");
    hide(*weights, "post_norm_bias");
    Ppg2MelRuntime runtime(*weights);
    for (std::size_t call = 0; call < reference["inputs"].size(); ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        Tensor out = runtime.run(tensorOf(reference["inputShape"], reference["inputs"][call]));
        // Normalised afterwards, it is the reference's output.
        NIVRA::nn::layerNorm(out, INFER::requireValue<Tensor>(*full, "post_norm_weight"),
                             INFER::requireValue<Tensor>(*full, "post_norm_bias"));
        expectClose(out, expectedOutput(reference, call));
    }
}

TEST(VcRuntimes, TheConditionUsesRowZeroOfTheEmbeddingOnly) {
    const nlohmann::json reference = readJson("hifigan.json");
    const auto weights = loadFixture("hifigan.bin");
    Tensor table = INFER::requireValue<Tensor>(*weights, "emb_weight");
    std::fill(table.begin() + table.getShape()[1], table.end(), 7.0f);
    weights->setValue("emb_weight", std::move(table), true);
    HifiganVocoderRuntime runtime(*weights);
    expectClose(runtime.run(tensorOf(reference["inputShape"], reference["inputs"][0])), expectedOutput(reference, 0));
}

TEST(VcRuntimes, WeightShapesThatDoNotChainAreRefusedAtLoad) {
    struct Case {
        std::string fixture;
        std::string key;
        Tensor::ShapeType shape;
        std::string message;
    };
    const std::vector<Case> cases{
        // Stage 1 must take the eight channels of stage 0.
        {"hifigan", "1_conv_transpose_weight", {6, 6, 8}, "inconsistent weight shapes (1_conv_transpose_weight)"},
        {"hifigan", "0_residual_conv_weight2", {8, 6, 3}, "inconsistent weight shapes (0_residual_conv_weight)"},
        {"hifigan", "conv_post_weight", {1, 6, 3}, "inconsistent weight shapes (conv_post_weight)"},
        {"hifigan", "linear_cond_weight", {6, 3}, "inconsistent weight shapes (linear_cond_weight)"},
        {"melgan", "2_TransposeConv_weight", {4, 4, 8}, "inconsistent weight shapes (2_TransposeConv_weight)"},
        {"melgan", "last_conv_weight", {1, 8, 3}, "inconsistent weight shapes (last_conv_weight)"},
        // A closing kernel longer than one tap would run past the columns it adds to.
        {"melgan",
         "3_residual_weight5",
         {4, 4, 3},
         "VocoderMelganNet: closing kernels of residual units must have one tap."},
        {"mel2ppg", "1_attn_relPosEmbWeights", {1024, 2}, "Attention: inconsistency between weight shapes."},
        {"mel2ppg",
         "0_ff2_weight1",
         {16, 16},
         "Mel2PPGFeedForwardModule: Inconsistency between weight shapes of the linear layers."},
        {"mel2ppg", "1_conv_conv1dWeightsFirst", {16, 16, 1}, "inconsistent weight shapes (1_conv_conv1dWeightsFirst)"},
        {"mel2ppg", "lDensesConv_weight1", {4, 3, 3, 3}, "inconsistent weight shapes (lDensesConv_weight1)"},
        {"ppg2mel", "1_rnn_gr_weight", {6, 13}, "inconsistent weight shapes (1_rnn gate)"},
        {"ppg2mel", "0_ff_nonlinear_ln_weight", {6}, "inconsistent weight shapes (0_ff layer norm)"},
        {"ppg2mel", "last_linear_weight", {5, 6}, "inconsistent weight shapes (last_linear_weight)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture + " " + c.key);
        const auto weights = loadFixture(c.fixture + ".bin");
        replace(*weights, c.key, c.shape);
        const std::function<void()> build = [&] {
            if (c.fixture == "hifigan") {
                HifiganVocoderRuntime runtime(*weights);
            } else if (c.fixture == "melgan") {
                MelganVocoderRuntime runtime(*weights);
            } else if (c.fixture == "mel2ppg") {
                Mel2PpgRuntime runtime(*weights);
            } else {
                Ppg2MelRuntime runtime(*weights);
            }
        };
        expectMessage<VmsException>(build, c.message);
    }
}

TEST(VcRuntimes, InputsOfTheWrongShapeAreRefused) {
    const auto mel2ppg = loadFixture("mel2ppg.bin");
    Mel2PpgRuntime conformer(*mel2ppg);
    // Four mel frames leave two time steps after the front end.
    expectMessage<VmsException>([&] { conformer.run(Tensor({4, 16}, 0.1f)); }, "reshape");
    const auto ppg2mel = loadFixture("ppg2mel.bin");
    Ppg2MelRuntime decoder(*ppg2mel);
    expectMessage<VmsException>([&] { decoder.run(Tensor({1, 9}, 0.1f)); }, "");
    const auto hifigan = loadFixture("hifigan.bin");
    HifiganVocoderRuntime vocoder(*hifigan);
    EXPECT_THROW(vocoder.run(Tensor({2, 8}, 0.1f)), VmsException);
    // One mel frame is less than the first convolution's window of three.
    Mel2PpgRuntime shortCall(*mel2ppg);
    EXPECT_THROW(shortCall.run(Tensor({1, 16}, 0.1f)), VmsException);
}

TEST(VcGraphs, ModuleRefusals) {
    const auto mel2ppg = loadFixture("mel2ppg.bin");
    const auto t = [&](const std::string& key) { return &INFER::requireValue<Tensor>(*mel2ppg, key); };
    INFER::Mel2PPG::Mel2PPGAttentionModule attention({t("0_attn_queryWeights"), t("0_attn_keyValueWeights"),
                                                      t("0_attn_outWeights"), t("0_attn_outBias"),
                                                      t("0_attn_relPosEmbWeights"), 4, 512, 10});
    for (const Tensor::ShapeType& shape : {Tensor::ShapeType{2, 16}, Tensor::ShapeType{16}, Tensor::ShapeType{1, 15}}) {
        expectMessage<VmsException>([&] { attention.forward(Tensor(shape, 0.1f)); }, "Attention: invalid input.");
    }
    // Three heads do not divide the attention width of 8.
    expectMessage<VmsException>(
        [&] {
            INFER::Mel2PPG::Mel2PPGAttentionModule({t("0_attn_queryWeights"), t("0_attn_keyValueWeights"),
                                                    t("0_attn_outWeights"), t("0_attn_outBias"),
                                                    t("0_attn_relPosEmbWeights"), 3, 512, 10});
        },
        "Attention: inconsistency between weight shapes.");

    const auto ppg2mel = loadFixture("ppg2mel.bin");
    const auto p = [&](const std::string& key) { return &INFER::requireValue<Tensor>(*ppg2mel, key); };
    INFER::PPG2Mel::PPG2MelRecurrentModule recurrent(
        {p("0_rnn_gf_weight"), p("0_rnn_gf_bias"), p("0_rnn_gr_weight"), p("0_rnn_gr_bias"), p("0_rnn_linear_weight"),
         p("0_rnn_linear_bias"), p("0_rnn_nonlinear_weight"), p("0_rnn_nonlinear_bias"), p("0_rnn_linear_ln_weight"),
         p("0_rnn_linear_ln_bias"), p("0_rnn_nonlinear_ln_weight"), p("0_rnn_nonlinear_ln_bias")});
    // The input width is 8: wider inputs would be copied over the state.
    for (const Tensor::ShapeType& shape : {Tensor::ShapeType{2, 8}, Tensor::ShapeType{8}, Tensor::ShapeType{1, 9}}) {
        expectMessage<VmsException>([&] { recurrent.forward(Tensor(shape, 0.1f)); },
                                    "PPG2MelRecurrentModule: Invalid input shape.");
    }

    const auto hifigan = loadFixture("hifigan.bin");
    const auto h = [&](const std::string& key) { return &INFER::requireValue<Tensor>(*hifigan, key); };
    INFER::Hifigan::HifiganBlockParams bare{h("0_conv_transpose_bias"), h("0_conv_transpose_weight"), {}};
    INFER::Hifigan::HifiganBlock noResiduals(bare, {}, 5);
    EXPECT_THROW(noResiduals.forward(Tensor({8, 1}, 0.1f)), VmsAssertException);
    expectMessage<VmsInvalidParameterException>(
        [&] {
            INFER::Hifigan::HifiganBlock(bare, {{1, 3, 9}}, 5);
        },
        "HifiganBlock: residualBlocks and dilations size mismatch.");
    expectMessage<VmsInvalidParameterException>([&] { INFER::Hifigan::HifiganResidualBlock({}, {1}); },
                                                "HifiganResidualBlock: residuals and dilations size mismatch.");
}

}  // namespace
