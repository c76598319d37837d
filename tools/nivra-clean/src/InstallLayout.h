#pragma once
// Where the cleaner finds what the build puts beside it: the default model container
// and the speech of the built-in example.
#include <filesystem>

namespace NIVRA::Clean {

class InstallLayout {
public:
    // The folder of the running program; throws std::runtime_error when the system
    // does not tell it.
    static std::filesystem::path executableDirectory();
    static std::filesystem::path defaultModel();
    static std::filesystem::path exampleSpeech();
};

}  // namespace NIVRA::Clean
