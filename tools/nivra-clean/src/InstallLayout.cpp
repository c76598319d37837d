/*
 * Builds the paths of the installed files from the folder of the running program.
 */
#include "InstallLayout.h"

#include <stdexcept>
#include <system_error>

namespace NIVRA::Clean {

namespace fs = std::filesystem;

fs::path InstallLayout::executableDirectory() {
    std::error_code error;
    // Linux links this entry to the running executable, so the result depends neither on the
    // current folder nor on how the program was called.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("cannot find the program's folder: " + error.message());
    }
    return self.parent_path();
}

fs::path InstallLayout::defaultModel() {
    return executableDirectory() / "nivra-clean-model.qef";
}

fs::path InstallLayout::exampleSpeech() {
    return executableDirectory() / "nivra-clean-speech.wav";
}

}  // namespace NIVRA::Clean
