// The sine source: frame sizes, tone and peak for each format, its timer's name
// and interval, the calling-order answers, and a run on real timer threads.
#include "win/AudioSineGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace Nivra::MediaSP {
namespace {

// Records the timers and lets the test tick them by hand.
class ManualTimers : public Utils::ITimerManager {
public:
    // No thread is started here: a callback runs only when a test calls Tick. A name already in
    // the map is refused and its first entry stays as it was, which the blocked-generator check
    // further down relies on.
    Utils::TimerResult CreateTimer(const std::string& timerId, std::uint32_t intervalMS, Callback callback) override {
        if (timers.count(timerId) != 0) {
            return Utils::TimerResult::AlreadyExists;
        }
        timers[timerId] = {intervalMS, std::move(callback)};
        return Utils::TimerResult::Ok;
    }
    Utils::TimerResult DestroyTimer(const std::string& timerId) override {
        // erase returns how many entries it removed, 0 or 1 in a map, so destroying the same timer
        // twice gives Ok and then NotFound.
        return timers.erase(timerId) == 1 ? Utils::TimerResult::Ok : Utils::TimerResult::NotFound;
    }
    void Tick(const std::string& timerId) {
        // The callback is copied out of the map before it runs, so it may destroy its own timer
        // without destroying the function being executed. An id that is not registered makes at()
        // throw, which fails the test.
        auto callback = timers.at(timerId).second;
        callback(timerId);
    }

    // Keyed by timer id, each entry holding the interval and the callback. It is public so that
    // tests can read both and take a callback away before its timer is destroyed.
    std::map<std::string, std::pair<std::uint32_t, Callback>> timers;
};

// Keeps a copy of the bytes of each delivered frame, so the checks after a tick don't depend on
// how long the buffer stays valid. The callback holds a pointer to this object, which must
// therefore outlive the ticks.
struct Frames {
    std::vector<std::vector<std::uint8_t>> frames;
    ISourceMedia::FrameCallback Callback() {
        return [this](const MediaFrameBuffer& buffer) { frames.emplace_back(buffer.data, buffer.data + buffer.size); };
    }
};

// The first channel's samples as floats.
std::vector<float> FirstChannel(const std::vector<std::uint8_t>& frame, const AudioSampleSpec& spec,
                                std::size_t frameCount) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < frameCount; ++i) {
        // An index in samples, not bytes: with two channels, sample frame 10 starts at sample 20,
        // which is byte 40 for 16-bit audio.
        const std::size_t at = i * spec.channels;
        if (spec.format == AudioSampleFormat::Float) {
            float value;
            // Copying avoids reading a float through a byte pointer, which would break the
            // aliasing rule and could be misaligned.
            std::memcpy(&value, frame.data() + at * 4, 4);
            samples.push_back(value);
        } else {
            std::int16_t value;
            std::memcpy(&value, frame.data() + at * 2, 2);
            // Brings 16-bit samples to the scale of the float format, so one expected sine serves
            // both: a stored 29491 reads back as about 0.9.
            samples.push_back(static_cast<float>(value) / 32768.0f);
        }
    }
    return samples;
}

