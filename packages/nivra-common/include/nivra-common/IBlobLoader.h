#pragma once
// A model container opened for reading: its identifier, its configuration JSON and
// its files by identifier.
//
// Threading: implementations are read-only once constructed; every operation may be
// called from several threads.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace NIVRA::QefReader {

class IBlobLoader {
public:
    virtual ~IBlobLoader() = default;

    // The file's bytes (decrypted when the container stored them encrypted), shared
    // so that they outlive the loader.
    virtual std::shared_ptr<std::vector<unsigned char>> getFileContent(const std::string& fileUid) const = 0;
    virtual const std::string& getHeaderId() const = 0;
    virtual const nlohmann::json& getConfig() const = 0;
};

}  // namespace NIVRA::QefReader
