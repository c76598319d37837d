/*
 * Builds containers byte by byte and checks which ones QefBlobLoader accepts, what it serves from
 * them and the exact text of its refusals. Blob lays out a header, two JSON sections and a
 * payload; cases() pairs such bytes with an expected error or expected files, and the first test
 * loads each row from memory and from a file. readError turns a thrown exception into text, so
 * success and failure are both compared as strings. The cipher uses a process-wide key that the
 * fixture sets before a test body and clears after it, so sealed() has to be called from inside a
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "nivra-common/CryptoAlgoOpenssl.h"
#include "nivra-common/CryptoSettings.h"
#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/VmsException.h"

namespace {

using Bytes = std::vector<unsigned char>;
using NIVRA::COMMON::VmsFileReadFailureException;
using NIVRA::QefReader::QefBlobLoader;

// Counts upwards from start, so that a slice taken at the wrong offset differs from the expected
// one: pattern(20, 100) holds 100 to 119. The values are bytes and wrap from 255 to 0.
Bytes pattern(std::size_t n, unsigned char start) {
    Bytes out(n);
    std::iota(out.begin(), out.end(), start);
    return out;
}

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Takes the left side by value and appends to that copy, so a chain such as ten + twenty leaves
// its named operands unchanged and they can be compared with later.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes the value with its lowest byte first, whatever the byte order of the host: 1000, which is
// 0x3E8, becomes E8 03 00 00. It overwrites and does not grow the vector, so out must already hold
// at + 4 bytes.
void putU32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// A container built field by field, so that each field can be made wrong on its own.
struct Blob {
    std::string id = "qef-test-container-0123456789abcdefghij";  // 39 + '\0'
    std::string gap;
    std::string config = "{}";
    std::string fileMap = "[]";
    Bytes payload;
    // Left empty, these are computed from the actual strings in bytes(); once set, they go into
    // the header as given, even if they contradict the content.
    std::optional<std::uint32_t> configOffset, configLength, fileMapLength;

    // The comma operator assigns first and then yields *this, which lets calls be chained on a
    // temporary Blob. The returned reference is good until the end of that full expression, which
    // is why a chain ends in bytes(), a call that returns its own vector.
    Blob& withConfig(std::string c) { return config = std::move(c), *this; }
    // Replaces the payload as well: with the second argument left out it becomes empty, so a map
    // that promises bytes then has none behind it. A size of 4294967299 is 2^32 + 3; cut to 32
    // bits it would be 3 and would fit the payload "abc", so that row fails if the size is ever
    // narrowed.
    Blob& withMap(std::string m, Bytes p = {}) { return fileMap = std::move(m), payload = std::move(p), *this; }
    Blob& withGap(std::string g) { return gap = std::move(g), *this; }
    // Sets all three numbers at once. The row with 0xFFFFFFF0, 0x10 and 0x38 is chosen so that the
    // first two add up to 0 in 32 bits and the third brings the sum to 56, exactly the size of the
    // default blob; a bounds check done in 32 bits would let it through.
    Blob& withFields(std::uint32_t offset, std::uint32_t cLength, std::uint32_t mLength) {
        return configOffset = offset, configLength = cLength, fileMapLength = mLength, *this;
    }

    // Layout: 40 bytes of identifier, three 32-bit numbers at 40, 44 and 48, then gap,
    // configuration, file map and payload with nothing between them. The default blob takes 52 + 2
    // + 2 = 56 bytes.
    Bytes bytes() const {
        Bytes out(QefBlobLoader::kHeaderSize, 0);
        // Copies at most 40 bytes, so a long identifier cannot run into the numbers behind it; a
        // shorter one leaves the zeros of the initial fill after it.
        std::copy(id.begin(), id.begin() + std::min<std::size_t>(id.size(), 40), out.begin());
        // The gap lies between header and configuration, so it moves the offset: "garbage!" has 8
        // bytes and gives 60.
        putU32(out, 40, configOffset.value_or(static_cast<std::uint32_t>(52 + gap.size())));
        putU32(out, 44, configLength.value_or(static_cast<std::uint32_t>(config.size())));
        putU32(out, 48, fileMapLength.value_or(static_cast<std::uint32_t>(fileMap.size())));
        return out + bytesOf(gap) + bytesOf(config) + bytesOf(fileMap) + payload;
    }
};

// The test's own key, set for every case.
const std::string kKey = "5f0e3c2a19d84b76a1c2e3f405162738";
const std::string kIv = "a0b1c2d3e4f5061728394a5b6c7d8e9f";

// Encrypts its own copy in place with the key and vector held by CryptoSettings. Padding adds
// between 1 and 16 bytes, so 20 plain bytes come back as 32, the size the file maps state for
// them, and 16 plain bytes also become 32.
Bytes sealed(Bytes plain) {
    Nivra::CryptoAlgoOpenssl().encrypt(plain);
    return plain;
}

// A full padding block whose last byte was made to decrypt to 0, which is never valid.
Bytes badlyPadded() {
    // Sixteen plain bytes fill the first block, which leaves the second for padding alone: sixteen
    // bytes of value 0x10.
    Bytes data = sealed(pattern(16, 0));
    // In CBC mode a decrypted block is XORed with the ciphertext block before it. Flipping bit
    // 0x10 in byte 15 of the first block therefore flips it in the last padding byte, and 0x10
    // becomes 0. The length stays at 32, so the failure comes from the padding and not from the
    // block count.
    data[15] ^= 0x10;
    return data;
}

// Returns the message of the expected exception type, or an empty string when fn returns normally.
// Another standard exception gets a prefix that no expected text starts with, so a right message
// carried by the wrong type still fails the comparison.
std::string readError(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const VmsFileReadFailureException& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception type: ") + e.what();
    }
    return "";
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when a loader opens it. Truncation matters because the cases reuse one file
    // name: a short blob must not keep the tail of a longer one.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own under the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    // The process id separates test programs running at the same time, and the counter separates
    // objects within one process: process 1234 gets nivra-qef-1234-1, then nivra-qef-1234-2.
    TemporaryFolder()
        : m_path(std::filesystem::temp_directory_path() /
                 ("nivra-qef-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count))) {
        std::filesystem::create_directories(m_path);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(m_path); }
    // The destructor deletes the folder, so a copy would delete it while the other object still
    // hands out its path.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The temporary folder's name is ASCII, so its code points are its bytes.
    std::wstring wide() const { return {m_path.native().begin(), m_path.native().end()}; }

private:
    static inline int s_count = 0;
    std::filesystem::path m_path;
};

class QefBlobLoaderTest : public ::testing::Test {
protected:
    // The settings are shared by the whole process. Setting them before each test body gives every
    // test the same key, even after a test that cleared them itself.
    void SetUp() override { Nivra::CryptoSettings::setAesKeyHex(kKey, kIv); }
    void TearDown() override { Nivra::CryptoSettings::clear(); }
};

// The loader wraps what goes wrong with a single file in this prefix and keeps the inner message
// after it, so rows about files expect kFiles followed by the text of the loader, the cipher or
// the JSON library. Errors in the header and a file map that is no array carry no such prefix.
const std::string kFiles = "QefBlobLoader::readFiles: Failed to get file content: ";
const std::string kHeader = "QefBlobLoader::readHeader: Invalid blob size";
const std::string kConfigParse = "QefBlobLoader::readConfigurationData: Failed to parse config data: ";
const std::string kMapParse = "QefBlobLoader::readFilesMapData: Failed to parse files map data: ";
const std::string kParse101 = "[json.exception.parse_error.101] parse error at line 1, ";

struct Case {
    // Lets rows that expect a failure leave out the files, and moves its arguments, since some
    // blobs hold 200000 bytes and more.
    Case(std::string n, Bytes b, bool load, std::string e, std::map<std::string, Bytes> f = {})
        : name(std::move(n)), blob(std::move(b)), loadFiles(load), error(std::move(e)), files(std::move(f)) {}

    std::string name;
    Bytes blob;
    // When false, the loader reads the header and the two JSON sections but no files, so a file
    // map of "{}" passes that is refused when files are read.
    bool loadFiles;
    // Either the exact failure text, or the files served.
    std::string error;
    // Keyed by identifier, with the bytes after decryption.
    std::map<std::string, Bytes> files;
};

// A function and not a constant, because sealed() needs the key: a table at namespace scope would
// be built before SetUp has set it.
std::vector<Case> cases() {
    // File positions follow from the sizes, in map order. In the row with a duplicate identifier,
    // the first "a" takes bytes 0 to 9, the second 10 to 29 and "c" 30 to 32, so "c" is found only
    // if the ignored duplicate is still counted. Where the second file runs past the end, 10 + 95
    // = 105 exceeds a payload of 100.
    const Bytes ten = pattern(10, 1), twenty = pattern(20, 100), plain20 = pattern(20, 7);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Exactly 512 levels, which the configuration row accepts. The file map row puts one more
    // array around the same text, and its 513 levels are refused, so the two rows pin the limit
    // from both sides.
    const std::string limit = std::string(512, '[') + std::string(512, ']');
    return {
        // Header and section bounds.
        {"51 bytes", Bytes(51, 0), true, kHeader},
        {"empty", Bytes(), true, kHeader},
        {"smallest container", Blob().bytes(), true, "", {}},
        {"sections end at the blob's end", Blob().withFields(52, 2, 2).bytes(), true, "", {}},
        {"sections end one byte past it", Blob().withFields(52, 2, 3).bytes(), true, kHeader},
        {"offset past the blob", Blob().withFields(1000, 2, 2).bytes(), false, kHeader},
        {"fields that wrap in 32 bits", Blob().withFields(0xFFFFFFF0u, 0x10u, 0x38u).bytes(), false, kHeader},
        {"bytes before the configuration are skipped",
         Blob().withGap("garbage!").withMap(R"([{"fileUid":"a","size":3}])", bytesOf("abc")).bytes(),
         true,
         "",
         {{"a", bytesOf("abc")}}},

        // The two JSON sections: strict JSON, the library's messages, a nesting limit.
        {"configuration not JSON", Blob().withConfig(R"({"a":1} x)").bytes(), false,
         kConfigParse + kParse101 +
             "column 9: syntax error while parsing value - invalid literal; last read: '1} x'; expected end of input"},
        {"configuration empty", Blob().withConfig("").bytes(), false,
         kConfigParse + kParse101 +
             "column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"configuration with a comment", Blob().withConfig("{} // no").bytes(), false,
         kConfigParse + kParse101 +
             "column 4: syntax error while parsing value - invalid literal; last read: '{} /'; expected end of input"},
        {"configuration nested too deep", Blob().withConfig(deep).bytes(), false,
         kConfigParse + "JSON nesting deeper than 512 levels"},
        {"configuration at the nesting limit", Blob().withConfig(limit).bytes(), false, "", {}},
        {"file map not JSON", Blob().withMap("[{]").bytes(), false,
         kMapParse + kParse101 +
             "column 3: syntax error while parsing object key - unexpected ']'; expected string literal"},
        {"file map nested too deep", Blob().withMap("[" + limit + "]").bytes(), false,
         kMapParse + "JSON nesting deeper than 512 levels"},
        {"file map not an array", Blob().withMap(R"({"fileUid":"a","size":0})").bytes(), true,
         "QefBlobLoader::readFiles: Invalid fileMapData"},
        {"file map not an array, files not read", Blob().withMap("{}").bytes(), false, "", {}},

        // Files and their bounds.
        {"two files in a larger payload area",
         Blob()
             .withMap(R"([{"fileUid":"a","size":10},{"fileUid":"b","size":20}])", ten + twenty + Bytes(70, 0xEE))
             .bytes(),
         true,
         "",
         {{"a", ten}, {"b", twenty}}},
        {"second file runs past the end",
         Blob().withMap(R"([{"fileUid":"a","size":10},{"fileUid":"b","size":95}])", ten + Bytes(90, 0)).bytes(), true,
         kFiles + "QefBlobLoader::readFiles: Invalid blob size"},
        {"a file one byte past the end", Blob().withMap(R"([{"fileUid":"a","size":4}])", bytesOf("abc")).bytes(), true,
         kFiles + "QefBlobLoader::readFiles: Invalid blob size"},
        {"a size of 2^32-1 in a small blob", Blob().withMap(R"([{"fileUid":"a","size":4294967295}])").bytes(), true,
         kFiles + "QefBlobLoader::readFiles: Invalid blob size"},
        {"a size beyond 32 bits does not wrap",
         Blob().withMap(R"([{"fileUid":"a","size":4294967299}])", bytesOf("abc")).bytes(), true,
         kFiles + "QefBlobLoader::readFiles: Invalid blob size"},
        {"a size of 2^64-1", Blob().withMap(R"([{"fileUid":"a","size":18446744073709551615}])").bytes(), true,
         kFiles + "QefBlobLoader::readFiles: Invalid blob size"},
        {"negative size", Blob().withMap(R"([{"fileUid":"a","size":-1}])").bytes(), true,
         kFiles + "QefBlobLoader::readFiles: Invalid blob size"},
        {"a floating-point size beyond 32 bits", Blob().withMap(R"([{"fileUid":"a","size":1e300}])").bytes(), true,
         kFiles + "QefBlobLoader::readFiles: Invalid blob size"},
        {"boolean and fractional sizes convert",
         Blob().withMap(R"([{"fileUid":"a","size":true},{"fileUid":"b","size":2.9}])", bytesOf("xyz")).bytes(),
         true,
         "",
         {{"a", bytesOf("x")}, {"b", bytesOf("yz")}}},
        {"plain with and without the flag",
         Blob()
             .withMap(R"([{"fileUid":"a","size":10,"encrypted":false},{"fileUid":"b","size":20}])", ten + twenty)
             .bytes(),
         true,
         "",
         {{"a", ten}, {"b", twenty}}},
        {"empty file", Blob().withMap(R"([{"fileUid":"e","size":0}])").bytes(), true, "", {{"e", {}}}},

        // The file map's types.
        {"uid is a number", Blob().withMap(R"([{"fileUid":7,"size":0}])").bytes(), true,
         kFiles + "[json.exception.type_error.302] type must be string, but is number"},
        {"size is a string", Blob().withMap(R"([{"fileUid":"a","size":"1"}])").bytes(), true,
         kFiles + "[json.exception.type_error.302] type must be number, but is string"},
        {"flag is not a boolean", Blob().withMap(R"([{"fileUid":"a","size":0,"encrypted":1}])").bytes(), true,
         kFiles + "[json.exception.type_error.302] type must be boolean, but is number"},
        {"size missing", Blob().withMap(R"([{"fileUid":"a"}])").bytes(), true,
         kFiles + "[json.exception.out_of_range.403] key 'size' not found"},
        {"uid missing", Blob().withMap(R"([{"size":0}])").bytes(), true,
         kFiles + "[json.exception.out_of_range.403] key 'fileUid' not found"},
        {"element not an object", Blob().withMap("[5]").bytes(), true,
         kFiles + "[json.exception.type_error.304] cannot use at() with number"},

        // Duplicates keep the first file; the second still takes its bytes.
        {"duplicate uid",
         Blob()
             .withMap(R"([{"fileUid":"a","size":10},{"fileUid":"a","size":20},{"fileUid":"c","size":3}])",
                      ten + twenty + bytesOf("end"))
             .bytes(),
         true,
         "",
         {{"a", ten}, {"c", bytesOf("end")}}},

        // Identifiers ending in a digest: SHA-256 of the (decrypted) bytes, first 16 digits.
        {"a file that matches the digest in its name",
         Blob().withMap(R"([{"fileUid":"lmAsr-ba7816bf8f01cfea","size":3}])", bytesOf("abc")).bytes(), true, "",
         {{"lmAsr-ba7816bf8f01cfea", bytesOf("abc")}}},
        {"one byte differs from the digest in its name",
         Blob().withMap(R"([{"fileUid":"lmAsr-ba7816bf8f01cfea","size":3}])", bytesOf("abd")).bytes(), true,
         kFiles + "QefBlobLoader::readFiles: the file \"lmAsr-ba7816bf8f01cfea\" does not match the digest in its name"},
        {"an encrypted file's digest is of its decrypted bytes",
         Blob().withMap(R"([{"fileUid":"s-64fdb9cfb8188ffe","size":32,"encrypted":true}])", sealed(plain20)).bytes(),
         true, "", {{"s-64fdb9cfb8188ffe", plain20}}},
        {"a name that is not made of a digest is taken as it is",
         Blob()
             .withMap(R"([{"fileUid":"a-BA7816BF8F01CFEA","size":1},{"fileUid":"ba7816bf8f01cfeb","size":1},)"
                      R"({"fileUid":"a_ba7816bf8f01cfeb","size":1},{"fileUid":"a-ba7816bf8f01cfe","size":1}])",
                      bytesOf("wxyz"))
             .bytes(),
         true, "",
         {{"a-BA7816BF8F01CFEA", bytesOf("w")}, {"ba7816bf8f01cfeb", bytesOf("x")}, {"a_ba7816bf8f01cfeb", bytesOf("y")},
          {"a-ba7816bf8f01cfe", bytesOf("z")}}},
        {"a damaged name stays on one line",
         Blob().withMap(R"([{"fileUid":"a\n-ba7816bf8f01cfeb","size":3}])", bytesOf("abc")).bytes(), true,
         kFiles + "QefBlobLoader::readFiles: the file \"a\\n-ba7816bf8f01cfeb\" does not match the digest in its name"},

        // Encrypted files.
        {"encrypted file is served decrypted",
         Blob()
             .withMap(R"([{"fileUid":"s","size":32,"encrypted":true},{"fileUid":"p","size":10}])",
                      sealed(plain20) + ten)
             .bytes(),
         true,
         "",
         {{"s", plain20}, {"p", ten}}},
        {"encrypted file that is not whole blocks",
         Blob().withMap(R"([{"fileUid":"s","size":15,"encrypted":true}])", Bytes(15, 1)).bytes(), true,
         kFiles + "CryptoAlgoOpenssl::decrypt: Invalid input argument"},
        {"encrypted file that is empty", Blob().withMap(R"([{"fileUid":"s","size":0,"encrypted":true}])").bytes(), true,
         kFiles + "Invalid input argument"},
        {"encrypted file with bad padding",
         Blob().withMap(R"([{"fileUid":"s","size":32,"encrypted":true}])", badlyPadded()).bytes(), true,
         kFiles + "Error in EVP_CipherFinal"},
    };
}

TEST_F(QefBlobLoaderTest, CraftedBlobsReadTheSameFromMemoryAndFromAFile) {
    const TemporaryFolder folder;
    // The loader takes a wide path while writeFile takes a filesystem path; both must name the
    // same file.
    const std::wstring path = folder.wide() + L"/case.qef";
    for (const Case& c : cases()) {
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(c.name + (fromFile ? " (file)" : " (memory)"));
            // Stays null when the constructor throws, which is how the code below tells a refused
            // blob from a loaded one.
            std::unique_ptr<QefBlobLoader> loader;
            std::string error;
            if (fromFile) {
                writeFile(folder.path() / "case.qef", c.blob);
                error = readError([&] { loader = std::make_unique<QefBlobLoader>(path, c.loadFiles); });
            } else {
                error = readError(
                    [&] { loader = std::make_unique<QefBlobLoader>(c.blob.data(), c.blob.size(), c.loadFiles); });
            }
            // One expected text serves both forms, so a difference between reading from memory and
            // from a file shows up here.
            EXPECT_EQ(error, c.error);
            if (!loader) {
                continue;
            }
            // The lambda below copies the two names in its capture list because C++17 does not let
            // a lambda capture structured bindings directly.
            for (const auto& [uid, bytes] : c.files) {
                SCOPED_TRACE(uid);
                // A lookup that throws becomes a failed comparison with its message, and the
                // remaining cases still run.
                const auto content =
                    readError([&, uid = uid, bytes = bytes] { EXPECT_EQ(*loader->getFileContent(uid), bytes); });
                EXPECT_EQ(content, "");
            }
            // No row uses this identifier, so the lookup must fail for every loaded blob,
            // including those loaded without their files.
            EXPECT_EQ(readError([&] { loader->getFileContent("missing"); }),
                      "QefBlobLoader::getFileContent: File not found");
        }
    }
}

TEST_F(QefBlobLoaderTest, ContainersBeyondTheSizeLimitAreRefusedBeforeTheyAreRead) {
    const TemporaryFolder folder;
    // The buffer has just 56 bytes although the first call claims more than two gigabytes, so the
    // size has to be judged before anything is read at a position derived from it.
    const Bytes blob = Blob().bytes();
    const std::string tooLarge = kHeader + ": containers are limited to 2147483648 bytes";
    // The memory form is refused from the size alone, before a byte is read.
    EXPECT_EQ(readError([&] { QefBlobLoader(blob.data(), QefBlobLoader::kMaxContainerSize + 1, true); }), tooLarge);

    // Sparse files: a valid container followed by a hole. Only the header and the JSON
    // sections are read, so a container at the limit loads without its payload area
    // ever being read, and one byte more is refused.
    const auto file = folder.path() / "large.qef";
    // The valid container is written first, since resizing keeps the existing bytes and extends
    // the file with zeros. Its header still describes sections that end at byte 56, and its empty
    // file map asks for nothing in the hole.
    writeFile(file, blob);
    std::filesystem::resize_file(file, QefBlobLoader::kMaxContainerSize);
    EXPECT_EQ(readError([&] { QefBlobLoader(folder.wide() + L"/large.qef", true); }), "");
    // The second value is 3221225472. It is built from a 64-bit 3 because the shift would overflow
    // an int, and both list entries need the same type for the loop to compile.
    for (const std::uint64_t size : {QefBlobLoader::kMaxContainerSize + 1, std::uint64_t{3} << 30}) {
        SCOPED_TRACE(size);
        std::filesystem::resize_file(file, size);
        EXPECT_EQ(readError([&] { QefBlobLoader(folder.wide() + L"/large.qef", true); }), tooLarge);
    }
}

TEST_F(QefBlobLoaderTest, HeaderAndSectionsAreKeptAsRead) {
    Blob b;
    // The explicit length 8 keeps the zero byte and the "id" behind it; without it the string
    // would stop after "model". With 32 more characters the identifier fills all 40 bytes, so the
    // getter may neither stop at a zero nor drop the last byte.
    b.id = std::string("model\0id", 8) + std::string(32, 'z');
    b.config = R"({"frameProcessorConfig":{"isDeepFilterNet":true}})";
    b.fileMap = R"([{"fileUid":"a","size":1}])";
    // Files are loaded here, so the one byte promised by the map has to exist or the constructor
    // would throw.
    b.payload = bytesOf("!");
    const Bytes blob = b.bytes();
    const QefBlobLoader loader(blob.data(), blob.size(), true);
    EXPECT_EQ(loader.getHeaderId(), b.id);
    // Compares parsed values, not text, so spacing and key order play no part.
    EXPECT_EQ(loader.getConfig(), nlohmann::json::parse(b.config));
    EXPECT_EQ(loader.getFileMap(), nlohmann::json::parse(b.fileMap));
}

TEST_F(QefBlobLoaderTest, WithoutLoadingFilesNothingIsServedNorDecrypted) {
    Nivra::CryptoSettings::clear();  // a key would be needed only to read the files
    Blob b;
    b.fileMap = R"([{"fileUid":"a","size":16,"encrypted":true}])";
    // One whole block, so the length gives the cipher no reason to refuse and the missing key is
    // what the second expectation sees.
    b.payload = Bytes(16, 0);
    const Bytes blob = b.bytes();
    const QefBlobLoader loader(blob.data(), blob.size(), false);
    // The map does list "a"; it is not found because the loader was told not to read files. The
    // next check loads the same bytes with files and fails for want of a key.
    EXPECT_EQ(readError([&] { loader.getFileContent("a"); }), "QefBlobLoader::getFileContent: File not found");
    EXPECT_EQ(readError([&] { QefBlobLoader(blob.data(), blob.size(), true); }),
              kFiles + "CryptoAlgoOpenssl::decrypt: No key and initialisation vector are set");
}

TEST_F(QefBlobLoaderTest, PathFormReadsTheFileAndFilesOutliveTheLoader) {
    Blob b;
    b.fileMap = R"([{"fileUid":"s","size":32,"encrypted":true}])";
    // Twenty bytes, 9 to 28, become the 32 that the map states.
    b.payload = sealed(pattern(20, 9));
    const Bytes blob = b.bytes();
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nivra-qef-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::wstring wideDir(dir.native().begin(), dir.native().end());  // an ASCII temporary folder
    // The wide path holds code points; the file on disk has the UTF-8 name.
    const std::wstring wideName = L"m\u00f6del-\U0001F3A4.qef";
    // The narrow literal holds the encoded bytes: U+00F6 is C3 B6 and U+1F3A4 is F0 9F 8E A4. The
    // loader has to convert its wide path to the same bytes to find this file.
    const auto path = dir / std::string("m\u00f6del-\U0001F3A4.qef");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(blob.data()), blob.size());

    // Declared outside the block so that it outlives the loader. The comparison after the block
    // reads the bytes when the loader is gone, which requires the pointer to share ownership of
    // them.
    std::shared_ptr<std::vector<unsigned char>> content;
    {
        const QefBlobLoader loader(wideDir + L"/" + wideName, true);
        content = loader.getFileContent("s");
    }
    EXPECT_EQ(*content, pattern(20, 9));

    const std::string open = "QefBlobLoader::QefBlobLoader: failed to open the qef file.";
    EXPECT_EQ(readError([&] { QefBlobLoader(L"/nonexistent/absent.qef", true); }), open);
    // A directory is reported like a file that cannot be opened, not as a container of the wrong
    // size.
    EXPECT_EQ(readError([&] { QefBlobLoader(wideDir, true); }), open);
    // Nine bytes, fewer than the 52 of a header, so the file opens and it is the header check that
    // refuses it.
    std::ofstream(dir / "short.qef") << "too short";
    EXPECT_EQ(readError([&] { QefBlobLoader(wideDir + L"/short.qef", true); }),
              "QefBlobLoader::readHeader: Invalid blob size");
    std::filesystem::remove_all(dir);
}

}  // namespace
