/*
 * Random separable-dense GRU models are written to weight blobs, loaded and run, and the results
 * are compared with a double-precision reference or with an expected error text. SepDenseModel
 * holds the numbers, its writer() turns them into named entries, parse() loads those and build()
 * constructs the runtime from them. The step test lets the network and Reference advance together,
 * so both carry their own state from one step to the next. The failure tests alter the model or
 * the written entries first, and the place of build() inside or outside the checked lambda tells
 * whether construction or run has to refuse.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "GruTestSupport.h"
#include "native/executable-networks/GruSepDenseExecutableNetwork.h"
#include "nivra-common/VmsException.h"

namespace {

using namespace GruTestSupport;
using NIVRA::INFER::GRU::GruSepDenseExecutableNetwork;
using NIVRA::INFER::GRU::GruSepDenseExecutableNetworkRuntime;

// The four sizes are pairwise different, so a matrix with rows and columns exchanged gets another
// shape. The gates and layer 0 read kState + kFeatures = 7 inputs.
constexpr std::size_t kState = 4;
constexpr std::size_t kFeatures = 3;
constexpr std::size_t kMiddle = 6;
constexpr std::size_t kOutputs = 2;

// Every dense map u W + b is a pair: (u W1 + b1) W2 + b2, with W1 in block 1 and W2
// in block 2.
struct Pair {
    // Rows are inputs: for a gate w1 is 7 x 6 and w2 is 6 x 4, with b1 of length 6 and b2 of
    // length 4.
    MatrixValue w1;
    std::vector<float> b1;
    MatrixValue w2;
    std::vector<float> b2;

    // A braced list is evaluated from left to right, so the draws are w1, b1, w2, b2 for a given
    // seed. Reordering the fields would change the random values of the tests.
    static Pair random(Random& r, std::size_t in, std::size_t out) {
        return {r.matrix(in, kMiddle), r.vector(kMiddle), r.matrix(kMiddle, out), r.vector(out)};
    }
    // No activation stands between the two products, so the pair equals one dense map with matrix
    // w1 w2 and bias b1 w2 + b2.
    Vec apply(const Vec& u) const { return dense(dense(u, w1, b1), w2, b2); }
};

// The weights of one network, kept by layer and by pair, whereas the blob groups them by block;
// writer() does the regrouping. The entries of linear, nonLinear and the four norm lists at index
// i belong to layer i, so the six lists must stay equally long.
struct SepDenseModel {
    Pair update;
    Pair reset;
    std::vector<Pair> linear;
    std::vector<Pair> nonLinear;
    // Drawn from the default range around 0, so gains may be negative, unlike those of
    // GruModel::addNorms.
    std::vector<std::vector<float>> linearNormGain;
    std::vector<std::vector<float>> linearNormShift;
    std::vector<std::vector<float>> nonLinearNormGain;
    std::vector<std::vector<float>> nonLinearNormShift;
    MatrixValue last;
    std::vector<float> lastBias;
    // Keys that writer() leaves out altogether, which differs from writing an empty list under the
    // key.
    std::set<std::string> omit;

    // The output width is fixed to kState because layer 0 is mixed with the state and each later
    // layer reads a vector of that width. Only the input width varies: 7 for layer 0, 4
    // afterwards.
    void addLayer(Random& r, std::size_t in) {
        linear.push_back(Pair::random(r, in, kState));
        nonLinear.push_back(Pair::random(r, in, kState));
        linearNormGain.push_back(r.vector(kState));
        linearNormShift.push_back(r.vector(kState));
        nonLinearNormGain.push_back(r.vector(kState));
        nonLinearNormShift.push_back(r.vector(kState));
    }

    // Returns the writer by value, so a test can still add replacement entries for omitted keys
    // before parsing.
    NativeWeightsWriter writer() const {
        NativeWeightsWriter w;
        auto keep = [&](const std::string& key) { return omit.count(key) == 0; };
        // The block number picks the half of each pair and also ends the key: block 2 writes w2 of
        // every linear layer under "WeightLinears2".
        for (int block = 1; block <= 2; ++block) {
            const std::string b = std::to_string(block);
            // Declared inside the loop so that block 2 starts with empty lists instead of
            // appending to those of block 1.
            std::vector<MatrixValue> lw, nw;
            std::vector<std::vector<float>> lb, nb;
            for (const Pair& p : linear) {
                lw.push_back(block == 1 ? p.w1 : p.w2);
                lb.push_back(block == 1 ? p.b1 : p.b2);
            }
            for (const Pair& p : nonLinear) {
                nw.push_back(block == 1 ? p.w1 : p.w2);
                nb.push_back(block == 1 ? p.b1 : p.b2);
            }
            if (keep("WeightLinears" + b))
                w.addMatrixVector("WeightLinears" + b, lw);
            if (keep("BiasLinears" + b))
                w.addFloatVectorVector("BiasLinears" + b, lb);
            if (keep("WeightNonLinears" + b))
                w.addMatrixVector("WeightNonLinears" + b, nw);
            if (keep("BiasNonLinears" + b))
                w.addFloatVectorVector("BiasNonLinears" + b, nb);
            // There is one update and one reset pair whatever the number of layers, so these are
            // single entries and not lists.
            if (keep("WeightGRUs" + b))
                w.addMatrix("WeightGRUs" + b, block == 1 ? update.w1 : update.w2);
            if (keep("BiasGRUs" + b))
                w.addFloatVector("BiasGRUs" + b, block == 1 ? update.b1 : update.b2);
            if (keep("WeightGRU_resets" + b))
                w.addMatrix("WeightGRU_resets" + b, block == 1 ? reset.w1 : reset.w2);
            if (keep("BiasGRU_resets" + b))
                w.addFloatVector("BiasGRU_resets" + b, block == 1 ? reset.b1 : reset.b2);
        }
        // The norm keys carry no block number: normalisation comes once per layer, after both
        // halves of the pair have been applied.
        if (keep("GainLinearNorm"))
            w.addFloatVectorVector("GainLinearNorm", linearNormGain);
        if (keep("BiasLinearNorm"))
            w.addFloatVectorVector("BiasLinearNorm", linearNormShift);
        if (keep("GainNonLinearNorm"))
            w.addFloatVectorVector("GainNonLinearNorm", nonLinearNormGain);
        if (keep("BiasNonLinearNorm"))
            w.addFloatVectorVector("BiasNonLinearNorm", nonLinearNormShift);
        if (keep("Wlast"))
            w.addMatrix("Wlast", last);
        if (keep("Blast"))
            w.addFloatVector("Blast", lastBias);
        return w;
    }
};

// Draws from the caller's generator, whose position afterwards decides the features a test draws
// next. Layer 0 is added outside the loop, so the result has at least one layer even for layers =
// 0.
SepDenseModel sepDenseModel(Random& random, std::size_t layers = 2) {
    SepDenseModel m;
    m.update = Pair::random(random, kState + kFeatures, kState);
    m.reset = Pair::random(random, kState + kFeatures, kState);
    m.addLayer(random, kState + kFeatures);
    // Layers after the first read the new state or the previous layer's output, both kState wide,
    // and no longer see the features.
    for (std::size_t i = 1; i < layers; ++i) {
        m.addLayer(random, kState);
    }
    m.last = random.matrix(kState, kOutputs);
    m.lastBias = random.vector(kOutputs);
    return m;
}

// z, r from the ungated [h, x]; every layer a = relu(LN(DN(a))) + LN(DL(a)); after
// layer 0, h' = z h + (1 - z) c feeds the next; y = sigmoid(a Wlast + Blast).
struct Reference {
    // Held by reference, so the model has to outlive the Reference.
    const SepDenseModel& m;
    Vec h;
    // Advances h and returns the output, so it must be called exactly once per network step.
    Vec step(const Vec& x) {
        // Taken before h changes: both gates read the state of the previous step.
        const Vec v = concat(h, x);
        const Vec z = sigmoid(m.update.apply(v));
        const Vec r = sigmoid(m.reset.apply(v));
        // The reset gate scales the state part alone; the features enter layer 0 unscaled.
        Vec a = concat(mul(h, r), x);
        for (std::size_t i = 0; i < m.nonLinear.size(); ++i) {
            // Both branches read the old a, as the assignment happens after the whole right side
            // is computed.
            a = reluAdd(layerNorm(m.nonLinear[i].apply(a), m.nonLinearNormGain[i], m.nonLinearNormShift[i]),
                        layerNorm(m.linear[i].apply(a), m.linearNormGain[i], m.linearNormShift[i]));
            // A z near 1 keeps the old state. With z = 0.75, h = 0.4 and a = 0.8 the new state is
            // 0.3 + 0.2 = 0.5, which then replaces a as input of what follows.
            if (i == 0) {
                h = mix(z, h, a);
                a = h;
            }
        }
        return sigmoid(dense(a, m.last, m.lastBias));
    }
};

// Tests of construction failures call this inside the checked lambda, since the constructor is
// where those errors are raised.
std::shared_ptr<GruSepDenseExecutableNetworkRuntime> build(const std::shared_ptr<Weight>& weight) {
    return std::make_shared<GruSepDenseExecutableNetworkRuntime>(*weight);
}

TEST(GruSepDenseNetworkTest, StepsMatchTheReferenceAndCarryTheStateUntilReset) {
    // One layer leaves just the recurrent one, two and three add plain layers behind it. The seeds
    // are 41, 42 and 43.
    for (const std::size_t layers : {1u, 2u, 3u}) {
        SCOPED_TRACE(layers);
        Random random(40 + static_cast<unsigned>(layers));
        const SepDenseModel model = sepDenseModel(random, layers);
        const auto weight = parse(model.writer());
        GruSepDenseExecutableNetwork network(build(weight));
        // Starting from zeros also checks that a new network begins with a zero state.
        Reference reference{model, Vec(kState, 0.0)};
        expectStepsThenResetRestarts(
            network, random, kFeatures, [&](const std::vector<float>& x, const std::vector<float>& y) {
                // The reference must step first, because the state comparison below reads the h
                // that this call updates.
                expectClose(y, reference.step(toVec(x)));
                // With one layer too the state moves: the recurrent layer is the only one.
                expectClose(static_cast<const float*>(network.getOutputTensors()[1].data), reference.h);
            });
    }
}

// Walks through the 22 keys in lookup order. The order of the keys vector is therefore part of
// what is tested: i = 0 omits all 22 and expects "WeightLinears1", while the last round omits just
// "Blast".
TEST(GruSepDenseNetworkTest, EveryKeyIsRequiredAndTheFirstMissingOneIsNamed) {
    const std::array<const char*, 6> blockKeys{"WeightLinears",  "BiasLinears", "WeightNonLinears",
                                               "BiasNonLinears", "WeightGRUs",  "BiasGRUs"};
    std::vector<std::string> keys;
    for (const char* b : {"1", "2"}) {
        for (const char* key : blockKeys) {
            keys.push_back(std::string(key) + b);
        }
    }
    for (const char* key :
         {"BiasLinearNorm", "BiasNonLinearNorm", "GainLinearNorm", "GainNonLinearNorm", "WeightGRU_resets1",
          "BiasGRU_resets1", "WeightGRU_resets2", "BiasGRU_resets2", "Wlast", "Blast"}) {
        keys.push_back(key);
    }
    Random random(44);
    SepDenseModel model = sepDenseModel(random);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        // This key and every later one missing: the error names this one.
        model.omit = std::set<std::string>(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.end());
        const auto weight = parse(model.writer());
        // The whole text is compared, including the missing space between the key and "doesn't".
        expectThrow<std::logic_error>([&] { build(weight); }, "ERROR DATA With Key: " + keys[i] + "doesn't exists");
    }
    // Of another type counts as missing.
    model.omit = {"Blast"};
    NativeWeightsWriter writer = model.writer();
    // Two values, as many as the real bias has, so the entry differs in its type and not in its
    // amount of data.
    writer.addMatrix("Blast", constantMatrix(1, 2, 0.0f));
    const auto weight = parse(writer);
    expectThrow<std::logic_error>([&] { build(weight); }, "ERROR DATA With Key: Blastdoesn't exists");
}

TEST(GruSepDenseNetworkTest, ListsTooShortForEveryLayerAreRefusedAtConstruction) {
    // Each case rewrites one list with its last entry dropped (or empty).
    auto shortMatrices = [](NativeWeightsWriter& w, const std::string& key, const std::vector<MatrixValue>& all) {
        // Needs a non-empty list. The default model has two layers, so one entry remains.
        w.addMatrixVector(key, std::vector<MatrixValue>(all.begin(), all.end() - 1));
    };
    auto shortVectors = [](NativeWeightsWriter& w, const std::string& key, const std::vector<std::vector<float>>& all) {
        w.addFloatVectorVector(key, std::vector<std::vector<float>>(all.begin(), all.end() - 1));
    };
    Random random(45);
    const SepDenseModel model = sepDenseModel(random);
    // There are no block-1 non-linear lists here because that case writes empty ones.
    std::vector<MatrixValue> l1, l2, n2;
    std::vector<std::vector<float>> lb1, lb2, nb2;
    for (std::size_t i = 0; i < model.linear.size(); ++i) {
        l1.push_back(model.linear[i].w1);
        l2.push_back(model.linear[i].w2);
        n2.push_back(model.nonLinear[i].w2);
        lb1.push_back(model.linear[i].b1);
        lb2.push_back(model.linear[i].b2);
        nb2.push_back(model.nonLinear[i].b2);
    }
    // The names in keys are omitted from the model's own entries and write then adds the
    // replacements, so the blob holds each key once. Matrices and biases of a pair are shortened
    // together and keep equal counts.
    struct Short {
        const char* name;
        std::set<std::string> keys;
        std::function<void(NativeWeightsWriter&)> write;
    };
    const Short cases[] = {
        {"no block-1 non-linear matrix",
         {"WeightNonLinears1", "BiasNonLinears1"},
         [&](NativeWeightsWriter& w) {
             w.addMatrixVector("WeightNonLinears1", {}).addFloatVectorVector("BiasNonLinears1", {});
         }},
        {"block-1 linear",
         {"WeightLinears1", "BiasLinears1"},
         [&](NativeWeightsWriter& w) {
             shortMatrices(w, "WeightLinears1", l1);
             shortVectors(w, "BiasLinears1", lb1);
         }},
        {"block-2 linear",
         {"WeightLinears2", "BiasLinears2"},
         [&](NativeWeightsWriter& w) {
             shortMatrices(w, "WeightLinears2", l2);
             shortVectors(w, "BiasLinears2", lb2);
         }},
        {"block-2 non-linear",
         {"WeightNonLinears2", "BiasNonLinears2"},
         [&](NativeWeightsWriter& w) {
             shortMatrices(w, "WeightNonLinears2", n2);
             shortVectors(w, "BiasNonLinears2", nb2);
         }},
        {"GainLinearNorm",
         {"GainLinearNorm"},
         [&](NativeWeightsWriter& w) { shortVectors(w, "GainLinearNorm", model.linearNormGain); }},
        {"BiasLinearNorm",
         {"BiasLinearNorm"},
         [&](NativeWeightsWriter& w) { shortVectors(w, "BiasLinearNorm", model.linearNormShift); }},
        {"GainNonLinearNorm",
         {"GainNonLinearNorm"},
         [&](NativeWeightsWriter& w) { shortVectors(w, "GainNonLinearNorm", model.nonLinearNormGain); }},
        {"BiasNonLinearNorm",
         {"BiasNonLinearNorm"},
         [&](NativeWeightsWriter& w) { shortVectors(w, "BiasNonLinearNorm", model.nonLinearNormShift); }},
    };
    for (const Short& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so omitted keys do not pile up from one case to the next.
        SepDenseModel changed = model;
        changed.omit = c.keys;
        NativeWeightsWriter writer = changed.writer();
        c.write(writer);
        const auto weight = parse(writer);
        expectAssert([&] { build(weight); },
                     "GruSepDenseExecutableNetworkRuntime::GruSepDenseExecutableNetworkRuntime: wrong weights' sizes.");
    }
}

// These models pass construction; the mismatch of widths is refused when run is called.
TEST(GruSepDenseNetworkTest, RunRefusesWhatTheWeightsDoNotFit) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and each seeds its own
        // generator.
        void (*change)(SepDenseModel&);
        std::string message;
    };
    const Case cases[] = {
        {"an update pair of another input width",
         [](SepDenseModel& m) {
             Random r(46);
             // The first matrix now has 8 rows, while state and features together give 7 values.
             m.update = Pair::random(r, kState + kFeatures + 1, kState);
         },
         "GruSepDenseExecutableNetworkRuntime::run: incorrect input dimensions."},
        {"a reset pair of another input width",
         [](SepDenseModel& m) {
             Random r(46);
             // The same change on the reset pair is reported by the layer class, so the expected
             // message starts with another class name and expectAssert looks for another source.
             m.reset = Pair::random(r, kState + kFeatures + 1, kState);
         },
         "NivraMlLinearExtLayer::run: incorrect input dimensions."},
        {"block-2 widths differ",
         [](SepDenseModel& m) {
             Random r(46);
             // The non-linear branch yields 5 values and the linear one 4, so the two could not be
             // added.
             m.nonLinear[1] = Pair::random(r, kState, kState + 1);
         },
         "GruSepDenseExecutableNetworkRuntime::run: weight's incorrect dimensions."},
        {"a layer of another input width",
         [](SepDenseModel& m) {
             Random r(46);
             // Both branches change together: they agree with each other on 5 inputs but not with
             // the 4 values they receive.
             m.linear[1] = Pair::random(r, kState + 1, kState);
             m.nonLinear[1] = Pair::random(r, kState + 1, kState);
         },
         "GruSepDenseExecutableNetworkRuntime::run: bias's incorrect dimensions."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reseeded per case, so all cases start from the same model and differ in their change
        // alone.
        Random random(47);
        SepDenseModel model = sepDenseModel(random);
        c.change(model);
        const auto weight = parse(model.writer());
        // Outside the checked lambda, so an assertion raised during construction would fail the
        // test instead of satisfying it.
        const auto runtime = build(weight);
        std::vector<float> input = random.vector(kFeatures);
        std::vector<float> state(kState, 0.0f);
        std::vector<float> output;
        expectAssert([&] { runtime->run(input, state, output); }, c.message);
    }
}

TEST(GruSepDenseNetworkTest, TheNetworkRefusesAnEmptyRuntime) {
    expectAssert([] { GruSepDenseExecutableNetwork network(nullptr); },
                 "GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork: runtimeNetworkPtr is nullptr");
}

}  // namespace
