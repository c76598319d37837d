#pragma once
// Loads a binary n-gram model from memory.
#include <cstddef>
#include <memory>
#include <string>

#include <lm/config.hh>
#include <lm/virtual_interface.hh>

namespace NIVRA::CTC {

// Refuses empty or short blobs, text-format models and anything that is not a
// binary model before the n-gram library reads it, and loads through an
// anonymous memory file: the (possibly decrypted) bytes never reach a named file.
// Failures throw VmsModelLoadingException whose text starts with `context`.
std::unique_ptr<lm::base::Model> loadBinaryModel(const char* blob, std::size_t size, const lm::ngram::Config& config,
                                                 const std::string& context);

}  // namespace NIVRA::CTC