TEST(AudioSineGeneratorTest, EachTickDeliversOneFrameOfA330HzSineOfPeakPoint9) {
    struct Case {
        AudioFrameSpec spec;
        std::uint64_t frameBytes;
        std::size_t framesGenerated;
    };
    // Bytes are rate x channels x sample size x duration: 32000 x 1 x 4 x 0.010 = 1280. The last
    // row is the uneven one: 44100 Hz for 15 ms is 661.5 sample frames or 1323 bytes, of which 661
    // whole sample frames fill 1322.
    const Case cases[] = {
        {{{AudioSampleFormat::Float, 32000, 1}, 10}, 1280, 320},
        {{{AudioSampleFormat::Short, 16000, 2}, 20}, 1280, 320},
        {{{AudioSampleFormat::Short, 44100, 1}, 15}, 1323, 661},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        auto timers = std::make_shared<ManualTimers>();
        auto generator = std::make_shared<AudioSineGenerator>(timers, std::make_shared<AudioFrameSpec>(c.spec));
        Frames received;
        ASSERT_EQ(generator->Start(received.Callback()), MediaSPErr::NoError);
        ASSERT_EQ(timers->timers.count(generator->TimerId()), 1u);
        EXPECT_EQ(timers->timers.at(generator->TimerId()).first, c.spec.durationMs);
        // A tenth of a second of tone, tick by tick.
        const int ticks = static_cast<int>(100 / c.spec.durationMs);
        // Integer division gives 10, 5 and 6 ticks for the three cases, so the 15 ms case covers
        // only 90 ms.
        for (int i = 0; i < ticks; ++i) {
            timers->Tick(generator->TimerId());
        }
        ASSERT_EQ(received.frames.size(), static_cast<std::size_t>(ticks));
        // Samples of successive ticks are joined into one run, so a phase jump at a frame border
        // would show up in the comparison below.
        std::vector<float> tone;
        for (const auto& frame : received.frames) {
            ASSERT_EQ(frame.size(), c.frameBytes);
            const auto samples = FirstChannel(frame, c.spec.sampleSpec, c.framesGenerated);
            tone.insert(tone.end(), samples.begin(), samples.end());
            if (c.spec.sampleSpec.channels == 2) {
                std::int16_t left, right;
                // In 16-bit stereo a sample frame takes 4 bytes, so bytes 40 and 42 are the left
                // and right samples of sample frame 10.
                std::memcpy(&left, frame.data() + 40, 2);
                std::memcpy(&right, frame.data() + 42, 2);
                EXPECT_EQ(left, right);
            }
            if (c.frameBytes % 2 == 1) {
                EXPECT_EQ(frame.back(), 0) << "no whole sample frame is left for the last byte";
            }
        }
        const double rate = c.spec.sampleSpec.sampleRate;
        float peak = 0.0f;
        for (std::size_t i = 0; i < tone.size(); ++i) {
            // The phase follows the count of samples generated, not elapsed time: at 44100 Hz each
            // tick advances it by 661 samples, and the missing half sample is not made up.
            const double expected = 0.9 * std::sin(2.0 * M_PI * 330.0 * static_cast<double>(i) / rate);
            ASSERT_NEAR(tone[i], expected, 1e-3) << i;
            peak = std::max(peak, std::abs(tone[i]));
        }
        // The samples need not land exactly on a crest: at 16 kHz one cycle has only about 48 of
        // them, so the highest may stay slightly below 0.9.
        EXPECT_NEAR(peak, 0.9f, 2e-3f);
        ASSERT_EQ(generator->Stop(), MediaSPErr::NoError);
        EXPECT_TRUE(timers->timers.empty());
    }
}

TEST(AudioSineGeneratorTest, NamesItsTimersByInstanceAndAnswersOutOfOrderCalls) {
    auto timers = std::make_shared<ManualTimers>();
    auto spec = std::make_shared<AudioFrameSpec>();
    auto first = std::make_shared<AudioSineGenerator>(timers, spec);
    auto second = std::make_shared<AudioSineGenerator>(timers, spec);
    const auto number = [](const std::string& id) { return std::stoul(id.substr(id.find('-') + 1)); };
    EXPECT_EQ(first->TimerId().rfind("AudioSineGenerator-", 0), 0u);
    // The numbers are consecutive only because nothing else creates a generator between these two,
    // so keep the two constructions next to each other.
    EXPECT_EQ(number(second->TimerId()), number(first->TimerId()) + 1);

    Frames received;
    EXPECT_EQ(first->Stop(), MediaSPErr::NotStarted);
    ASSERT_EQ(first->Start(received.Callback()), MediaSPErr::NoError);
    // The refused second Start must not register anything, which the count of two timers below
    // confirms once the second generator runs.
    EXPECT_EQ(first->Start(received.Callback()), MediaSPErr::AlreadyStarted);
    ASSERT_EQ(second->Start(received.Callback()), MediaSPErr::NoError);
    EXPECT_EQ(timers->timers.size(), 2u);
    // The call answers 0 even while the generator runs, and the callback fails the test if it is
    // ever called.
    EXPECT_EQ(first->EnableClippingDetection([](float) { FAIL(); }), 0);

    // A timer of the same name still registered is refused, and the generator stays stopped.
    auto blocked = std::make_shared<AudioSineGenerator>(timers, spec);
    // Takes the generator's name before it starts, so its own CreateTimer call gets AlreadyExists.
    timers->CreateTimer(blocked->TimerId(), 10, [](const std::string&) {});
    EXPECT_EQ(blocked->Start(received.Callback()), MediaSPErr::InternalError);
    EXPECT_EQ(blocked->Stop(), MediaSPErr::NotStarted);

    // The constructor accepts a missing timer manager or spec; it is Start that reports it.
    EXPECT_EQ(AudioSineGenerator(nullptr, spec).Start(received.Callback()), MediaSPErr::InvalidArgument);
    EXPECT_EQ(AudioSineGenerator(timers, nullptr).Start(received.Callback()), MediaSPErr::InvalidArgument);

    // Releasing the last reference to a running generator ends its timer; a tick
    // that still comes finds the generator gone and delivers nothing.
    const std::string firstTimer = first->TimerId();
    // Copied before the release, because destroying the timer removes the map entry that holds it.
    auto lateTick = timers->timers.at(firstTimer).second;
    first.reset();
    EXPECT_EQ(timers->timers.count(firstTimer), 0u);
    received.frames.clear();
    lateTick(firstTimer);
    EXPECT_TRUE(received.frames.empty());

    // A stopped generator starts again from phase 0.
    timers->Tick(second->TimerId());
    ASSERT_EQ(second->Stop(), MediaSPErr::NoError);
    ASSERT_EQ(second->Start(received.Callback()), MediaSPErr::NoError);
    timers->Tick(second->TimerId());
    ASSERT_EQ(received.frames.size(), 2u);
    // A 10 ms frame of 330 Hz holds 3.3 cycles, so a phase carried over the restart would make the
    // second frame differ.
    EXPECT_EQ(received.frames[0], received.frames[1]);
}

