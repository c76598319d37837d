#include "nivra-aec/AEC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EchoScene.h"

namespace {

using nivra_aec::AEC;
using nivra_aec::StreamConfig;

StreamConfig configOf(int rate, std::size_t channels) {
    return StreamConfig{rate, channels, rate / 100};
}

std::unique_ptr<AEC> makeAec() {
    std::unique_ptr<AEC> aec(AEC::create());
    EXPECT_NE(aec, nullptr);
    return aec;
}

TEST(AECTest, RefusesFormatsItCannotProcessAndLeavesTheChunk) {
    struct Case {
        std::string name;
        StreamConfig input;
        StreamConfig output;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {"rate 0", {0, 1, 0}, {0, 1, 0}, nivra_aec::kBadSampleRateError},
        {"no channel", {16000, 0, 160}, {16000, 0, 160}, nivra_aec::kBadNumberChannelsError},
        {"20 ms of samples", {16000, 1, 320}, {16000, 1, 320}, nivra_aec::kBadDataLengthError},
        {"output of another rate", {16000, 1, 160}, {32000, 1, 320}, nivra_aec::kBadDataLengthError},
        {"output of other channels", {16000, 1, 160}, {16000, 2, 160}, nivra_aec::kBadDataLengthError},
    };
    auto aec = makeAec();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> chunk(4000, 0.25f);
        std::vector<std::int16_t> chunk16(4000, 1000);
        EXPECT_EQ(aec->process_stream(chunk.data(), c.input, c.output, chunk.data()), c.expected);
        EXPECT_EQ(aec->process_stream(chunk16.data(), c.input, c.output, chunk16.data()), c.expected);
        EXPECT_TRUE(std::all_of(chunk.begin(), chunk.end(), [](float v) { return v == 0.25f; }));
        EXPECT_TRUE(std::all_of(chunk16.begin(), chunk16.end(), [](std::int16_t v) { return v == 1000; }));
    }
    EXPECT_EQ(aec->analyze_reverse_stream(static_cast<const float*>(nullptr), configOf(16000, 1)),
              nivra_aec::kNullPointerError);
    EXPECT_EQ(aec->process_stream(static_cast<const float*>(nullptr), configOf(16000, 1), configOf(16000, 1),
                                  static_cast<float*>(nullptr)),
              nivra_aec::kNullPointerError);
}

TEST(AECTest, ReverseChunksStayUnchangedInEitherForm) {
    auto aec = makeAec();
    const auto far = echo_scene::speechLike(4800, 48000, 3, 140.0f);
    for (int rate : {16000, 48000}) {
        SCOPED_TRACE(rate);
        const StreamConfig stereo = configOf(rate, 2);
        std::vector<float> chunk(far.begin(), far.begin() + 2 * rate / 100);
        const std::vector<float> before = chunk;
        EXPECT_EQ(aec->analyze_reverse_stream(chunk.data(), stereo), 0);
        EXPECT_EQ(chunk, before);
        std::vector<std::int16_t> chunk16(chunk.size());
        std::transform(chunk.begin(), chunk.end(), chunk16.begin(),
                       [](float v) { return static_cast<std::int16_t>(v * 32767.0f); });
        const std::vector<std::int16_t> before16 = chunk16;
        EXPECT_EQ(aec->analyze_reverse_stream(chunk16.data(), stereo), 0);
        EXPECT_EQ(chunk16, before16);
    }
}

// A call over a simulated room: the far end is played and comes back to the
// microphone through the room; first the far end talks alone, then both talk.
struct EchoRun {
    double erleDb = 0.0;
    double siSdrMicDb = 0.0;
    double siSdrOutDb = 0.0;
};

