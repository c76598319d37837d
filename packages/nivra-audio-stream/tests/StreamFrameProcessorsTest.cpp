/*
 * Checks how a stream drives its chain of processors: order, the enabled flag, lookup and removal
 * by handle, descriptor changes and destruction. Recording processors write their calls into one
 * log, and the tests compare it with the expected sequence, clearing it between phases. A handle
 * is the raw address of a processor, which the tests take from the shared pointer they added. A
 * second kind of processor covers composite frames.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nivra-audio-stream/StreamFrameProcessors.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::FrameProcessorBase;
using NIVRA::FrameProcessorWithStreamDescriptor;
using NIVRA::Audio::CompositeFrame;
using NIVRA::Audio::MultiStreamDescriptor;
using NIVRA::Audio::StreamDescriptor;
using SingleStream = NIVRA::StreamFrameProcessors<float, StreamDescriptor>;
using MultiStream = NIVRA::StreamFrameProcessors<CompositeFrame<float>, MultiStreamDescriptor>;

using Log = std::vector<std::string>;

// Records every call in a log shared by the processors of one stream and applies
// its own step to the samples, so that the order of the steps shows in the frame.
class RecordingProcessor : public FrameProcessorWithStreamDescriptor<float, StreamDescriptor> {
public:
    RecordingProcessor(std::string name, Log& log, const StreamDescriptor& descriptor,
                       std::function<void(std::vector<float>&)> step = {})
        : FrameProcessorWithStreamDescriptor(descriptor),
          m_name(std::move(name)),
          m_log(log),
          m_step(std::move(step)) {}

    void process(std::vector<float>& frame) override {
        // Logged before the step runs, so a step that throws still leaves its entry.
        m_log.push_back(m_name + ".process");
        if (m_step) {
            m_step(frame);
        }
    }
    void flush() override { m_log.push_back(m_name + ".flush"); }
    void finalize() override { m_log.push_back(m_name + ".finalize"); }
    void setStreamDescriptor(const StreamDescriptor& descriptor) override {
        m_log.push_back(m_name + ".setStreamDescriptor " + std::to_string(descriptor.frameDurationMs) + "/" +
                        std::to_string(descriptor.samplingRate));
    }

private:
    std::string m_name;
    // Held by reference, so the log must outlive every call made on the processor.
    Log& m_log;
    std::function<void(std::vector<float>&)> m_step;
};

// The text of a failed handle check, with the line cut out.
std::string handleFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const NIVRA::COMMON::VmsException& e) {
        const std::string text = e.what();
        const std::string prefix = "VMS exception was thrown in file nivra_streamframeprocessors:";
        // rfind from position 0 can match only at the start. A text with another prefix is
        // returned whole, so the caller's comparison fails and shows it.
        if (text.rfind(prefix, 0) != 0) {
            return text;
        }
        // The first newline ends the part with the line number; what stays is the function and
        // message.
        return text.substr(text.find('\n') + 1);
    }
    return "no exception";
}

class StreamFrameProcessorsTest : public ::testing::Test {
protected:
    // The returned pointer shares ownership with the stream. A test that checks the release of a
    // processor has to drop it first.
    std::shared_ptr<RecordingProcessor> add(const std::string& name, bool enabled,
                                            std::function<void(std::vector<float>&)> step = {}) {
        auto processor = std::make_shared<RecordingProcessor>(name, log, descriptor, std::move(step));
        processor->setEnabled(enabled);
        stream.addProcessor(processor);
        return processor;
    }

    // The descriptor comes before the stream because the stream is built from it. The log is
    // destroyed before the stream, so a recording processor must not write to it from its
    // destructor.
    StreamDescriptor descriptor{10, 16000};
    SingleStream stream{descriptor};
    Log log;
};

TEST_F(StreamFrameProcessorsTest, EnabledProcessorsRunInOrderOnTheSameFrame) {
    add("A", true, [](std::vector<float>& frame) {
        for (float& sample : frame)
            sample *= 2.0f;
    });
    // Disabled: if it ran, the frame would end up empty.
    add("B", false, [](std::vector<float>& frame) { frame.clear(); });
    add("C", true, [](std::vector<float>& frame) {
        for (float& sample : frame)
            sample += 1.0f;
    });
    std::vector<float> frame{1.0f, -0.5f};
    stream.processFrame(frame);
    // 1.0 * 2 + 1 = 3 and -0.5 * 2 + 1 = 0. In the reverse order the result would be 4 and 1.
    EXPECT_EQ(frame, (std::vector<float>{3.0f, 0.0f}));
    EXPECT_EQ(log, (Log{"A.process", "C.process"}));
}

TEST_F(StreamFrameProcessorsTest, FlushReachesEnabledOnlyAndFinalizeReachesAll) {
    // A disabled processor separates the two calls: flush skips it, finalize does not.
    add("A", false);
    add("B", true);
    stream.flush();
    EXPECT_EQ(log, (Log{"B.flush"}));
    log.clear();
    stream.finalize();
    EXPECT_EQ(log, (Log{"A.finalize", "B.finalize"}));
}

TEST_F(StreamFrameProcessorsTest, ExceptionEndsThePass) {
    add("A", true, [](std::vector<float>&) { throw std::runtime_error("model failed"); });
    add("B", true);
    // 10 ms at 16000 Hz make 160 samples.
    std::vector<float> frame(160);
    // The exception reaches the caller with its own type, and B after it is not run.
    EXPECT_THROW(stream.processFrame(frame), std::runtime_error);
    EXPECT_EQ(log, (Log{"A.process"}));
}

TEST_F(StreamFrameProcessorsTest, RemovingTheMiddleFinalisesItAndKeepsTheOrder) {
    add("A", true);
    auto middle = add("B", true);
    add("C", true);
    std::weak_ptr<RecordingProcessor> released = middle;
    // Taken before the reset below, which empties the pointer; the stream still keeps the object
    // alive.
    const FrameProcessorBase* handle = middle.get();
    // Leaves the stream as the only owner, without which the weak pointer could not expire on
    // removal.
    middle.reset();

    stream.removeProcessor(handle);
    EXPECT_EQ(log, (Log{"B.finalize"}));
    EXPECT_TRUE(released.expired());

    log.clear();
    std::vector<float> frame(160);
    stream.processFrame(frame);
    EXPECT_EQ(log, (Log{"A.process", "C.process"}));
}

TEST_F(StreamFrameProcessorsTest, UnknownHandlesThrowAndChangeNothing) {
    auto kept = add("A", true);
    // Keeping this pointer holds the removed object alive, so its address cannot be reused and the
    // handle is refused only because it has left the chain.
    auto removed = add("B", true);
    const FrameProcessorBase* removedHandle = removed.get();
    stream.removeProcessor(removedHandle);
    RecordingProcessor stranger("X", log, descriptor);
    // Drops the finalize entry that removing B has just written.
    log.clear();

    const char* const removeText = "Function: removeProcessor\nMessage: Wrong frame processor handle";
    const char* const getText = "Function: getProcessor\nMessage: Wrong frame processor handle";
    // A removed processor, one that was never added, and null. The casts give the list a single
    // element type, which the loop needs to deduce it.
    for (const FrameProcessorBase* handle : {removedHandle, static_cast<const FrameProcessorBase*>(&stranger),
                                             static_cast<const FrameProcessorBase*>(nullptr)}) {
        EXPECT_EQ(handleFailure([&] { stream.removeProcessor(handle); }), removeText);
        EXPECT_EQ(handleFailure([&] { stream.getProcessor(handle); }), getText);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(stream.getProcessor(kept.get()), kept);
    std::vector<float> frame(160);
    stream.processFrame(frame);
    EXPECT_EQ(log, (Log{"A.process"}));
}

TEST_F(StreamFrameProcessorsTest, NewDescriptorIsValidatedBeforeItReachesEveryProcessor) {
    add("A", false);
    add("B", true);
    // The disabled A must get the new descriptor as well, before or after it is enabled.
    stream.setStreamDescriptor(StreamDescriptor{10, 44100});
    EXPECT_EQ(log, (Log{"A.setStreamDescriptor 10/44100", "B.setStreamDescriptor 10/44100"}));
    EXPECT_EQ(stream.getStreamDescriptor().samplingRate, 44100);

    log.clear();
    // 11025 is not an accepted rate. The refusal must come before any processor is told and must
    // leave 10/44100 in place.
    EXPECT_THROW(stream.setStreamDescriptor(StreamDescriptor{10, 11025}), NIVRA::COMMON::VmsException);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(stream.getStreamDescriptor().samplingRate, 44100);
    EXPECT_EQ(stream.getStreamDescriptor().frameDurationMs, 10);
}

TEST_F(StreamFrameProcessorsTest, DestructionReleasesWithoutFlushOrFinalize) {
    std::weak_ptr<RecordingProcessor> released;
    {
        SingleStream local{descriptor};
        auto processor = std::make_shared<RecordingProcessor>("A", log, descriptor);
        processor->setEnabled(true);
        released = processor;
        // Moving the pointer in makes the stream the sole owner, so the end of this scope has to
        // release the processor.
        local.addProcessor(std::move(processor));
    }
    EXPECT_TRUE(released.expired());
    EXPECT_TRUE(log.empty());
}

TEST(StreamFrameProcessorsConstructionTest, RefusesInvalidDescriptors) {
    EXPECT_THROW(SingleStream(StreamDescriptor{25, 16000}), NIVRA::COMMON::VmsException);
    // Both durations are wrong here, because one valid duration would be enough for a pair to
    // pass.
    EXPECT_THROW(MultiStream(MultiStreamDescriptor{25, 25, 16000, 16000}), NIVRA::COMMON::VmsException);
    const SingleStream valid(StreamDescriptor{32, 16000});
    // 32 * 16000 / 1000 = 512 samples; multiplying first keeps the integer division exact.
    EXPECT_EQ(valid.getStreamDescriptor().frameDurationMs * valid.getStreamDescriptor().samplingRate / 1000, 512);
}

// The composite stream runs its processors on both sides of one composite frame.
class SideAppender : public FrameProcessorWithStreamDescriptor<CompositeFrame<float>, MultiStreamDescriptor> {
public:
    SideAppender(const MultiStreamDescriptor& descriptor, float value)
        : FrameProcessorWithStreamDescriptor(descriptor), m_value(value) {}
    void process(CompositeFrame<float>& frame) override {
        frame.stream0.push_back(m_value);
        // Calling back() on an empty vector is undefined, so an empty second side is left alone.
        if (!frame.stream1.empty()) {
            frame.stream1.back() += m_value;
        }
    }

private:
    float m_value;
};

TEST(MultiStreamFrameProcessorsTest, ProcessesCompositeFramesInOrder) {
    // The two sides differ in duration and rate, so a mix-up of the rates would show in the last
    // check.
    const MultiStreamDescriptor descriptor{10, 20, 16000, 48000};
    MultiStream stream(descriptor);
    for (float value : {1.0f, 2.0f}) {
        auto processor = std::make_shared<SideAppender>(descriptor, value);
        processor->setEnabled(true);
        stream.addProcessor(processor);
    }
    // The first side starts empty and collects 1 and 2 in the order of the processors. The second
    // has one sample that both add to: 0.5 + 1 + 2 = 3.5.
    CompositeFrame<float> frame{{}, {0.5f}};
    stream.processFrame(frame);
    EXPECT_EQ(frame.stream0, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(frame.stream1, (std::vector<float>{3.5f}));
    EXPECT_EQ(stream.getStreamDescriptor().samplingRate1, 48000);
}

}  // namespace