// Real timer threads: two generators tick on their own threads while the owner
// stops, restarts and releases them.
TEST(AudioSineGeneratorTest, RunsOnTimerThreadsWhileTheOwnerStopsAndRestarts) {
    auto timers = std::make_shared<Utils::TimerManager>();
    // 2 ms at 16 kHz is 32 float samples, the 128 bytes checked in the callback; so short a period
    // keeps the rounds quick.
    auto spec = std::make_shared<AudioFrameSpec>(AudioFrameSpec{{AudioSampleFormat::Float, 16000, 1}, 2});
    // Shared with the timer threads, which may tick once more after the test ends.
    struct Ticks {
        std::mutex mutex;
        std::condition_variable ticked;
        // The generator's address serves only as a key and is never dereferenced, so a tick after
        // its release does no harm here.
        std::map<const void*, int> counts;
    };
    auto ticks = std::make_shared<Ticks>();
    auto a = std::make_shared<AudioSineGenerator>(timers, spec);
    auto b = std::make_shared<AudioSineGenerator>(timers, spec);
    const auto callbackFor = [ticks](const void* owner) {
        return [ticks, owner](const MediaFrameBuffer& buffer) {
            EXPECT_EQ(buffer.size, 128u);
            std::lock_guard lock(ticks->mutex);
            ++ticks->counts[owner];
            ticks->ticked.notify_all();
        };
    };
    const auto waitFor = [ticks](const void* owner, int count) {
        std::unique_lock lock(ticks->mutex);
        // The predicate runs under the lock, and indexing adds a count of zero for an owner that
        // has not ticked yet. After five seconds the wait gives up and returns false.
        return ticks->ticked.wait_for(lock, std::chrono::seconds(5), [&] { return ticks->counts[owner] >= count; });
    };
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(a->Start(callbackFor(a.get())), MediaSPErr::NoError);
        ASSERT_EQ(b->Start(callbackFor(b.get())), MediaSPErr::NoError);
        // Counts are not reset between rounds, so the targets rise 3, 6, 9.
        ASSERT_TRUE(waitFor(a.get(), round * 3));
        ASSERT_TRUE(waitFor(b.get(), round * 3));
        ASSERT_EQ(a->Stop(), MediaSPErr::NoError);
        ASSERT_EQ(b->Stop(), MediaSPErr::NoError);
    }
    // One generator is released while running and the other after Stop, so both ways of ending are
    // exercised on real threads.
    ASSERT_EQ(a->Start(callbackFor(a.get())), MediaSPErr::NoError);
    a.reset();
    b.reset();
}

}  // namespace
}  // namespace Nivra::MediaSP