template <typename Sample>
EchoRun runEchoPath(int rate, float delayMs, unsigned seed) {
    constexpr float kSingleTalkSeconds = 6.0f;
    constexpr float kDoubleTalkSeconds = 4.0f;
    const auto singleEnd = static_cast<std::size_t>(kSingleTalkSeconds * static_cast<float>(rate));
    const auto total = singleEnd + static_cast<std::size_t>(kDoubleTalkSeconds * static_cast<float>(rate));
    const auto far = echo_scene::speechLike(total, rate, seed, 120.0f);
    auto near = echo_scene::speechLike(total, rate, seed + 100, 210.0f);
    std::fill(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(singleEnd), 0.0f);
    const auto echo = echo_scene::convolve(far, echo_scene::roomResponse(rate, delayMs, 150.0f, 6.0f, seed + 7));
    std::vector<float> mic(total);
    for (std::size_t i = 0; i < total; ++i) {
        mic[i] = echo[i] + near[i];
    }

    auto aec = makeAec();
    const StreamConfig config = configOf(rate, 1);
    const std::size_t chunk = static_cast<std::size_t>(rate / 100);
    std::vector<float> out(total, 0.0f);
    std::vector<Sample> farChunk(chunk);
    std::vector<Sample> nearChunk(chunk);
    const auto toSample = [](float v) {
        if constexpr (std::is_same_v<Sample, float>) {
            return v;
        } else {
            return static_cast<Sample>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        }
    };
    const auto fromSample = [](Sample v) {
        if constexpr (std::is_same_v<Sample, float>) {
            return v;
        } else {
            return static_cast<float>(v) / 32767.0f;
        }
    };
    for (std::size_t start = 0; start + chunk <= total; start += chunk) {
        for (std::size_t i = 0; i < chunk; ++i) {
            farChunk[i] = toSample(far[start + i]);
            nearChunk[i] = toSample(mic[start + i]);
        }
        EXPECT_EQ(aec->analyze_reverse_stream(farChunk.data(), config), 0);
        EXPECT_EQ(aec->process_stream(nearChunk.data(), config, config, nearChunk.data()), 0);
        for (std::size_t i = 0; i < chunk; ++i) {
            out[start + i] = fromSample(nearChunk[i]);
        }
    }

    EchoRun run;
    // Far-end single talk after convergence: the last two seconds before the near end joins.
    const std::size_t converged = singleEnd - static_cast<std::size_t>(2 * rate);
    run.erleDb = 10.0 * std::log10(echo_scene::energy(mic, converged, singleEnd) /
                                   echo_scene::energy(out, converged, singleEnd));
    run.siSdrMicDb = echo_scene::siSdr(near, mic, singleEnd, total);
    // The engine delays the near end by a few milliseconds: compare at its latency.
    const auto maxLag = static_cast<std::size_t>(rate / 50);
    run.siSdrOutDb = -1000.0;
    std::vector<float> aligned(total, 0.0f);
    for (std::size_t lag = 0; lag < maxLag; ++lag) {
        std::copy(out.begin() + static_cast<std::ptrdiff_t>(lag), out.end(), aligned.begin());
        run.siSdrOutDb = std::max(run.siSdrOutDb, echo_scene::siSdr(near, aligned, singleEnd, total - maxLag));
    }
    return run;
}

TEST(AECTest, CancelsEchoOfDelayedRoomAndKeepsTheNearEnd) {
    for (float delayMs : {40.0f, 80.0f, 120.0f}) {
        SCOPED_TRACE(testing::Message() << "delay " << delayMs << " ms");
        const EchoRun run = runEchoPath<float>(16000, delayMs, 11);
        std::printf("delay %.0f ms: ERLE %.1f dB, near-end SI-SDR mic %.1f dB, out %.1f dB\n", delayMs, run.erleDb,
                    run.siSdrMicDb, run.siSdrOutDb);
        EXPECT_GE(run.erleDb, 20.0);
        EXPECT_GE(run.siSdrOutDb, run.siSdrMicDb - 3.0);
    }
}

TEST(AECTest, SixteenBitChunksAreCancelledAsWell) {
    const EchoRun run = runEchoPath<std::int16_t>(16000, 80.0f, 23);
    std::printf("16-bit: ERLE %.1f dB, near-end SI-SDR mic %.1f dB, out %.1f dB\n", run.erleDb, run.siSdrMicDb,
                run.siSdrOutDb);
    EXPECT_GE(run.erleDb, 20.0);
    EXPECT_GE(run.siSdrOutDb, run.siSdrMicDb - 3.0);
}

