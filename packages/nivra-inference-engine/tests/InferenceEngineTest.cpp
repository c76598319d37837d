/*
 * Checks how InferenceEngine::loadNetwork shares, releases and rebuilds runtimes, using a fake
 * native back end defined here. A test builds a configuration whose blob holds just a version
 * string, load passes it to the engine, the engine reaches the fake create, and runtimeOf opens
 * the returned network to find the runtime under it. Two global counters record how many runtimes
 * were built and how many are alive, which tells a shared runtime from a rebuilt one. The counters
 * and the engine outlive each test, so tests compare against a value taken at their start. The
 * last test covers the parsing of engine and device names.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "native-weights/NativeWeightsWriter.h"
#include "native/NativeExecutableNetworkFactory.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-inference-engine/Weight.h"

namespace {

using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::COMMON::VmsModelLoadingException;
using NIVRA::INFER::ExecutableNetworkConfiguration;
using NIVRA::INFER::IExecutableNetwork;
using NIVRA::INFER::InferenceEngine;
using NIVRA::INFER::InferEngineDeviceType;
using NIVRA::INFER::InferEngineType;
using NIVRA::INFER::Tensor;

// Never goes down, so it also serves as the source of serial numbers. Both counters are atomic
// because the concurrent test builds and destroys runtimes on several threads.
std::atomic<int> runtimesBuilt{0};
std::atomic<int> runtimesAlive{0};

// A native runtime as small as can be: it remembers what it was built from.
class FakeRuntime : public NIVRA::INFER::IExecutableNetworkRuntime {
public:
    // The pre-increment gives the first runtime serial 1 and each later one a new number, so a
    // rebuilt runtime can be told from a dead one even if it lands at the same address.
    FakeRuntime(const ExecutableNetworkConfiguration& configuration, std::string version)
        : name(configuration.name),
          version(std::move(version)),
          threadCount(configuration.threadCount),
          serial(++runtimesBuilt) {
        ++runtimesAlive;
    }
    // Runs when the last shared_ptr goes, so runtimesAlive drops only once nothing owns the
    // runtime any more.
    ~FakeRuntime() override { --runtimesAlive; }

    const std::string name;
    const std::string version;
    const int threadCount;
    const int serial;
};

class FakeNetwork : public IExecutableNetwork {
public:
    explicit FakeNetwork(std::shared_ptr<FakeRuntime> runtime) : runtime(std::move(runtime)) {}

    // Inputs and outputs hand out the same empty vector, which is enough because the caching tests
    // never run inference.
    std::vector<Tensor>& getInputTensors() override { return tensors; }
    std::vector<Tensor>& getOutputTensors() override { return tensors; }
    void reshapeTensor(const Tensor&, const std::vector<std::int64_t>&) override {}
    void infer() override {}
    void reset() override {}

    // A strong reference: the runtime lives at least as long as the network that uses it.
    const std::shared_ptr<FakeRuntime> runtime;
    std::vector<Tensor> tensors;
};

}  // namespace

// Stands in for the native factory: reads the weights and their version as the real
// one does, and builds fake runtimes and networks. Version "unsupported" is refused
// before a runtime is built; "network-fails" builds and hands back the runtime, then
// fails to build the network.
std::shared_ptr<IExecutableNetwork> NIVRA::INFER::NativeExecutableNetworkFactory::create(
    const ExecutableNetworkConfiguration& configuration, std::shared_ptr<IExecutableNetworkRuntime>& runtime) {
    const std::string version = getWeightVersion(*loadWeight(configuration));
    if (version == "unsupported") {
        throw VmsModelLoadingException(
            "NativeExecutableNetworkFactory::create: Unsupported network architecture of weights!");
    }
    // runtime is both input and output. One handed in is reused as it is, whatever thread count
    // this configuration asks for; a null one is replaced in the caller's own pointer.
    if (!runtime) {
        runtime = std::make_shared<FakeRuntime>(configuration, version);
    }
    // Thrown after runtime was assigned, so the caller is left with a new runtime but no network.
    // The failed-load test depends on this order.
    if (version == "network-fails") {
        throw NIVRA::COMMON::VmsRuntimeErrorException("the network could not be built");
    }
    // The cast result shares ownership with the caller's pointer, so the network keeps the runtime
    // alive after the caller lets go.
    return std::make_shared<FakeNetwork>(std::dynamic_pointer_cast<FakeRuntime>(runtime));
}

namespace {

// The caches live for the whole process, so every test uses model names of its own.
std::shared_ptr<ExecutableNetworkConfiguration> nativeModel(const std::string& name,
                                                            const std::string& version = "fake",
                                                            InferEngineDeviceType device = InferEngineDeviceType::CPU,
                                                            int threadCount = 0) {
    // The version string is the whole content of the blob, so equal versions give equal bytes and
    // different versions give different ones.
    NIVRA::INFER::NativeWeightsWriter writer;
    writer.addString("Version", version);
    auto config = std::make_shared<ExecutableNetworkConfiguration>();
    config->engineType = InferEngineType::NATIVE;
    config->name = name;
    config->deviceToRun = device;
    config->threadCount = threadCount;
    // Each call fills a vector of its own. Two configurations with equal arguments therefore match
    // in content, not by pointing at one blob.
    config->modelBlob = std::make_shared<std::vector<unsigned char>>(writer.bytes());
    return config;
}

// A null config is passed on untouched, which the test of invalid configurations relies on.
std::shared_ptr<IExecutableNetwork> load(const std::shared_ptr<ExecutableNetworkConfiguration>& config) {
    return InferenceEngine::getInstance().loadNetwork(config, {});
}

// The cast to a reference throws std::bad_cast if the network is of another class. The result
// refers into the runtime, so use it only while some network still holds that runtime.
const FakeRuntime& runtimeOf(const std::shared_ptr<IExecutableNetwork>& network) {
    return *dynamic_cast<const FakeNetwork&>(*network).runtime;
}

TEST(InferenceEngineTest, NetworksOfOneModelShareOneRuntimeWhileOneLives) {
    const int before = runtimesBuilt;
    const auto first = load(nativeModel("share"));
    const auto second = load(nativeModel("share"));
    // Each load returns a network of its own; what the two have in common is the runtime beneath.
    EXPECT_NE(first, second);
    EXPECT_EQ(&runtimeOf(first), &runtimeOf(second));
    EXPECT_EQ(runtimesBuilt - before, 1);
    EXPECT_EQ(&InferenceEngine::getInstance(), &InferenceEngine::getInstance());
}

TEST(InferenceEngineTest, TheCacheDoesNotKeepARuntimeAliveAndRebuildsItOnTheNextLoad) {
    const int alive = runtimesAlive;
    auto first = load(nativeModel("release"));
    // Copied as a plain int, because a reference into the runtime would dangle after the reset
    // below.
    const int firstSerial = runtimeOf(first).serial;
    // This was the last network on the runtime. Had the cache owned it too, runtimesAlive would
    // stay one above the starting value.
    first.reset();
    EXPECT_EQ(runtimesAlive, alive);

    const auto again = load(nativeModel("release"));
    // Compares serials and not addresses, since the allocator may put the new runtime where the
    // old one was.
    EXPECT_NE(runtimeOf(again).serial, firstSerial);
    // The rebuilt runtime replaced the dead entry and is shared in its turn.
    EXPECT_EQ(runtimeOf(load(nativeModel("release"))).serial, runtimeOf(again).serial);
}

TEST(InferenceEngineTest, TheDeviceIsPartOfTheKeyTheThreadCountIsNot) {
    const auto cpu = load(nativeModel("key", "fake", InferEngineDeviceType::CPU, 1));
    const auto gpu = load(nativeModel("key", "fake", InferEngineDeviceType::GPU_CPU, 1));
    // All three networks are held to the end, so the first CPU runtime is still alive when this
    // load asks for 4 threads.
    const auto moreThreads = load(nativeModel("key", "fake", InferEngineDeviceType::CPU, 4));
    EXPECT_NE(&runtimeOf(cpu), &runtimeOf(gpu));
    EXPECT_EQ(&runtimeOf(cpu), &runtimeOf(moreThreads));
    // The runtime keeps the count it was built with: 4 was requested, but the shared one was built
    // for 1.
    EXPECT_EQ(runtimeOf(moreThreads).threadCount, 1);
}

TEST(InferenceEngineTest, AnotherBlobUnderTheSameNameAndDeviceGetsARuntimeOfItsOwn) {
    const auto first = load(nativeModel("blob-key", "first"));
    const auto other = load(nativeModel("blob-key", "other"));
    EXPECT_NE(&runtimeOf(first), &runtimeOf(other));
    EXPECT_EQ(runtimeOf(first).version, "first");
    EXPECT_EQ(runtimeOf(other).version, "other");
    // The same bytes again, from another copy, share what was built for them.
    EXPECT_EQ(&runtimeOf(load(nativeModel("blob-key", "first"))), &runtimeOf(first));
    // Both blobs are found again, so loading the second did not push out the entry of the first.
    EXPECT_EQ(&runtimeOf(load(nativeModel("blob-key", "other"))), &runtimeOf(other));
}

TEST(InferenceEngineTest, InvalidConfigurationsAreRefusedBeforeTheBackEnd) {
    auto noBlob = nativeModel("invalid");
    // A null blob pointer, unlike the vector of zero bytes in the empty-blob test, which gets past
    // this check.
    noBlob->modelBlob.reset();
    // The first entry is a null configuration, the second a configuration without a blob; both
    // must give the same message.
    for (const auto& config : {std::shared_ptr<ExecutableNetworkConfiguration>{}, noBlob}) {
        try {
            load(config);
            ADD_FAILURE() << "loaded";
        } catch (const VmsInvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "InferenceEngine::loadNetwork: Invalid ExecutableNetworkConfiguration");
        }
    }
}

TEST(InferenceEngineTest, UnknownEnginesAndOtherBackEndsOverALiveRuntimeAreRefusedAndLeaveItInPlace) {
    const auto live = load(nativeModel("engines"));
    const int serial = runtimeOf(live).serial;
    // CORE_ML is a named enumerator and is still refused, in the same way as 7 and -1, which lie
    // outside the named values.
    for (const auto engine :
         {InferEngineType::CORE_ML, static_cast<InferEngineType>(7), static_cast<InferEngineType>(-1)}) {
        SCOPED_TRACE(static_cast<int>(engine));
        auto config = nativeModel("engines");
        config->engineType = engine;
        try {
            load(config);
            ADD_FAILURE() << "loaded";
        } catch (const VmsModelLoadingException& e) {
            EXPECT_STREQ(e.what(), "Invalid InferEngineType");
        }
    }
    // The live native runtime is not an ONNX or OpenVINO one: the network refuses it.
    for (const auto engine : {InferEngineType::ONNX, InferEngineType::OPEN_VINO}) {
        SCOPED_TRACE(static_cast<int>(engine));
        auto config = nativeModel("engines");
        config->engineType = engine;
        EXPECT_THROW(load(config), NIVRA::COMMON::VmsAssertException);
    }
    // The same serial means that none of the five refused loads replaced or dropped the live
    // runtime.
    EXPECT_EQ(runtimeOf(load(nativeModel("engines"))).serial, serial);
}

TEST(InferenceEngineTest, AnEmptyBlobReachesTheBackEnd) {
    auto config = nativeModel("empty-blob");
    config->modelBlob = std::make_shared<std::vector<unsigned char>>();
    try {
        load(config);
        ADD_FAILURE() << "loaded";
    } catch (const NIVRA::COMMON::VmsException& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("there are no Weight version in Weight "));
    }
}

TEST(InferenceEngineTest, AFailedLoadStoresNothingAndTheNextLoadStartsAfresh) {
    // Refused before a runtime exists. The version differs from the one loaded below, so the blobs
    // differ as well.
    EXPECT_THROW(load(nativeModel("fails", "unsupported")), VmsModelLoadingException);

    const int built = runtimesBuilt;
    const int alive = runtimesAlive;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_THROW(load(nativeModel("fails", "network-fails")), NIVRA::COMMON::VmsRuntimeErrorException);
        // The count goes to 1, then 2: the second attempt builds again, so the runtime of the
        // first was not stored.
        EXPECT_EQ(runtimesBuilt - built, attempt);
        // The runtime handed back before the failure must be released as well, not just left out
        // of the cache.
        EXPECT_EQ(runtimesAlive, alive);
    }
}

TEST(InferenceEngineTest, ConcurrentLoadsAndReleasesKeepEveryNetworkOnALiveRuntimeOfItsModel) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    const int alive = runtimesAlive;
    const std::vector<std::shared_ptr<ExecutableNetworkConfiguration>> models{nativeModel("race-a"),
                                                                              nativeModel("race-b")};
    std::atomic<int> wrongRuntimes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::shared_ptr<IExecutableNetwork>> held;
            for (int round = 0; round < kRounds; ++round) {
                // With two models, thread 0 starts on race-a and thread 1 on race-b, and each
                // switches model every round, so both entries are in demand at once.
                const auto& model = models[(t + round) % models.size()];
                auto network = load(model);
                if (runtimeOf(network).name != model->name) {
                    ++wrongRuntimes;
                }
                // Keep some networks and drop others, so that runtimes die and are rebuilt
                // while other threads look them up.
                if (round % 3 == 0) {
                    held.push_back(std::move(network));
                }
                // Leaves at most four networks per thread. Rounds 0, 3, 6 and 9 fill the list;
                // round 12 adds a fifth and the one from round 0 goes.
                if (held.size() > 4) {
                    held.erase(held.begin());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongRuntimes, 0);
    // Each held list dies with its thread function, so after the joins no network is left to keep
    // a runtime alive.
    EXPECT_EQ(runtimesAlive, alive);
}

TEST(InferenceEngineTest, ParsesTheConfigurationStringsExactly) {
    EXPECT_EQ(NIVRA::INFER::parseInferEngineType("NATIVE"), InferEngineType::NATIVE);
    EXPECT_EQ(NIVRA::INFER::parseInferEngineType("OPEN_VINO"), InferEngineType::OPEN_VINO);
    EXPECT_EQ(NIVRA::INFER::parseInferEngineType("ONNX"), InferEngineType::ONNX);
    // Pins the numeric value as well as the name, so reordering the enumerators would fail here.
    EXPECT_EQ(static_cast<int>(NIVRA::INFER::parseInferEngineType("CORE_ML")), 3);
    EXPECT_EQ(NIVRA::INFER::parseInferEngineDeviceType("CPU"), InferEngineDeviceType::CPU);
    EXPECT_EQ(NIVRA::INFER::parseInferEngineDeviceType("GPU_CPU"), InferEngineDeviceType::GPU_CPU);
    EXPECT_EQ(NIVRA::INFER::parseInferEngineDeviceType("ALL"), InferEngineDeviceType::ALL);

    // Matching is exact: lower case and a trailing space are refused. Taking each text as
    // std::string makes the concatenation below work and the comparison go by content.
    for (const std::string text : {"native", "ONNX ", ""}) {
        try {
            NIVRA::INFER::parseInferEngineType(text);
            ADD_FAILURE() << text;
        } catch (const VmsInvalidParameterException& e) {
            EXPECT_EQ(e.what(), "Unknown engine type: " + text);
        }
    }
    // GPU alone is refused although GPU_CPU is known, so a prefix of a valid name does not count.
    for (const std::string text : {"cpu", "GPU"}) {
        try {
            NIVRA::INFER::parseInferEngineDeviceType(text);
            ADD_FAILURE() << text;
        } catch (const VmsInvalidParameterException& e) {
            EXPECT_EQ(e.what(), "Unknown infer device: " + text);
        }
    }
}

}  // namespace
