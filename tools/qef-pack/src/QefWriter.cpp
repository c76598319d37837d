#include "qef-pack/QefWriter.h"

#include <fstream>
#include <limits>
#include <stdexcept>

#include "nivra-common/CryptoAlgoOpenssl.h"
#include "nivra-common/QefBlobLoader.h"

namespace NIVRA::QefReader {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

void putU32(std::vector<unsigned char>& out, std::size_t at, std::uint64_t value) {
    if (value > kU32Max) {
        throw std::length_error("QefWriter: the container is too large for its header");
    }
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

}  // namespace

QefWriter::QefWriter(nlohmann::json config, std::string headerId)
    : m_config(std::move(config)), m_headerId(std::move(headerId)) {
    if (m_headerId.size() > QefBlobLoader::kHeaderIdSize) {
        throw std::invalid_argument("QefWriter: the header identifier is longer than 40 bytes");
    }
}

void QefWriter::addFile(std::string fileUid, std::vector<unsigned char> content, bool encrypted) {
    m_files.push_back({std::move(fileUid), std::move(content), encrypted});
}

std::vector<unsigned char> QefWriter::build() const {
    std::vector<std::vector<unsigned char>> stored;
    nlohmann::json fileMap = nlohmann::json::array();
    for (const File& file : m_files) {
        std::vector<unsigned char> bytes = file.content;
        if (file.encrypted) {
            Nivra::CryptoAlgoOpenssl().encrypt(bytes);
        }
        if (bytes.size() > kU32Max) {
            throw std::length_error("QefWriter: the file " + file.uid + " is too large for the file map");
        }
        nlohmann::json entry = {{"fileUid", file.uid}, {"size", bytes.size()}};
        if (file.encrypted) {
            entry["encrypted"] = true;
        }
        fileMap.push_back(std::move(entry));
        stored.push_back(std::move(bytes));
    }
    const std::string config = m_config.dump();
    const std::string map = fileMap.dump();

    std::vector<unsigned char> out(QefBlobLoader::kHeaderSize, 0);
    std::copy(m_headerId.begin(), m_headerId.end(), out.begin());
    putU32(out, 40, QefBlobLoader::kHeaderSize);
    putU32(out, 44, config.size());
    putU32(out, 48, map.size());
    out.insert(out.end(), config.begin(), config.end());
    out.insert(out.end(), map.begin(), map.end());
    for (const auto& bytes : stored) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

void QefWriter::write(const std::filesystem::path& path) const {
    const std::vector<unsigned char> bytes = build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("QefWriter: cannot write " + path.string());
    }
}

}  // namespace NIVRA::QefReader