// A long echo path: the far end comes back a quarter of a second or more later,
// its chunks delivered up to two chunks early or late and in bursts, as the two
// sides' threads deliver them. The canceller must have found the echo and removed
// most of it after two seconds of far-end speech.
TEST(AECTest, ConvergesWithinTwoSecondsOnALongEchoPath) {
    struct Case {
        float delayMs;
        int jitterChunks;
    };
    constexpr int kRate = 16000;
    constexpr std::size_t kChunk = kRate / 100;
    const std::size_t total = 3 * kRate;
    for (const Case c : {Case{250.0f, 0}, Case{250.0f, 2}, Case{300.0f, 2}}) {
        SCOPED_TRACE(testing::Message() << c.delayMs << " ms, jitter " << c.jitterChunks);
        const auto far = echo_scene::speechLike(total, kRate, 31, 120.0f);
        const auto mic = echo_scene::convolve(far, echo_scene::roomResponse(kRate, c.delayMs, 150.0f, 6.0f, 37));
        auto out = mic;
        auto aec = makeAec();
        const StreamConfig config = configOf(kRate, 1);
        // Far chunk k is delivered in tick k + offset, never before the chunk ahead of it.
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> offset(-c.jitterChunks, c.jitterChunks);
        std::size_t nextFar = 0;
        std::size_t due = 0;
        const std::size_t chunks = total / kChunk;
        for (std::size_t tick = 0; tick < chunks; ++tick) {
            while (nextFar < chunks) {
                due = std::max(due, static_cast<std::size_t>(std::max(0, static_cast<int>(nextFar) + offset(rng))));
                if (due > tick) {
                    break;
                }
                ASSERT_EQ(aec->analyze_reverse_stream(&far[nextFar * kChunk], config), 0);
                ++nextFar;
            }
            ASSERT_EQ(aec->process_stream(&out[tick * kChunk], config, config, &out[tick * kChunk]), 0);
        }
        const double erleDb =
            10.0 * std::log10(echo_scene::energy(mic, 2 * kRate, total) / echo_scene::energy(out, 2 * kRate, total));
        std::printf("%.0f ms, jitter %d: ERLE after 2 s %.1f dB\n", c.delayMs, c.jitterChunks, erleDb);
        EXPECT_GE(erleDb, 20.0);
    }
}

// A steady far end (pink-ish noise) over a room whose tail outlasts the engine's
// filter: the echo must stay removed for the whole call, not only at its start.
TEST(AECTest, KeepsTheEchoOfASteadyFarEndRemovedOverTheCall) {
    constexpr int kRate = 16000;
    constexpr std::size_t kChunk = kRate / 100;
    const std::size_t total = 24 * kRate;
    std::mt19937 rng(41);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> far(total);
    float state = 0.0f;
    for (float& v : far) {
        state = 0.9f * state + gauss(rng);
        v = 0.03f * state;
    }
    const auto mic = echo_scene::convolve(far, echo_scene::roomResponse(kRate, 100.0f, 150.0f, 6.0f, 43));
    auto out = mic;
    auto aec = makeAec();
    const StreamConfig config = configOf(kRate, 1);
    for (std::size_t start = 0; start + kChunk <= total; start += kChunk) {
        ASSERT_EQ(aec->analyze_reverse_stream(&far[start], config), 0);
        ASSERT_EQ(aec->process_stream(&out[start], config, config, &out[start]), 0);
    }
    for (const int second : {4, 12, 24}) {
        const auto end = static_cast<std::size_t>(second * kRate);
        const double erleDb = 10.0 * std::log10(echo_scene::energy(mic, end - kRate, end) /
                                                echo_scene::energy(out, end - kRate, end));
        std::printf("steady far end: ERLE in second %d %.1f dB\n", second, erleDb);
        EXPECT_GE(erleDb, 25.0) << "second " << second;
    }
}

// One of the echo benchmark's calls through the canceller, its far end delivered
// on the benchmark's schedule; the output.
std::vector<float> runCall(const echo_scene::Call& call, int rate, int jitter, unsigned seed) {
    const StreamConfig config = configOf(rate, 1);
    const auto chunk = static_cast<std::size_t>(rate / 100);
    const std::size_t chunks = call.mic.size() / chunk;
    auto aec = makeAec();
    std::vector<float> out = call.mic;
    echo_scene::drive(
        chunks, echo_scene::makeSchedule(chunks, jitter, seed),
        [&](std::size_t k) { EXPECT_EQ(aec->analyze_reverse_stream(&call.far[k * chunk], config), 0); },
        [&](std::size_t n) { EXPECT_EQ(aec->process_stream(&out[n * chunk], config, config, &out[n * chunk]), 0); });
    return out;
}

double erleDb(const echo_scene::Call& call, const std::vector<float>& out, std::size_t begin, std::size_t end) {
    return 10.0 * std::log10(echo_scene::energy(call.mic, begin, end) / echo_scene::energy(out, begin, end));
}

