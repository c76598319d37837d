#pragma once
// The recurrent suppressor of the npm WebAssembly package, run by Node in a child process
// (rnnoise/denoise.mjs) that serves one whole signal after another over pipes. It works at
// 48 kHz on 480-sample frames in the 16-bit range; a 16 kHz signal is converted up and back
// down around it. Its cost is the time Node spends in the frame calls, without the pipes
// and the conversion.
//
// Threading: one thread drives the factory; the child process lives as long as it does.
#include <cstdio>
#include <filesystem>
#include <string>

#include "Suppressor.h"

namespace NIVRA::Bench {

class RnnoiseSuppressorFactory : public SuppressorFactory {
public:
    // Starts `node script moduleDir`; throws std::runtime_error when it cannot.
    RnnoiseSuppressorFactory(const std::string& node, const std::filesystem::path& script,
                             const std::filesystem::path& moduleDir);
    ~RnnoiseSuppressorFactory() override;

    RnnoiseSuppressorFactory(const RnnoiseSuppressorFactory&) = delete;
    RnnoiseSuppressorFactory& operator=(const RnnoiseSuppressorFactory&) = delete;

    std::string name() const override { return "rnnoise"; }
    // Not frame by frame: the signal crosses to the child whole.
    std::unique_ptr<Suppressor> make(int sampleRate) const override;
    CleanCost clean(std::vector<float>& signal, int sampleRate) const override;

private:
    int m_pid = -1;
    std::FILE* m_toChild = nullptr;
    std::FILE* m_fromChild = nullptr;
};

}  // namespace NIVRA::Bench
