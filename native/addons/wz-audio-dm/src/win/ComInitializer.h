#pragma once
// COM for the calling thread, in the multithreaded apartment: initialised on the
// thread's first Initialize that succeeds, and uninitialised once when the thread
// ends. A failed initialisation (a thread already in the single-threaded
// apartment) is not reported; the next call tries again.
//
// Threads: per thread, no lock.
namespace Nivra::AudioDM {

class ComInitializer {
public:
    static void Initialize();

    ComInitializer() = default;
    ~ComInitializer();
    ComInitializer(const ComInitializer&) = delete;
    ComInitializer& operator=(const ComInitializer&) = delete;

private:
    bool initialized = false;
};

}  // namespace Nivra::AudioDM