// A voiced far end leaves most bins above a few kilohertz faint; at 48 kHz the
// long filter must not drift there on the near end's noise and let the echo back
// (the benchmark's call: a 100 ms path).
TEST(AECTest, KeepsTheEchoOfSpeechRemovedAtFortyEightKilohertz) {
    constexpr int kRate = 48000;
    const auto call = echo_scene::makeCall(kRate, 100.0f, echo_scene::FarEnd::Speech, 15);
    const auto out = runCall(call, kRate, 0, 15);
    // Every half second from 2 s on, outside double talk and the two seconds after it.
    double worst = 1000.0;
    double worstAt = 0.0;
    for (double end = 2.0; end <= 60.0; end += 0.5) {
        const double begin = end - 0.5;
        const bool talk = std::any_of(std::begin(echo_scene::kDoubleTalk), std::end(echo_scene::kDoubleTalk),
                                      [&](const auto& span) { return begin < span[1] + 2.0 && end > span[0]; });
        if (talk) {
            continue;
        }
        const double erle =
            erleDb(call, out, static_cast<std::size_t>(begin * kRate), static_cast<std::size_t>(end * kRate));
        if (erle < worst) {
            worst = erle;
            worstAt = end;
        }
    }
    std::printf("48 kHz, 100 ms: worst half second %.1f dB (ending at %.1f s)\n", worst, worstAt);
    EXPECT_GE(worst, 20.0) << "at " << worstAt << " s";
}

// A long path at 48 kHz: most of the echo must be gone two seconds into the call.
TEST(AECTest, RemovesTheEchoOfALongPathWithinTwoSecondsAtFortyEightKilohertz) {
    constexpr int kRate = 48000;
    const auto call = echo_scene::makeCall(kRate, 250.0f, echo_scene::FarEnd::Speech, 18, 3.0);
    for (const int jitter : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "jitter " << jitter);
        const auto out = runCall(call, kRate, jitter, 18);
        const double erle = erleDb(call, out, kRate * 3 / 2, kRate * 2);
        std::printf("48 kHz, 250 ms, jitter %d: ERLE at 2 s %.1f dB\n", jitter, erle);
        EXPECT_GE(erle, 20.0);
    }
}

// The near end talks softly (14 dB below the echo) in the call's first half
// second, with the far end silent or talking too: until the canceller knows where
// the echo is, it must not take the near end away with it.
TEST(AECTest, KeepsTheNearEndsFirstWordsAudible) {
    struct Case {
        int rate;
        bool farTalks;
    };
    for (const Case c : {Case{16000, false}, Case{16000, true}, Case{48000, false}, Case{48000, true}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, far end " << (c.farTalks ? "talking" : "silent"));
        const int rate = c.rate;
        const std::size_t total = 2 * static_cast<std::size_t>(rate);
        const std::size_t words = static_cast<std::size_t>(rate) / 2;
        std::vector<float> far = echo_scene::speechLike(total, rate, 51, 120.0f);
        if (!c.farTalks) {
            std::fill(far.begin(), far.begin() + static_cast<std::ptrdiff_t>(words), 0.0f);
        }
        auto near = echo_scene::speechLike(total, rate, 151, 210.0f);
        std::fill(near.begin() + static_cast<std::ptrdiff_t>(words), near.end(), 0.0f);
        for (float& v : near) {
            v *= 0.1f;
        }
        const auto echo = echo_scene::convolve(far, echo_scene::roomResponse(rate, 150.0f, 200.0f, 6.0f, 58));
        echo_scene::Call call{far, near, std::vector<float>(total)};
        for (std::size_t i = 0; i < total; ++i) {
            call.mic[i] = echo[i] + near[i];
        }
        const auto out = runCall(call, rate, 2, 51);
        // The near end's share in the output (residual echo apart), at the canceller's latency.
        double kept = -1000.0;
        for (std::size_t lag = 0; lag < static_cast<std::size_t>(rate / 50); ++lag) {
            double dot = 0.0;
            for (std::size_t i = 0; i < words; ++i) {
                dot += static_cast<double>(near[i]) * out[i + lag];
            }
            const double share = dot / echo_scene::energy(near, 0, words);
            kept = std::max(kept, 20.0 * std::log10(std::max(share, 1e-10)));
        }
        std::printf("%d Hz, far end %s: near end's first half second kept at %.1f dB\n", rate,
                    c.farTalks ? "talking" : "silent", kept);
        EXPECT_GE(kept, -5.5);
    }
}

}  // namespace
