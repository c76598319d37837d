/*
 * Checks how loadWeight shares parsed weights within the process. Each test builds a blob with
 * NativeWeightsWriter, wraps it in a configuration and compares the returned pointers: equal
 * pointers mean one cached Weight, different pointers mean separate parses. The remaining tests
 * cover version lookup, loads that fail and several threads loading one blob for the first time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "native-weights/NativeWeightsWriter.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/Weight.h"

namespace {

using NIVRA::COMMON::VmsException;
using NIVRA::COMMON::VmsModelLoadingException;
using NIVRA::INFER::ExecutableNetworkConfiguration;
using NIVRA::INFER::InferEngineDeviceType;
using NIVRA::INFER::loadWeight;
using NIVRA::INFER::NativeWeightsWriter;
using Bytes = std::vector<unsigned char>;

// The cache lives for the whole process, so every test uses names of its own.
ExecutableNetworkConfiguration configuration(const std::string& name, Bytes blob,
                                             InferEngineDeviceType device = InferEngineDeviceType::CPU) {
    ExecutableNetworkConfiguration config;
    config.name = name;
    config.deviceToRun = device;
    // Every call wraps its blob in a new vector, so two configurations never share a blob pointer.
    // A cache hit in these tests must come from equal contents.
    config.modelBlob = std::make_shared<Bytes>(std::move(blob));
    return config;
}

Bytes versionBlob(const std::string& version) {
    NativeWeightsWriter writer;
    writer.addString("Version", version).addFloatVector("bias", {1.0f, 2.0f});
    return writer.bytes();
}

TEST(WeightCacheTest, TheSameBytesUnderOneNameAndDeviceGiveTheSameWeight) {
    const auto first = loadWeight(configuration("cache-same", versionBlob("0.0.5")));
    // Another copy of the same bytes, as a second container read would give.
    const auto second = loadWeight(configuration("cache-same", versionBlob("0.0.5")));
    // Compares the pointers, not the contents: both calls must hand out the same object.
    EXPECT_EQ(first, second);
    EXPECT_EQ(NIVRA::INFER::getWeightVersion(*first), "0.0.5");
}

TEST(WeightCacheTest, OtherBytesOrAnotherDeviceAreParsedOnTheirOwn) {
    const auto cpu = loadWeight(configuration("cache-other", versionBlob("0.0.5")));
    // The two version strings have the same length, so the blobs differ in content but not in
    // size. A cache that compared only names and sizes would fail here.
    const auto changed = loadWeight(configuration("cache-other", versionBlob("0.0.6")));
    const auto gpu = loadWeight(configuration("cache-other", versionBlob("0.0.5"), InferEngineDeviceType::GPU_CPU));
    EXPECT_NE(cpu, changed);
    EXPECT_NE(cpu, gpu);
    EXPECT_EQ(NIVRA::INFER::getWeightVersion(*cpu), "0.0.5");
    EXPECT_EQ(NIVRA::INFER::getWeightVersion(*changed), "0.0.6");
    // Loading the other two must not have displaced the first entry.
    EXPECT_EQ(loadWeight(configuration("cache-other", versionBlob("0.0.5"))), cpu);
}

TEST(WeightCacheTest, AnEmptyBlobIsAWeightWithoutVersion) {
    // The blob pointer is set here and the vector has no bytes, which counts as a valid weight. A
    // configuration with no blob at all is refused, as FailedLoadsThrowAndCacheNothing shows.
    const auto first = loadWeight(configuration("cache-empty", {}));
    EXPECT_EQ(loadWeight(configuration("cache-empty", {})), first);
    EXPECT_TRUE(first->values().empty());
    try {
        NIVRA::INFER::getWeightVersion(*first);
        ADD_FAILURE() << "found a version";
    } catch (const VmsException& e) {
        EXPECT_STREQ(e.what(),
                     "VMS exception was thrown in file nivra_weight:267\nFunction: getWeightVersion\nMessage: there "
                     "are no Weight version in Weight ");
    }
}

TEST(WeightCacheTest, AVersionOfAnotherTypeCountsAsNone) {
    NativeWeightsWriter writer;
    writer.addInt("Version", 5);
    const auto weight = loadWeight(configuration("cache-int-version", writer.bytes()));
    EXPECT_THROW(NIVRA::INFER::getWeightVersion(*weight), VmsException);
}

TEST(WeightCacheTest, FailedLoadsThrowAndCacheNothing) {
    ExecutableNetworkConfiguration noBlob;
    noBlob.name = "cache-no-blob";
    try {
        loadWeight(noBlob);
        ADD_FAILURE() << "loaded";
    } catch (const VmsModelLoadingException& e) {
        EXPECT_STREQ(e.what(), "loadWeight(): Model blob is empty.");
    }

    NativeWeightsWriter corrupt;
    // A complete entry comes first, so the load fails at the name length of -1 only after
    // something has been read.
    corrupt.addFloat("first", 1.0f).addRawInt32(-1);
    // The second attempt must fail like the first. Had the first left a partly read Weight in the
    // cache, the second would return it instead of throwing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            loadWeight(configuration("cache-corrupt", corrupt.bytes()));
            ADD_FAILURE() << "loaded";
        } catch (const VmsModelLoadingException& e) {
            EXPECT_STREQ(e.what(), "loadWeight(): Failed to load the weight.");
        }
    }

    // What the reader throws passes out unchanged.
    NativeWeightsWriter negative;
    negative.addHeader("v", 3).addRawInt32(-4);
    EXPECT_THROW(loadWeight(configuration("cache-negative", negative.bytes())), std::length_error);
}

TEST(WeightCacheTest, ConcurrentFirstLoadsOfOneBlobAllGetTheOneWeightThatStays) {
    // Runtimes point into the Weight they were built from, so a Weight handed out must
    // never be dropped from the cache for another parse of the same bytes. A blob that
    // takes a while to parse, and threads released at once, make the parses overlap.
    constexpr int kThreads = 8;
    constexpr int kRounds = 10;
    NativeWeightsWriter writer;
    // 65536 floats make a value of 256 KiB.
    writer.addString("Version", "x").addFloatVector("large", std::vector<float>(1 << 16, 0.5f));
    const Bytes blob = writer.bytes();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // A new name each round makes every round a first load again; with one name, rounds after
        // the first would only test cache hits.
        const std::string name = "cache-race-" + std::to_string(round);
        std::vector<std::shared_ptr<NIVRA::INFER::Weight>> results(kThreads);
        // The count must equal the number of threads, since arrive_and_wait releases nobody until
        // all have arrived.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The index is captured by value because the loop changes it while threads run. Each
            // thread writes only its own element, so no lock is needed, and the joins come before
            // the results are read.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                results[i] = loadWeight(configuration(name, blob));
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // This load runs after all threads have ended, so it shows which Weight the cache kept. A
        // thread holding any other pointer was given one that was later replaced.
        const auto stored = loadWeight(configuration(name, blob));
        for (const auto& weight : results) {
            EXPECT_EQ(weight, stored);
        }
        EXPECT_EQ(NIVRA::INFER::getWeightVersion(*stored), "x");
    }
}

}  // namespace
