#pragma once
// This project's noise canceller, through the SDK core's noise-cancellation stream of
// the offline cleaner, with the model container named on the command line.
#include <filesystem>

#include "Suppressor.h"

namespace NIVRA::Bench {

class NivraSuppressorFactory : public SuppressorFactory {
public:
    explicit NivraSuppressorFactory(std::filesystem::path model) : m_model(std::move(model)) {}
    std::string name() const override { return "nivra-nc"; }
    std::unique_ptr<Suppressor> make(int sampleRate) const override;

private:
    std::filesystem::path m_model;
};

}  // namespace NIVRA::Bench
