#pragma once
// Builds Qef model containers: the core of the qef-pack tool, and the way tests make
// container fixtures in-process.
//
// The container holds the header, the configuration JSON, the file map and the files
// in the order they were added. Encrypted files are sealed with the AES key and vector
// of Nivra::CryptoSettings when the container is built, so they read back only with
// the same two values.
//
// Threading: one writer belongs to one thread.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace NIVRA::QefReader {

class QefWriter {
public:
    // headerId is at most 40 bytes and is padded with zero bytes; a longer one throws
    // std::invalid_argument.
    explicit QefWriter(nlohmann::json config, std::string headerId = {});

    // Files are laid out in the order they are added. Identifiers are not checked for
    // repeats, so tests can build containers that hold them.
    void addFile(std::string fileUid, std::vector<unsigned char> content, bool encrypted = false);

    // Throws what the cipher throws (an empty encrypted file, no key set) and
    // std::length_error when a section or a file does not fit the header's 32 bits.
    std::vector<unsigned char> build() const;
    // build, written to path; throws std::runtime_error when the file cannot be written.
    void write(const std::filesystem::path& path) const;

private:
    struct File {
        std::string uid;
        std::vector<unsigned char> content;
        bool encrypted;
    };

    nlohmann::json m_config;
    std::string m_headerId;
    std::vector<File> m_files;
};

}  // namespace NIVRA::QefReader
