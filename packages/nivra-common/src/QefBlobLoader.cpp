#include "nivra-common/QefBlobLoader.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "nivra-common/Crypto.h"
#include "nivra-common/VmsException.h"
#include "nivra-common/WidePath.h"

namespace NIVRA::QefReader {

namespace {

using COMMON::VmsFileReadFailureException;

constexpr const char* kInvalidBlobSize = "QefBlobLoader::readHeader: Invalid blob size";
constexpr const char* kInvalidFileSize = "QefBlobLoader::readFiles: Invalid blob size";
constexpr const char* kOpenFailed = "QefBlobLoader::QefBlobLoader: failed to open the qef file.";

std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Strict JSON (no comments), refusing nesting beyond the loader's limit.
nlohmann::json parseSection(const unsigned char* first, std::size_t length) {
    using Event = nlohmann::json::parse_event_t;
    const nlohmann::json::parser_callback_t limitDepth = [](int depth, Event event, nlohmann::json&) {
        // depth counts the containers around the one that starts here.
        if ((event == Event::object_start || event == Event::array_start) && depth >= QefBlobLoader::kMaxJsonDepth) {
            throw std::runtime_error("JSON nesting deeper than " + std::to_string(QefBlobLoader::kMaxJsonDepth) +
                                     " levels");
        }
        return true;
    };
    return nlohmann::json::parse(first, first + length, limitDepth, true, false);
}

// "size" through the library's unsigned conversion. A floating-point value that no
// u32 can hold has no defined conversion; no file of a container can be that large.
std::uint32_t readFileSize(const nlohmann::json& element) {
    const nlohmann::json& value = element.at("size");
    if (value.is_number_float()) {
        const double size = value.get<double>();
        if (!(size > -1.0 && size < 4294967296.0)) {
            throw std::runtime_error(kInvalidFileSize);
        }
    }
    return value.get<std::uint32_t>();
}

std::vector<unsigned char> readWholeFile(const std::filesystem::path& path) {
    // Only regular files: a directory or a device would report no usable size.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw VmsFileReadFailureException(kOpenFailed);
    }
    const auto expected = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) {
        throw VmsFileReadFailureException(kOpenFailed);
    }
    std::vector<unsigned char> buffer;
    buffer.reserve(static_cast<std::size_t>(expected));
    // Read in chunks up to the end, so a file that changes size under us is read as it is.
    constexpr std::size_t kChunk = 1 << 20;
    while (in) {
        const std::size_t used = buffer.size();
        buffer.resize(used + kChunk);
        in.read(reinterpret_cast<char*>(buffer.data() + used), static_cast<std::streamsize>(kChunk));
        buffer.resize(used + static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        throw VmsFileReadFailureException(kOpenFailed);
    }
    return buffer;
}

}  // namespace

QefBlobLoader::QefBlobLoader(const std::wstring& path, bool loadFiles) {
    const std::vector<unsigned char> blob = readWholeFile(COMMON::toFilesystemPath(path));
    readHeader(blob.data(), blob.size());
    readConfigurationData(blob.data());
    readFilesMapData(blob.data());
    if (loadFiles) {
        readFiles(blob.data(), blob.size());
    }
}

QefBlobLoader::QefBlobLoader(const unsigned char* blob, std::size_t size, bool loadFiles) {
    readHeader(blob, size);
    readConfigurationData(blob);
    readFilesMapData(blob);
    if (loadFiles) {
        readFiles(blob, size);
    }
}

QefBlobLoader::~QefBlobLoader() = default;

void QefBlobLoader::readHeader(const unsigned char* blob, std::size_t size) {
    if (blob == nullptr || size < kHeaderSize) {
        throw VmsFileReadFailureException(kInvalidBlobSize);
    }
    m_headerId.assign(reinterpret_cast<const char*>(blob), kHeaderIdSize);
    m_configOffset = readU32(blob + 40);
    m_configLength = readU32(blob + 44);
    m_fileMapLength = readU32(blob + 48);
    const std::uint64_t end = std::uint64_t{m_configOffset} + m_configLength + m_fileMapLength;
    if (end > size) {
        throw VmsFileReadFailureException(kInvalidBlobSize);
    }
}

void QefBlobLoader::readConfigurationData(const unsigned char* blob) {
    try {
        m_config = parseSection(blob + m_configOffset, m_configLength);
    } catch (const std::exception& e) {
        throw VmsFileReadFailureException(
            std::string("QefBlobLoader::readConfigurationData: Failed to parse config data: ") + e.what());
    }
}

void QefBlobLoader::readFilesMapData(const unsigned char* blob) {
    try {
        m_fileMap = parseSection(blob + std::size_t{m_configOffset} + m_configLength, m_fileMapLength);
    } catch (const std::exception& e) {
        throw VmsFileReadFailureException(
            std::string("QefBlobLoader::readFilesMapData: Failed to parse files map data: ") + e.what());
    }
}

void QefBlobLoader::readFiles(const unsigned char* blob, std::size_t size) {
    if (!m_fileMap.is_array()) {
        throw VmsFileReadFailureException("QefBlobLoader::readFiles: Invalid fileMapData");
    }
    // The header check guarantees that the payload area starts inside the blob.
    std::uint64_t cursor = std::uint64_t{m_configOffset} + m_configLength + m_fileMapLength;
    try {
        for (const nlohmann::json& element : m_fileMap) {
            const std::uint32_t fileSize = readFileSize(element);
            if (cursor + fileSize > size) {
                throw std::runtime_error(kInvalidFileSize);
            }
            const unsigned char* first = blob + cursor;
            auto content = std::make_shared<std::vector<unsigned char>>(first, first + fileSize);
            if (element.contains("encrypted") && element.at("encrypted").get<bool>()) {
                Nivra::Crypto::create(Nivra::Crypto::kAlgoOpenssl)->decrypt(*content);
            }
            // A repeated identifier keeps the first file; the later one still takes its bytes.
            m_files.emplace(element.at("fileUid").get<std::string>(), std::move(content));
            cursor += fileSize;
        }
    } catch (const std::exception& e) {
        throw VmsFileReadFailureException(std::string("QefBlobLoader::readFiles: Failed to get file content: ") +
                                          e.what());
    }
}

std::shared_ptr<std::vector<unsigned char>> QefBlobLoader::getFileContent(const std::string& fileUid) const {
    const auto it = m_files.find(fileUid);
    if (it == m_files.end()) {
        throw VmsFileReadFailureException("QefBlobLoader::getFileContent: File not found");
    }
    return it->second;
}

const std::string& QefBlobLoader::getHeaderId() const {
    return m_headerId;
}

const nlohmann::json& QefBlobLoader::getConfig() const {
    return m_config;
}

const nlohmann::json& QefBlobLoader::getFileMap() const {
    return m_fileMap;
}

}  // namespace NIVRA::QefReader
