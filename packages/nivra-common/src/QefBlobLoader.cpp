#include "nivra-common/QefBlobLoader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <openssl/evp.h>

#include "nivra-common/Crypto.h"
#include "nivra-common/StrictJson.h"
#include "nivra-common/VmsException.h"
#include "nivra-common/WidePath.h"

namespace NIVRA::QefReader {

namespace {

using COMMON::VmsFileReadFailureException;

constexpr const char* kInvalidBlobSize = "QefBlobLoader::readHeader: Invalid blob size";
constexpr const char* kInvalidFileSize = "QefBlobLoader::readFiles: Invalid blob size";
constexpr const char* kOpenFailed = "QefBlobLoader::QefBlobLoader: failed to open the qef file.";
constexpr const char* kReadFailed = "QefBlobLoader::QefBlobLoader: failed to read the qef file.";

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
    return COMMON::parseStrictJson(first, length, limitDepth);
}

// "size" through the library's unsigned conversion. A value that no u32 can hold
// is refused rather than wrapped into a plausible size (a floating-point one has no
// defined conversion at all); no file of a container can be that large.
std::uint32_t readFileSize(const nlohmann::json& element) {
    const nlohmann::json& value = element.at("size");
    if (value.is_number_float()) {
        const double size = value.get<double>();
        if (!(size > -1.0 && size < 4294967296.0)) {
            throw std::runtime_error(kInvalidFileSize);
        }
    } else if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::runtime_error(kInvalidFileSize);
        }
    } else if (value.is_number_integer() && value.get<std::int64_t>() < 0) {
        throw std::runtime_error(kInvalidFileSize);
    }
    return value.get<std::uint32_t>();
}

// The digest a stored file's identifier ends in, "<name>-<16 lower-case hex digits>",
// or an empty view for an identifier without one.
std::string_view digestOfName(const std::string& fileUid) {
    constexpr std::size_t kDigits = QefBlobLoader::kNameDigestDigits;
    if (fileUid.size() <= kDigits || fileUid[fileUid.size() - kDigits - 1] != '-') {
        return {};
    }
    const std::string_view digits = std::string_view(fileUid).substr(fileUid.size() - kDigits);
    const bool hex = std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex ? digits : std::string_view{};
}

// A file whose identifier names a digest must hold exactly those bytes: the cipher does
// not authenticate, so this is what stops a damaged model before any reader parses it.
void verifyDigest(const std::string& fileUid, const std::vector<unsigned char>& content) {
    const std::string_view expected = digestOfName(fileUid);
    if (!expected.empty() && fileDigest(content) != expected) {
        nlohmann::json name = fileUid;
        throw std::runtime_error("QefBlobLoader::readFiles: the file " +
                                 name.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
                                 " does not match the digest in its name");
    }
}

}  // namespace

// Offsets and counts are checked against size() by the loader before they are read.
class QefSource {
public:
    virtual ~QefSource() = default;
    virtual std::uint64_t size() const = 0;
    // count bytes from offset; the pointer stays valid until the next call.
    virtual const unsigned char* view(std::uint64_t offset, std::size_t count) = 0;
    // The same bytes copied into out.
    virtual void copy(std::uint64_t offset, std::size_t count, unsigned char* out) = 0;
};

namespace {

class MemorySource : public QefSource {
public:
    MemorySource(const unsigned char* blob, std::size_t size) : m_blob(blob), m_size(blob == nullptr ? 0 : size) {}

    std::uint64_t size() const override { return m_size; }
    const unsigned char* view(std::uint64_t offset, std::size_t /*count*/) override { return m_blob + offset; }
    void copy(std::uint64_t offset, std::size_t count, unsigned char* out) override {
        std::copy_n(m_blob + offset, count, out);
    }

private:
    const unsigned char* m_blob;
    std::size_t m_size;
};

class FileSource : public QefSource {
public:
    explicit FileSource(const std::filesystem::path& path) {
        // Only regular files: a directory or a device would report no usable size,
        // and a FIFO would block.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            throw VmsFileReadFailureException(kOpenFailed);
        }
        m_size = std::filesystem::file_size(path, ec);
        m_in.open(path, std::ios::binary);
        if (ec || !m_in) {
            throw VmsFileReadFailureException(kOpenFailed);
        }
    }

