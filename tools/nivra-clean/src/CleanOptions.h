#pragma once
#include <filesystem>
#include <optional>

namespace NIVRA::Clean {

// What one run of the cleaner is asked to do.
struct CleanOptions {
    // Both set, or neither: without them the built-in example is cleaned.
    std::optional<std::filesystem::path> input;
    std::optional<std::filesystem::path> output;
    // The model container; the built-in model when not set.
    std::optional<std::filesystem::path> model;
    // Suppression strength from 0 (signal unchanged) to 100 (full).
    float level = 100.0f;
    bool help = false;
};

}  // namespace NIVRA::Clean
