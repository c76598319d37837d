#pragma once
// Reader of the Qef model container.
//
// Layout (integers little-endian, offsets from the start):
//   0   40 bytes  identifier, taken as it is
//   40  u32       configuration offset
//   44  u32       configuration length
//   48  u32       file-map length
//   configuration offset: configuration JSON, then the file-map JSON, then the files
//   back to back in file-map order (trailing bytes are ignored).
// The file map is an array of {"fileUid": string, "size": number, "encrypted": bool}.
// A file whose identifier ends in "-" and 16 lower-case hex digits must hold bytes
// (decrypted, when encrypted) whose SHA-256 begins with those digits, as the packers
// name them; a mismatch is a damaged container and is refused before any model reader
// sees the bytes. Identifiers without such an ending are taken as they are.
//
// The container is outside input: every offset, length and size is checked against
// the container's size before anything is allocated or read, containers larger than
// kMaxContainerSize are refused, and a malformed container throws
// NIVRA::COMMON::VmsFileReadFailureException from the constructor, so no half-read
// loader exists. The loader keeps no reference to the blob; each file is copied out
// once, and encrypted files are kept decrypted (AES key from Nivra::CryptoSettings).
// The path form reads the file piece by piece (header, JSON sections, then each file
// straight into its own buffer), so a container is never held in memory twice.
//
// Threading: made on one thread; read-only afterwards, so lookups may run on any.
#include <cstddef>
#include <cstdint>
#include <map>

#include "nivra-common/IBlobLoader.h"

namespace NIVRA::QefReader {

// The container's bytes, in memory or in a file; private to the loader.
class QefSource;

class QefBlobLoader : public IBlobLoader {
public:
    static constexpr std::size_t kHeaderSize = 52;
    static constexpr std::size_t kHeaderIdSize = 40;
    // The most arrays and objects nested in each other that a JSON section may hold.
    // Configurations are a few levels deep; the limit keeps a crafted container from
    // exhausting the stack of code that copies or prints the parsed JSON recursively.
    static constexpr int kMaxJsonDepth = 512;
    // The largest container accepted, 2 GiB: a native weight blob counts its length in
    // 32 signed bits and a serialised ONNX model is limited to 2 GiB as well, so no
    // model the system loads needs more, and a wrong or damaged file is refused before
    // it is read into memory.
    static constexpr std::uint64_t kMaxContainerSize = std::uint64_t{1} << 31;
    // The hex digits of SHA-256 that end a digest-named file identifier.
    static constexpr std::size_t kNameDigestDigits = 16;

    // Reads the header and the JSON sections from the file, and the files only when
    // loadFiles is set; callers that need the configuration alone pass false. The wide
    // path holds code points and is opened by its UTF-8 name.
    QefBlobLoader(const std::wstring& path, bool loadFiles);
    // The blob is only read during the call.
    QefBlobLoader(const unsigned char* blob, std::size_t size, bool loadFiles);
    ~QefBlobLoader() override;

    // Throws VmsFileReadFailureException "QefBlobLoader::getFileContent: File not found".
    std::shared_ptr<std::vector<unsigned char>> getFileContent(const std::string& fileUid) const override;
    const std::string& getHeaderId() const override;
    const nlohmann::json& getConfig() const override;
    // The file map as parsed, for tools that list a container.
    const nlohmann::json& getFileMap() const;

private:
    void load(QefSource& source, bool loadFiles);
    void readHeader(QefSource& source);
    void readConfigurationData(QefSource& source);
    void readFilesMapData(QefSource& source);
    void readFiles(QefSource& source);

    std::string m_headerId;
    std::uint32_t m_configOffset = 0;
    nlohmann::json m_config;
    std::uint32_t m_configLength = 0;
    nlohmann::json m_fileMap;
    std::uint32_t m_fileMapLength = 0;
    std::map<std::string, std::shared_ptr<std::vector<unsigned char>>> m_files;
};

// The digest that names a file: the first kNameDigestDigits hex digits (lower case) of
// the SHA-256 of its plain bytes. Packers store a file as "<name>-" + fileDigest(bytes).
std::string fileDigest(const std::vector<unsigned char>& content);

}  // namespace NIVRA::QefReader