    std::uint64_t size() const override { return m_size; }
    const unsigned char* view(std::uint64_t offset, std::size_t count) override {
        m_scratch.resize(count);
        copy(offset, count, m_scratch.data());
        return m_scratch.data();
    }
    void copy(std::uint64_t offset, std::size_t count, unsigned char* out) override {
        m_in.seekg(static_cast<std::streamoff>(offset));
        m_in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        // A file cut short after its size was taken.
        if (!m_in || static_cast<std::size_t>(m_in.gcount()) != count) {
            throw VmsFileReadFailureException(kReadFailed);
        }
    }

private:
    std::ifstream m_in;
    std::uint64_t m_size = 0;
    std::vector<unsigned char> m_scratch;
};

}  // namespace

QefBlobLoader::QefBlobLoader(const std::wstring& path, bool loadFiles) {
    FileSource source(COMMON::toFilesystemPath(path));
    load(source, loadFiles);
}

QefBlobLoader::QefBlobLoader(const unsigned char* blob, std::size_t size, bool loadFiles) {
    MemorySource source(blob, size);
    load(source, loadFiles);
}

QefBlobLoader::~QefBlobLoader() = default;

void QefBlobLoader::load(QefSource& source, bool loadFiles) {
    readHeader(source);
    readConfigurationData(source);
    readFilesMapData(source);
    if (loadFiles) {
        readFiles(source);
    }
}

void QefBlobLoader::readHeader(QefSource& source) {
    const std::uint64_t size = source.size();
    if (size < kHeaderSize) {
        throw VmsFileReadFailureException(kInvalidBlobSize);
    }
    if (size > kMaxContainerSize) {
        throw VmsFileReadFailureException(std::string(kInvalidBlobSize) + ": containers are limited to " +
                                          std::to_string(kMaxContainerSize) + " bytes");
    }
    const unsigned char* header = source.view(0, kHeaderSize);
    m_headerId.assign(reinterpret_cast<const char*>(header), kHeaderIdSize);
    m_configOffset = readU32(header + 40);
    m_configLength = readU32(header + 44);
    m_fileMapLength = readU32(header + 48);
    const std::uint64_t end = std::uint64_t{m_configOffset} + m_configLength + m_fileMapLength;
    if (end > size) {
        throw VmsFileReadFailureException(kInvalidBlobSize);
    }
}

void QefBlobLoader::readConfigurationData(QefSource& source) {
    try {
        m_config = parseSection(source.view(m_configOffset, m_configLength), m_configLength);
    } catch (const std::exception& e) {
        throw VmsFileReadFailureException(
            std::string("QefBlobLoader::readConfigurationData: Failed to parse config data: ") + e.what());
    }
}

void QefBlobLoader::readFilesMapData(QefSource& source) {
    try {
        m_fileMap =
            parseSection(source.view(std::uint64_t{m_configOffset} + m_configLength, m_fileMapLength), m_fileMapLength);
    } catch (const std::exception& e) {
        throw VmsFileReadFailureException(
            std::string("QefBlobLoader::readFilesMapData: Failed to parse files map data: ") + e.what());
    }
}

void QefBlobLoader::readFiles(QefSource& source) {
    if (!m_fileMap.is_array()) {
        throw VmsFileReadFailureException("QefBlobLoader::readFiles: Invalid fileMapData");
    }
    // The header check guarantees that the payload area starts inside the container.
    std::uint64_t cursor = std::uint64_t{m_configOffset} + m_configLength + m_fileMapLength;
    try {
        for (const nlohmann::json& element : m_fileMap) {
            const std::uint32_t fileSize = readFileSize(element);
            // Checked before the file's buffer is allocated.
            if (cursor + fileSize > source.size()) {
                throw std::runtime_error(kInvalidFileSize);
            }
            auto content = std::make_shared<std::vector<unsigned char>>(fileSize);
            source.copy(cursor, fileSize, content->data());
            if (element.contains("encrypted") && element.at("encrypted").get<bool>()) {
                Nivra::Crypto::create(Nivra::Crypto::kAlgoOpenssl)->decrypt(*content);
            }
            std::string fileUid = element.at("fileUid").get<std::string>();
            verifyDigest(fileUid, *content);
            // A repeated identifier keeps the first file; the later one still takes its bytes.
            m_files.emplace(std::move(fileUid), std::move(content));
            cursor += fileSize;
        }
    } catch (const std::exception& e) {
        throw VmsFileReadFailureException(std::string("QefBlobLoader::readFiles: Failed to get file content: ") +
                                          e.what());
    }
}

std::string fileDigest(const std::vector<unsigned char>& content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("QefBlobLoader: cannot compute a file digest");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < QefBlobLoader::kNameDigestDigits / 2; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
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
