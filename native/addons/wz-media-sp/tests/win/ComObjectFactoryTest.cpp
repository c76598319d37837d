// The COM object factory over the simulated machine: where its calls and releases
// run, how it lives and ends, and the error texts of its log lines.
#include "SimWorld.h"
#include "win/ComObjectFactory.h"
#include "win/ComThreadInitializer.h"
#include "win/ErrorText.h"

#include <future>
#include <mutex>
#include <thread>

namespace Nivra::MediaSP::Win {
namespace {

using Testing::kMicrophone;
using Testing::kSpeakers;

// Drives the COM object factory, the per-thread COM initialiser and the error-text functions
// against a simulated Windows audio machine. A factory yields an enumerator, the enumerator leads
// to devices, and a device is activated into clients and meters, while sim calls inject failures
// between these steps. Results come back to the test at once, but releases run later as dispatcher
// tasks, so the tests wait for those tasks before they judge thread ids or object counts. The
// initialiser test runs on a fresh thread because COM state belongs to a thread.
class ComObjectFactoryTest : public Testing::SimWorld {};

DWORD WorkerId(Utils::Dispatcher& dispatcher) {
    return dispatcher.AddTaskWithResult([] { return GetCurrentThreadId(); }).get();
}

TEST_F(ComObjectFactoryTest, CallsRunOnTheDispatcherWithComAndReleasesGoBackThere) {
    auto dispatcher = std::make_shared<Utils::Dispatcher>();
    const DWORD worker = WorkerId(*dispatcher);
    // The observer runs on whichever thread releases an object, while the test thread reads the
    // list at the end, so both take this lock.
    std::mutex mutex;
    std::vector<std::pair<std::string, DWORD>> released;
    sim::SetReleaseObserver([&](const char* name, DWORD thread) {
        std::lock_guard lock(mutex);
        released.emplace_back(name, thread);
    });
    // The counter is a running total, so only its change over this test is compared.
    const auto callsWithoutCom = sim::CallsWithoutCom();
    std::thread([&] {
        // A thread without COM of its own: everything must run on the worker.
        auto factory = ComObjectFactory::Create(dispatcher);
        // A failed ASSERT returns from the thread's lambda only; the join and the checks after it
        // still run.
        ASSERT_TRUE(factory);
        auto enumerator = factory->GetDeviceEnumerator();
        ASSERT_TRUE(enumerator);
        auto [id, name, device] = factory->GetDefaultDevice(enumerator.get(), eCapture);
        EXPECT_EQ(id, "{0.0.1.00000000}.{test-microphone}");
        EXPECT_EQ(name, "Microphone (USB)");
        auto client = factory->AudioClientFrom(device);
        ASSERT_TRUE(client);
        auto format = factory->WaveFormatexFor(client.get());
        ASSERT_TRUE(format);
        EXPECT_EQ(format->nSamplesPerSec, 16000u);
        auto meter = factory->AudioMeterInformationFrom(device);
        EXPECT_TRUE(meter);
    }).join();
    // The last release ran as a task; one more task waits for it.
    WorkerId(*dispatcher);
    // The observer refers to locals of this test, so it must be gone before they are. It is
    // removed only after the extra task, or the last release could be missed.
    sim::SetReleaseObserver(nullptr);
    EXPECT_EQ(sim::CallsWithoutCom(), callsWithoutCom);
    std::lock_guard lock(mutex);
    // Enumerator, device, client and meter make four. The wave format is plain memory and not a
    // COM object, and the lower bound leaves room for interfaces the factory uses internally.
    ASSERT_GE(released.size(), 4u);
    for (const auto& [name, thread] : released) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thread, worker);
    }
}

TEST_F(ComObjectFactoryTest, OwnDispatcherEndsWithTheFactoryAfterTheLastObject) {
    auto factory = ComObjectFactory::Create();
    ASSERT_TRUE(factory);
    std::weak_ptr<ComObjectFactory> watch = factory;
    auto enumerator = factory->GetDeviceEnumerator();
    factory.reset();
    EXPECT_FALSE(watch.expired()) << "an object still held keeps its factory";
    // Counted while the enumerator is still held, so that its release alone explains the drop by
    // one below.
    const long live = sim::LiveComObjects();
    enumerator.reset();
    // The release task holds the factory until it has run; then the factory goes.
    while (!watch.expired()) {
        // The wait has no limit: a factory that something still holds would show as a hang here,
        // not as a failed expectation.
        std::this_thread::yield();
    }
    EXPECT_EQ(sim::LiveComObjects(), live - 1);

    auto given = std::make_shared<Utils::Dispatcher>();
    auto borrowed = ComObjectFactory::Create(given);
    borrowed.reset();
    EXPECT_EQ(given->AddTaskWithResult([] { return 7; }).get(), 7) << "a given dispatcher lives on";
}

