/*
 * Runs the native factory on small weight blobs and checks which runtime and network a version
 * string yields, what is refused, and how networks share a runtime. smallestBlob writes the
 * weights and configuration wraps their bytes. Tests then either call create with a runtime
 * pointer of their own, which it fills or reuses, or go through load, which adds the engine's
 * process-wide cache. Because that cache outlives a test, those using load pick distinct model
 * names. The later tests run the networks and compare outputs exactly, since equal weights and
 * equal input history must give equal floats.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GruTestSupport.h"
#include "native/GruExecutableNetworkFactory.h"
#include "native/NativeExecutableNetworkFactory.h"
#include "native/executable-networks/GruLayerNormExecutableNetwork.h"
#include "native/executable-networks/GruMiniExecutableNetwork.h"
#include "native/executable-networks/GruModifyExecutableNetwork.h"
#include "native/executable-networks/GruModifyVadExecutableNetwork.h"
#include "native/executable-networks/GruSepDenseExecutableNetwork.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/InferenceEngine.h"

namespace {

using namespace GruTestSupport;
using NIVRA::COMMON::VmsModelLoadingException;
using NIVRA::INFER::ExecutableNetworkConfiguration;
using NIVRA::INFER::IExecutableNetwork;
using NIVRA::INFER::IExecutableNetworkRuntime;
using NIVRA::INFER::NativeExecutableNetworkFactory;
using namespace NIVRA::INFER::GRU;

// Matrices that take state and features together have a side of 3 + 2 = 5.
constexpr std::size_t kState = 3;
constexpr std::size_t kFeatures = 2;
constexpr std::size_t kOutputs = 2;

// The smallest blob each recurrent version builds from: one output layer, and for
// the recurrent designs a linear matrix that gives the state size.
NativeWeightsWriter smallestBlob(const std::string& version, unsigned seed = 60) {
    // Equal seeds must give equal weights: tests build the same blob twice and expect the same
    // outputs from both.
    Random random(seed);
    if (version == "PNC_0.0.1") {
        NativeWeightsWriter w;
        // Shapes here are rows by columns with the output size first, the reverse of the
        // random.matrix calls below. The four layers chain 5 to 3, 3 to 4, 4 to 3 and 3 to 2.
        std::vector<TensorValue> weights{random.tensor({kState, kState + kFeatures}), random.tensor({4, kState}),
                                         random.tensor({kState, 4}), random.tensor({kOutputs, kState})};
        // One bias per output row of the matrix at the same index, hence lengths 3, 4, 3 and 2.
        std::vector<TensorValue> biases{random.tensor({kState}), random.tensor({4}), random.tensor({kState}),
                                        random.tensor({kOutputs})};
        // The keys are looked up by their exact text, so their spelling has to stay as it is.
        w.addString("Version", version)
            .addTensorVector("WeightLinear", weights)
            .addTensorVector("BaesLinear", biases)
            .addTensor("WeightGRU", random.tensor({kState, kState + kFeatures}))
            .addTensor("BaesGRU", random.tensor({kState}));
        return w;
    }
    if (version == "0.0.7") {
        NativeWeightsWriter w;
        w.addString("Version", version);
        // The digit is both the suffix of the keys and the choice of input width.
        for (const char* b : {"1", "2"}) {
            // Block 1 maps onto a middle width of kState, block 2 from it.
            const std::size_t in = b[0] == '1' ? kState + kFeatures : kState;
            // Block 1 gets 5 by 3 matrices and block 2 gets 3 by 3 ones, so the output of the
            // first fits the input of the second.
            const std::size_t out = kState;
            // Each list holds a single layer, the fewest that still gives the block something to
            // run.
            w.addMatrixVector(std::string("WeightLinears") + b, {random.matrix(in, out)})
                .addFloatVectorVector(std::string("BiasLinears") + b, {random.vector(out)})
                .addMatrixVector(std::string("WeightNonLinears") + b, {random.matrix(in, out)})
                .addFloatVectorVector(std::string("BiasNonLinears") + b, {random.vector(out)})
                .addMatrix(std::string("WeightGRUs") + b, random.matrix(in, out))
                .addFloatVector(std::string("BiasGRUs") + b, random.vector(out))
                .addMatrix(std::string("WeightGRU_resets") + b, random.matrix(in, out))
                .addFloatVector(std::string("BiasGRU_resets") + b, random.vector(out));
        }
        // Gains and biases have length 3, the width that both blocks put out.
        for (const char* key : {"BiasLinearNorm", "BiasNonLinearNorm", "GainLinearNorm", "GainNonLinearNorm"}) {
            w.addFloatVectorVector(key, {random.vector(kState)});
        }
        // The output layer, from a state of 3 to 2 outputs.
        w.addMatrix("Wlast", random.matrix(kState, kOutputs)).addFloatVector("Blast", random.vector(kOutputs));
        return w;
    }
    const bool vad = version == "VAD_0.0.1";
    // The VAD version gets its own feature count, so its joint side is 3 + 244 = 247 where the
    // others have 5.
    const std::size_t features = vad ? 244 : kFeatures;
    GruModel m;
    m.version = version;
    // random.matrix takes the input size first: 5 by 3 here, or 247 by 3 for VAD, with one bias
    // per output.
    m.gru = random.matrix(kState + features, kState);
    m.gruBias = random.vector(kState);
    m.reset = random.matrix(kState + features, kState);
    m.resetBias = random.vector(kState);
    if (vad) {
        // Linear matrix 0 is the score layer; the non-linear one gives the state size.
        m.addLinear(random, kState + features, 1);
        // A square 3 by 3 matrix, so the state size reads the same from either side.
        m.addNonLinear(random, kState, kState);
    } else {
        // The roles are swapped compared with VAD: the linear matrix gives the state size of 3,
        // and the non-linear one is the output layer from 5 to 2.
        m.addLinear(random, kState, kState);
        m.addNonLinear(random, kState + features, kOutputs);
    }
    return m.writer();
}

// Engine type, device and thread count keep the defaults of ExecutableNetworkConfiguration; the
// bytes are stored in a new vector.
ExecutableNetworkConfiguration configuration(const std::string& name, const NativeWeightsWriter& writer) {
    ExecutableNetworkConfiguration config;
    config.name = name;
    config.modelBlob = std::make_shared<std::vector<unsigned char>>(writer.bytes());
    return config;
}

// The near misses carry the point: other case, a cut-off suffix or a trailing space must give NONE
// and not the closest type.
TEST(NativeExecutableNetworkFactoryTest, GruTypesComeFromExactVersionStrings) {
    const std::vector<std::pair<std::string, GruNetworkType>> cases{
        {"0.0.5", GruNetworkType::MODIFY},         {"0.0.6", GruNetworkType::LAYER_NORM},
        {"VAD_0.0.2", GruNetworkType::LAYER_NORM}, {"VAD_0.0.1", GruNetworkType::MODIFY_VAD},
        {"PNC_0.0.1", GruNetworkType::MINI},       {"PNC_0.0.1_fp16", GruNetworkType::MINI_FP16},
        {"0.0.7", GruNetworkType::SEP_DENSE},      {"pnc_0.0.1", GruNetworkType::NONE},
        {"PNC_0.0.1_fp1", GruNetworkType::NONE},   {"0.0.5 ", GruNetworkType::NONE},
        {"0.0.8", GruNetworkType::NONE},           {"", GruNetworkType::NONE},
        {"PPG2WAV_1.0.0", GruNetworkType::NONE},
    };
    for (const auto& [version, type] : cases) {
        SCOPED_TRACE(version);
        EXPECT_EQ(getGruNetworkType(version), type);
    }
    // Pins two numeric values; the refusal test below casts plain integers to this enum and counts
    // on them.
    EXPECT_EQ(static_cast<int>(GruNetworkType::SEP_DENSE), 6);
    EXPECT_EQ(static_cast<int>(GruNetworkType::MINI_FP16), 3);
}

// The runtime starts out null, so create has to build it. Both casts are checked, because a
// network of the right class says nothing about the class of the runtime handed back.
template <typename Network, typename Runtime>
void expectBuilds(const std::string& version) {
    SCOPED_TRACE(version);
    std::shared_ptr<IExecutableNetworkRuntime> runtime;
    const auto network =
        NativeExecutableNetworkFactory::create(configuration("table-" + version, smallestBlob(version)), runtime);
    EXPECT_NE(dynamic_cast<Network*>(network.get()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Runtime>(runtime), nullptr);
}

TEST(NativeExecutableNetworkFactoryTest, EachRecurrentVersionBuildsItsRuntimeAndNetwork) {
    expectBuilds<GruModifyExecutableNetwork, GruModifyExecutableNetworkRuntime>("0.0.5");
    expectBuilds<GruLayerNormExecutableNetwork, GruLayerNormExecutableNetworkRuntime>("0.0.6");
    // Two version strings lead to the same pair of classes.
    expectBuilds<GruLayerNormExecutableNetwork, GruLayerNormExecutableNetworkRuntime>("VAD_0.0.2");
    expectBuilds<GruModifyVadExecutableNetwork, GruModifyVadExecutableNetworkRuntime>("VAD_0.0.1");
    expectBuilds<GruMiniExecutableNetwork, MINI::GruMiniExecutableNetworkRuntime>("PNC_0.0.1");
    expectBuilds<GruSepDenseExecutableNetwork, GruSepDenseExecutableNetworkRuntime>("0.0.7");
}

TEST(NativeExecutableNetworkFactoryTest, RefusedVersionsBuildNothingAndLeaveTheRuntimeAsItWas) {
    const std::string architecture =
        "NativeExecutableNetworkFactory::create: Unsupported network architecture of weights!";
    const std::string gru = "GruExecutableNetworkFactory::create: Unsupported GRU network type.";
    // Pairs a version with the factory that refuses it. PNC_0.0.1_fp16 is a known GRU type, so it
    // passes the architecture check and is turned down one level further in.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ppg2wav_1.0.0", architecture},
        {"PPG2WAV_1.0.0 ", architecture},
        {"PPG2WAV_1.0.", architecture},
        {"0.0.8", architecture},
        {"", architecture},
        {"PNC_0.0.1_fp16", gru},
    };
    // Built straight from parsed weights, without the factory, to serve as a live runtime that a
    // refusal must not touch.
    const auto handedIn = std::make_shared<GruModifyExecutableNetworkRuntime>(*parse(smallestBlob("0.0.5")));
    for (const auto& [version, message] : cases) {
        SCOPED_TRACE(version);
        NativeWeightsWriter writer;
        writer.addString("Version", version);
        // Each version is tried with a null runtime and with a live one. The loop variable is a
        // copy, so create can write to it without changing the list.
        for (std::shared_ptr<IExecutableNetworkRuntime> runtime :
             {std::shared_ptr<IExecutableNetworkRuntime>{}, std::shared_ptr<IExecutableNetworkRuntime>(handedIn)}) {
            // A second reference to compare with: null must stay null, and the live runtime must
            // still be the same object.
            const auto before = runtime;
            expectThrow<VmsModelLoadingException>(
                [&] { NativeExecutableNetworkFactory::create(configuration("refused", writer), runtime); }, message);
            EXPECT_EQ(runtime, before);
        }
    }
    const Weight weight;
    // 3 is MINI_FP16 and 7 is one past SEP_DENSE. The weights are empty, so the refusal has to
    // come from the type and not from a missing key.
    for (const int type : {0, 3, 7, -1}) {
        std::shared_ptr<IExecutableNetworkRuntime> runtime;
        expectThrow<VmsModelLoadingException>(
            [&] { GruExecutableNetworkFactory::create(weight, static_cast<GruNetworkType>(type), runtime); }, gru);
        EXPECT_EQ(runtime, nullptr);
    }
}

TEST(NativeExecutableNetworkFactoryTest, FailuresOfTheWeightsAndRuntimesPassThroughUnchanged) {
    // Used for both attempts, so the null check at the end covers them together.
    std::shared_ptr<IExecutableNetworkRuntime> runtime;
    NativeWeightsWriter noVersion;
    noVersion.addFloat("Gain", 1.0f);
    try {
        NativeExecutableNetworkFactory::create(configuration("no-version", noVersion), runtime);
        ADD_FAILURE() << "built";
    } catch (const NIVRA::COMMON::VmsException& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("there are no Weight version in Weight "));
    }
    // The version is known, so creation gets as far as reading weights and fails on the first key
    // it wants. The message runs the key and the next word together, and the test expects exactly
    // that.
    NativeWeightsWriter noKeys;
    noKeys.addString("Version", "0.0.7");
    expectThrow<std::logic_error>(
        [&] { NativeExecutableNetworkFactory::create(configuration("no-keys", noKeys), runtime); },
        "ERROR DATA With Key: WeightLinears1doesn't exists");
    EXPECT_EQ(runtime, nullptr);
}

TEST(NativeExecutableNetworkFactoryTest, ALaterCallSharesTheRuntimeHandedBackAndEachNetworkHoldsIt) {
    const auto config = configuration("shared-runtime", smallestBlob("0.0.6"));
    std::shared_ptr<IExecutableNetworkRuntime> runtime;
    auto first = NativeExecutableNetworkFactory::create(config, runtime);
    // A weak_ptr watches the runtime without adding to the count checked below.
    const std::weak_ptr<IExecutableNetworkRuntime> built = runtime;
    auto second = NativeExecutableNetworkFactory::create(config, runtime);
    EXPECT_NE(first, second);
    EXPECT_EQ(runtime, built.lock());
    // The reference here and one per network.
    EXPECT_EQ(runtime.use_count(), 3);

    // Brings the count from 3 to 2, and dropping the first network to 1. The second network alone
    // must then keep the runtime alive until it goes too.
    runtime.reset();
    first.reset();
    EXPECT_FALSE(built.expired());
    second.reset();
    EXPECT_TRUE(built.expired());
}

TEST(NativeExecutableNetworkFactoryTest, ARuntimeOfAnotherClassReachesTheNetworkAsAnEmptyPointer) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0.0.5", "GruModifyExecutableNetwork::GruModifyExecutableNetwork: runtimeNetworkPtr is nullptr"},
        {"VAD_0.0.1", "GruModifyVadExecutableNetwork::GruModifyVadExecutableNetwork: runtimeNetworkPtr is nullptr."},
        {"PNC_0.0.1", "GruMiniExecutableNetwork::GruMiniExecutableNetwork: runtimeNetworkPtr is nullptr"},
        {"0.0.7", "GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork: runtimeNetworkPtr is nullptr"},
    };
    // A layer norm runtime, which is why 0.0.6 is absent from the cases; the last check covers it
    // with a modify runtime.
    const auto other = std::make_shared<GruLayerNormExecutableNetworkRuntime>(*parse(smallestBlob("0.0.6")));
    for (const auto& [version, message] : cases) {
        SCOPED_TRACE(version);
        std::shared_ptr<IExecutableNetworkRuntime> runtime = other;
        expectAssert(
            [&] { NativeExecutableNetworkFactory::create(configuration("mismatch", smallestBlob(version)), runtime); },
            message);
        // The failed cast happens on the way to the network, so the caller's own pointer still
        // holds the runtime it passed.
        EXPECT_EQ(runtime, other);
    }
    std::shared_ptr<IExecutableNetworkRuntime> runtime =
        std::make_shared<GruModifyExecutableNetworkRuntime>(*parse(smallestBlob("0.0.5")));
    expectAssert(
        [&] { NativeExecutableNetworkFactory::create(configuration("mismatch", smallestBlob("0.0.6")), runtime); },
        "GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork: runtimeNetworkPtr is nullptr");
}

// Copies the configuration for each call, but the copy points at the same blob.
std::shared_ptr<IExecutableNetwork> load(const ExecutableNetworkConfiguration& config) {
    return NIVRA::INFER::InferenceEngine::getInstance().loadNetwork(
        std::make_shared<ExecutableNetworkConfiguration>(config), {});
}

TEST(NativeExecutableNetworkFactoryTest, AnotherBlobUnderTheSameNameGetsItsOwnNetworkWhileTheFirstLives) {
    auto layerNorm = load(configuration("cache-rules", smallestBlob("0.0.6")));
    // Watches the network itself, not its runtime, so the last check shows that nobody but the
    // caller owns a network.
    const std::weak_ptr<IExecutableNetwork> first = layerNorm;
    // Another architecture, and the same architecture with other weights.
    EXPECT_NE(dynamic_cast<GruMiniExecutableNetwork*>(load(configuration("cache-rules", smallestBlob("PNC_0.0.1"))).get()),
              nullptr);
    // Seed 63 instead of the default 60: same version and shapes, different numbers.
    const auto config = configuration("cache-rules", smallestBlob("0.0.6", 63));
    const auto otherWeights = load(config);
    Random random(64);
    const auto x = random.vector(kFeatures);
    // The same blob under a name used nowhere else gives the reference output. Both networks take
    // their first step here, so a difference could only come from the weights.
    EXPECT_EQ(step(*otherWeights, x), step(*load(configuration("cache-rules-alone", smallestBlob("0.0.6", 63))), x));
    layerNorm.reset();
    EXPECT_TRUE(first.expired());
}

TEST(NativeExecutableNetworkFactoryTest, ConcurrentFirstLoadsOfOneModelRunOnWeightsThatStay) {
    // The weights are large enough to take a while to parse, so that the threads'
    // first loads overlap; every network must then run on weights that are still there.
    constexpr int kThreads = 6;
    constexpr int kRounds = 8;
    NativeWeightsWriter writer = smallestBlob("0.0.6", 65);
    // Adds 65536 zero floats under a key of its own, which makes the blob bigger without changing
    // the other weights.
    writer.addFloatVector("padding", std::vector<float>(1 << 16, 0.0f));
    Random random(66);
    const auto x = random.vector(kFeatures);
    std::vector<float> expected;
    {
        // Loaded under a separate name, so the threaded rounds below still find nothing cached.
        // The block drops this network before they begin.
        const auto alone = load(configuration("concurrent-alone", writer));
        step(*alone, x);
        // The second step is kept because it also depends on the state left by the first.
        expected = step(*alone, x);
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // A new name each round makes every round a first load again.
        const auto config = configuration("concurrent-" + std::to_string(round), writer);
        std::vector<std::vector<float>> results(kThreads);
        // Holds each thread until all six have arrived, so that their loads begin together.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        // Each thread writes its own element. The vector is sized beforehand and never grows, so
        // the captured references stay valid.
        for (auto& result : results) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                const auto network = load(config);
                step(*network, x);
                result = step(*network, x);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (const auto& result : results) {
            EXPECT_EQ(result, expected);
        }
    }
}

TEST(NativeExecutableNetworkFactoryTest, NetworksOverOneRuntimeKeepTheirOwnState) {
    const auto config = configuration("own-state", smallestBlob("0.0.7"));
    const auto first = load(config);
    const auto second = load(config);
    Random random(61);
    const auto x = random.vector(kFeatures);
    const auto y = step(*first, x);
    // Moves only the first network on. If the state lived in the shared runtime, the second
    // network would start two steps in and miss y.
    step(*first, x);
    EXPECT_EQ(step(*second, x), y);
}

TEST(NativeExecutableNetworkFactoryTest, NetworksOverOneRuntimeRunOnThreadsAtOnce) {
    for (const std::string version : {"0.0.6", "PNC_0.0.1"}) {
        SCOPED_TRACE(version);
        const auto config = configuration("threads-" + version, smallestBlob(version));
        Random random(62);
        std::vector<std::vector<float>> features;
        for (int t = 0; t < 50; ++t) {
            features.push_back(random.vector(kFeatures));
        }
        auto run = [&](IExecutableNetwork& network) {
            std::vector<float> last;
            for (const auto& x : features) {
                // An input with a negative second dimension goes through step. Otherwise the
                // buffer already exists, so the features are written into it and infer is called
                // directly.
                if (network.getInputTensors()[0].shape[1] < 0) {
                    last = step(network, x);
                } else {
                    std::copy(x.begin(), x.end(), static_cast<float*>(network.getInputTensors()[0].data));
                    network.infer();
                    const auto* out = static_cast<const float*>(network.getOutputTensors()[0].data);
                    // Copies the two outputs, since the pointer belongs to the network and the
                    // result is used after that network is gone.
                    last.assign(out, out + kOutputs);
                }
            }
            return last;
        };
        // The temporary network lives until run returns, which gives a single-threaded reference.
        const auto expected = run(*load(config));
        std::vector<std::vector<float>> results(4);
        std::vector<std::thread> threads;
        for (auto& result : results) {
            // The capture calls load on the main thread, so only inference overlaps here, not
            // loading. Each closure owns its network, and with it a share of the runtime.
            threads.emplace_back([&, network = load(config)] { result = run(*network); });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (const auto& result : results) {
            EXPECT_EQ(result, expected);
        }
    }
}

}  // namespace
