#pragma once
// This project's noise canceller, through the SDK core's noise-cancellation stream of
// the offline cleaner, with the model container named on the command line: a mask model
// or a deep-filtering model, each reported under its own method name.
#include <filesystem>
#include <string>
#include <utility>

#include "Suppressor.h"

namespace NIVRA::Bench {

class NivraSuppressorFactory : public SuppressorFactory {
public:
    NivraSuppressorFactory(std::filesystem::path model, std::string name)
        : m_model(std::move(model)), m_name(std::move(name)) {}
    std::string name() const override { return m_name; }
    std::unique_ptr<Suppressor> make(int sampleRate) const override;

private:
    std::filesystem::path m_model;
    std::string m_name;
};

}  // namespace NIVRA::Bench