TEST_F(ComObjectFactoryTest, MethodsMayBeCalledFromTheDispatchersOwnTasks) {
    auto dispatcher = std::make_shared<Utils::Dispatcher>();
    auto factory = ComObjectFactory::Create(dispatcher);
    // The task calls the factory from the very thread the factory sends its work to. Queuing that
    // work and waiting for it would block the worker on itself.
    auto count = dispatcher->AddTaskWithResult([&] {
        auto enumerator = factory->GetDeviceEnumerator();
        return factory->CollectDeviceList(enumerator.get(), eRender).size();
    });
    // The time limit turns such a deadlock into a failure before get() could block.
    ASSERT_EQ(count.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(count.get(), 2u);
}

TEST_F(ComObjectFactoryTest, DeviceListSkipsFailedItemsAndKeepsUnreadableIds) {
    auto factory = ComObjectFactory::Create();
    auto enumerator = factory->GetDeviceEnumerator();
    // Fails the collection's item at index 0 only, the Realtek speakers, so the one entry left is
    // the endpoint at index 1.
    sim::FailComCall("IMMDeviceCollection::Item:0", E_FAIL);
    auto devices = factory->CollectDeviceList(enumerator.get(), eRender);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(std::get<1>(devices[0]), "Speakers (Nivra Audio)");
    sim::ClearApiFailures();

    // S_FALSE passes the SUCCEEDED macro, so this tells a check for S_OK from a check for mere
    // success. The entry stays in the list with an empty id and its name is still read.
    sim::FailComCall("IMMDevice::GetId", S_FALSE);
    devices = factory->CollectDeviceList(enumerator.get(), eRender);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(std::get<0>(devices[0]), "") << "only S_OK counts";
    EXPECT_EQ(std::get<1>(devices[0]), "Speakers (Realtek Audio)");
    sim::ClearApiFailures();

    sim::FailComCall("IMMDeviceEnumerator::EnumAudioEndpoints", E_OUTOFMEMORY);
    EXPECT_TRUE(factory->CollectDeviceList(enumerator.get(), eRender).empty());
    sim::FailComCall("IMMDeviceEnumerator::GetDefaultAudioEndpoint", E_NOTFOUND);
    auto [id, name, device] = factory->GetDefaultDevice(enumerator.get(), eRender);
    EXPECT_TRUE(id.empty());
    EXPECT_FALSE(device);
}

TEST_F(ComObjectFactoryTest, ActivationFailuresGiveEmptyOwners) {
    auto factory = ComObjectFactory::Create();
    auto enumerator = factory->GetDeviceEnumerator();
    auto device = std::get<2>(factory->GetDefaultDevice(enumerator.get(), eRender));
    // Access is denied only after the device was obtained, so the failure falls in the activation
    // and not in the lookup.
    sim::SetAccessDenied(kSpeakers, true);
    EXPECT_FALSE(factory->AudioClientFrom(device));
    EXPECT_FALSE(factory->AudioMeterInformationFrom(device));
    sim::SetAccessDenied(kSpeakers, false);
    // The same device object works once access is back; an earlier failure is not remembered.
    auto client = factory->AudioClientFrom(device);
    ASSERT_TRUE(client);
    // WASAPI hands out a capture service only after the client's Initialize, which has not been
    // called here.
    EXPECT_FALSE(factory->AudioCaptureClientFrom(client.get())) << "not initialised";
    (void)kMicrophone;
}

TEST(ComThreadInitializerTest, InitialisesOncePerThreadAndReleasesOnlyThere) {
    std::thread([] {
        ComThreadInitializer initializer;
        EXPECT_EQ(initializer.Release(), MediaSPErr::NotInitialized);
        ASSERT_EQ(initializer.Initialize(), MediaSPErr::NoError);
        EXPECT_EQ(initializer.Initialize(), MediaSPErr::AlreadyInitialized);
        // COM must be left on the thread that entered it. The refused call changes nothing, so the
        // owner's Release on the next line still succeeds.
        std::thread([&] { EXPECT_EQ(initializer.Release(), MediaSPErr::InternalError); }).join();
        EXPECT_EQ(initializer.Release(), MediaSPErr::NoError);
        // Balanced: the thread has no COM left.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ComThreadInitializer other;
        // The thread is now in a single-threaded apartment, which conflicts with the mode the
        // initialiser asks for. The failed attempt owns nothing, so its Release must not undo the
        // apartment entered directly above.
        EXPECT_EQ(other.Initialize(), MediaSPErr::InternalError) << "RPC_E_CHANGED_MODE";
        EXPECT_EQ(other.Release(), MediaSPErr::NotInitialized);
        CoUninitialize();
    }).join();
}

TEST(ErrorTextTest, CodesAndSystemMessages) {
    // An HRESULT is printed as a signed number: 0x80070005 becomes -2147024891. A code without a
    // system message keeps its number and gets a fixed text.
    EXPECT_EQ(ErrorMessageOf(E_ACCESSDENIED), "Error Code: '-2147024891', Msg: 'Access is denied.'");
    EXPECT_EQ(ErrorMessageOf(AUDCLNT_E_DEVICE_INVALIDATED), "Error Code: '-2004287484', Msg: 'unknown error'");
    EXPECT_EQ(Win32ErrorTextFrom(ERROR_OPERATION_ABORTED),
              "Error Code: '995', Msg: 'The I/O operation has been aborted because of either a thread exit or an "
              "application request.'");
    // Win32 codes are unsigned, so the high bit gives no minus sign here.
    EXPECT_EQ(Win32ErrorTextFrom(0xE0000001u), "Error Code: '3758096385', Msg: 'unknown error'");
}

}  // namespace
}  // namespace Nivra::MediaSP::Win
