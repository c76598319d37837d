/*
 * Checks the AES and TEA algorithms, the Crypto holder that picks one by id, and the settings that
 * supply their keys. The fixture sets an AES key and vector process-wide before each test and
 * clears them afterwards. CryptoAlgoOpenssl is made without arguments, so its calls depend on what
 * CryptoSettings holds, and a test changes the key between calls to see the effect. Buffers are
 * transformed in place, so a test that needs the plain text later keeps a copy.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>

#include "nivra-common/Crypto.h"
#include "nivra-common/CryptoAlgoOpenssl.h"
#include "nivra-common/CryptoAlgoTea.h"
#include "nivra-common/CryptoSettings.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Nivra::Crypto;
using Nivra::CryptoAlgoOpenssl;
using Nivra::CryptoAlgoTea;
using Nivra::CryptoSettings;

// Reads two digits per byte, so "2b7e" gives 0x2b, 0x7e. An odd last digit is dropped, and a pair
// such as "zz" makes stoi throw.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Counts up from start, so pattern(4) is 1, 2, 3, 4; after 255 the values wrap to 0, as in the
// 1000-byte case.
Bytes pattern(std::size_t n, unsigned char start = 1) {
    Bytes out(n);
    std::iota(out.begin(), out.end(), start);
    return out;
}

// Expects fn to throw exactly E with exactly the text.
template <class E, class Fn>
void expectThrow(Fn fn, const std::string& text) {
    try {
        fn();
        ADD_FAILURE() << "nothing thrown, expected: " << text;
    } catch (const E& e) {
        // With a std::string on one side this compares characters, not pointers.
        EXPECT_EQ(e.what(), text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception type, text: " << e.what();
    }
}

// The AES-128 example of NIST SP 800-38A (F.2.1, CBC-AES128.Encrypt, first block).
const std::string kNistKey = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string kNistIv = "009e604a6e419cd6a010ed980eea3d8a";
const std::string kNistPlain = "6bc1bee22e409f96e93d7e117393172a";
const std::string kNistCipher = "7649abac8119b246cee98e9b12e9197d";

class CryptoTest : public ::testing::Test {
protected:
    void SetUp() override { CryptoSettings::setAesKeyHex(kNistKey, kNistIv); }
    void TearDown() override { CryptoSettings::clear(); }
};

TEST_F(CryptoTest, AesMatchesTheStandardVectorAndPadsAWholeBlock) {
    Bytes data = fromHex(kNistPlain);
    CryptoAlgoOpenssl().encrypt(data);
    // A full block still gains a whole block of padding, so 16 bytes become 32. Only the first 16
    // can be held against the standard's example; the rest is the encrypted padding.
    ASSERT_EQ(data.size(), 32u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), fromHex(kNistCipher));
    CryptoAlgoOpenssl().decrypt(data);
    EXPECT_EQ(data, fromHex(kNistPlain));
}

TEST_F(CryptoTest, AesRoundTripsAndRoundsUpToBlocks) {
    for (std::size_t n : {1u, 5u, 15u, 16u, 17u, 20u, 31u, 32u, 1000u}) {
        SCOPED_TRACE(n);
        const Bytes plain = pattern(n);
        Bytes data = plain;
        CryptoAlgoOpenssl().encrypt(data);
        // Padding adds 1 to 16 bytes: 15 gives 16, while 16 and 17 both give 32.
        EXPECT_EQ(data.size(), (n / 16 + 1) * 16);
        // Compares at most one block, and for a shorter input only its n bytes, since plain has no
        // more.
        EXPECT_NE(Bytes(data.begin(), data.begin() + static_cast<long>(std::min<std::size_t>(n, 16))),
                  Bytes(plain.begin(), plain.begin() + static_cast<long>(std::min<std::size_t>(n, 16))));
        // Decrypting through the holder shows that the id leads to the same algorithm and key as
        // the direct call.
        Crypto::create(Crypto::kAlgoOpenssl)->decrypt(data);
        EXPECT_EQ(data, plain);
    }
}

TEST_F(CryptoTest, AesRefusesWhatItCannotDecrypt) {
    expectThrow<std::invalid_argument>(
        [] {
            Bytes d;
            CryptoAlgoOpenssl().decrypt(d);
        },
        "CryptoAlgoOpenssl::decrypt: Invalid input argument");
    expectThrow<std::invalid_argument>(
        [] {
            Bytes d(15);
            CryptoAlgoOpenssl().decrypt(d);
        },
        "CryptoAlgoOpenssl::decrypt: Invalid input argument");
    expectThrow<std::invalid_argument>(
        [] {
            Bytes d;
            CryptoAlgoOpenssl().encrypt(d);
        },
        "CryptoAlgoOpenssl::encrypt: Invalid input argument");

    // A full padding block of 0x10 bytes; flipping the previous block's last byte makes
    // the padding byte decrypt to 0, which is never valid.
    Bytes data = pattern(16);
    CryptoAlgoOpenssl().encrypt(data);
    data[15] ^= 0x10;
    expectThrow<std::runtime_error>([&] { CryptoAlgoOpenssl().decrypt(data); }, "Error in EVP_CipherFinal");
}

TEST_F(CryptoTest, AesWithoutKeyRefusesToRun) {
    // One whole block passes the size check, which leaves the missing key as the reason to refuse.
    Bytes data = pattern(16);
    CryptoSettings::clear();
    expectThrow<std::runtime_error>([&] { CryptoAlgoOpenssl().decrypt(data); },
                                    "CryptoAlgoOpenssl::decrypt: No key and initialisation vector are set");
    expectThrow<std::runtime_error>([&] { CryptoAlgoOpenssl().encrypt(data); },
                                    "CryptoAlgoOpenssl::encrypt: No key and initialisation vector are set");
}

TEST_F(CryptoTest, ContainersReadOnlyWithTheKeyAndVectorTheyWereMadeWith) {
    const Bytes plain = pattern(40);
    Bytes data = plain;
    CryptoAlgoOpenssl().encrypt(data);
    const Bytes sealed = data;

    // The 40 bytes become 48 when encrypted, so the padding sits in the third block, out of the
    // vector's reach, and decrypt reports no error.
    CryptoSettings::setAesKeyHex(kNistKey, "ffffffffffffffffffffffffffffffff");
    CryptoAlgoOpenssl().decrypt(data);  // CBC: a wrong vector spoils only the first block
    EXPECT_NE(Bytes(data.begin(), data.begin() + 16), Bytes(plain.begin(), plain.begin() + 16));
    EXPECT_EQ(Bytes(data.begin() + 16, data.end()), Bytes(plain.begin() + 16, plain.end()));

    CryptoSettings::setAesKeyHex("009e604a6e419cd6a010ed980eea3d8a", kNistIv);
    // The decrypt above overwrote data in place, so start again from the saved cipher text.
    data = sealed;
    // A wrong key yields noise, whose last bytes pass as valid padding about once in 256 times.
    // Both outcomes are therefore accepted: the padding error, or a result that differs from the
    // plain text.
    try {
        CryptoAlgoOpenssl().decrypt(data);
        EXPECT_NE(data, plain);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error in EVP_CipherFinal");
    }
}

TEST_F(CryptoTest, HolderRefusesUnknownAlgorithmsAndEmptyInput) {
    // An unknown id, a null pointer and the TEA id without its key all fail with the same text, so
    // a caller cannot tell them apart by it.
    for (int id : {2, -1, 100}) {
        SCOPED_TRACE(id);
        expectThrow<std::invalid_argument>([id] { Crypto::create(id); }, "Null crypto algorithm pointer.");
    }
    expectThrow<std::invalid_argument>([] { Crypto(nullptr); }, "Null crypto algorithm pointer.");
    // No TEA key is set, so no TEA algorithm can be made.
    expectThrow<std::invalid_argument>([] { Crypto::create(Crypto::kAlgoTea); }, "Null crypto algorithm pointer.");

    // Counts calls in both directions, so a count of 0 after the refused buffer shows that the
    // holder tests for emptiness before it reaches the algorithm.
    struct Counting : Nivra::ICryptoAlgo {
        int calls = 0;
        void encrypt(Bytes&) override { ++calls; }
        void decrypt(Bytes&) override { ++calls; }
    };
    auto algo = std::make_shared<Counting>();
    Crypto holder(algo);
    expectThrow<std::invalid_argument>(
        [&] {
            Bytes d;
            holder.decrypt(d);
        },
        "Invalid input argument");
    EXPECT_EQ(algo->calls, 0);
    // A single byte is no whole block, yet the holder passes it on: block sizes are left to the
    // algorithm.
    Bytes one(1);
    holder.decrypt(one);
    EXPECT_EQ(algo->calls, 1);
}

TEST_F(CryptoTest, TeaMatchesTheAlgorithmAndWorksBlockByBlock) {
    // The published TEA result for a zero key and a zero block.
    Bytes zeros(16, 0);
    CryptoAlgoTea({0, 0, 0, 0}).encrypt(zeros);
    const Bytes block = {0x0a, 0x3a, 0xea, 0x41, 0x40, 0xa9, 0xba, 0x94};
    EXPECT_EQ(Bytes(zeros.begin(), zeros.begin() + 8), block);
    // Equal blocks give equal results, because TEA blocks are neither chained nor padded here and
    // 16 bytes stay 16.
    EXPECT_EQ(Bytes(zeros.begin() + 8, zeros.end()), block);

    const std::array<std::uint32_t, 4> key = {0x01234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u};
    const Bytes plain = pattern(24);
    Bytes data = plain;
    CryptoAlgoTea(key).encrypt(data);
    EXPECT_NE(data, plain);
    // The data was encrypted by an object given its key directly; the holder's object takes its
    // key from the settings, and both must agree.
    CryptoSettings::setTeaKey(key);
    Crypto::create(Crypto::kAlgoTea)->decrypt(data);
    EXPECT_EQ(data, plain);

    Bytes empty;
    // Unlike AES and the holder, TEA accepts an empty buffer and leaves it empty.
    CryptoAlgoTea(key).decrypt(empty);
    EXPECT_TRUE(empty.empty());
    expectThrow<std::logic_error>(
        [&] {
            // 12 bytes are one and a half blocks of 8, which is refused because nothing is padded.
            Bytes d(12);
            CryptoAlgoTea(key).decrypt(d);
        },
        "buffer size should be even");
    expectThrow<std::logic_error>(
        [&] {
            Bytes d(12);
            CryptoAlgoTea(key).encrypt(d);
        },
        "buffer size should be even");
}

// Adds key files to the AES fixture. Each write() makes a file and records its path; TearDown
// removes them and then calls the base, without which the key would stay set for later tests.
class KeyFileTest : public CryptoTest {
protected:
    std::filesystem::path write(const std::string& text) {
        // The counter starts at 0 again in each test, so names can repeat within a run; TearDown
        // has removed the earlier file by then.
        const auto path = std::filesystem::temp_directory_path() /
                          ("nivra-keyfile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                           std::to_string(counter_++));
        std::ofstream(path, std::ios::binary) << text;
        paths_.push_back(path);
        return path;
    }
    void TearDown() override {
        for (const auto& p : paths_) {
            std::filesystem::remove(p);
        }
        CryptoTest::TearDown();
    }

private:
    int counter_ = 0;
    std::vector<std::filesystem::path> paths_;
};

TEST_F(KeyFileTest, LoadsKeyAndVectorFromHexText) {
    // The fixture has already set this same key, so without clearing it a load that did nothing
    // would pass.
    CryptoSettings::clear();
    // The key comes first, then the vector. Leading spaces, upper-case digits and a CRLF break are
    // all accepted.
    CryptoSettings::loadAesKeyFile(write("  2B7E151628AED2A6ABF7158809CF4F3C\r\n" + kNistIv + "\n"));
    const auto key = CryptoSettings::getAesKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(Bytes(key->key.begin(), key->key.end()), fromHex(kNistKey));
    EXPECT_EQ(Bytes(key->iv.begin(), key->iv.end()), fromHex(kNistIv));
}

TEST_F(KeyFileTest, RefusesMalformedFilesWithoutShowingThem) {
    const std::string secret = "00112233445566778899aabbccddeeff";
    // In order: an empty file, one field, three fields, a vector of only 30 digits, a vector
    // ending in characters that are not hex, and both values run together without a gap.
    const std::vector<std::string> bad = {
        "",
        secret,
        secret + " " + secret + " " + secret,
        secret + " " + secret.substr(2),
        secret + " " + secret.substr(0, 30) + "zz",
        secret + secret,
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        try {
            CryptoSettings::loadAesKeyFile(write(text));
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // The first 8 digits stand for the whole secret: the error text must not quote the
            // file.
            EXPECT_EQ(std::string(e.what()).find(secret.substr(0, 8)), std::string::npos) << e.what();
        }
        // The key set before stays.
        const auto key = CryptoSettings::getAesKey();
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(Bytes(key->key.begin(), key->key.end()), fromHex(kNistKey));
    }
    // These are all valid hex digits, so it is their number that is refused. Content that is wrong
    // gives invalid_argument; a path that is missing or no regular file gives runtime_error.
    EXPECT_THROW(CryptoSettings::loadAesKeyFile(write(std::string(5000, 'a'))), std::invalid_argument);
    EXPECT_THROW(CryptoSettings::loadAesKeyFile("/nonexistent/nivra.key"), std::runtime_error);
    EXPECT_THROW(CryptoSettings::loadAesKeyFile(std::filesystem::temp_directory_path()), std::runtime_error);
    {
        // A FIFO is refused at once; opening it for reading would wait for a writer.
        const auto fifo = write("");
        // write() serves only to get a recorded name: its empty file makes way for the FIFO, which
        // TearDown then removes.
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_THROW(CryptoSettings::loadAesKeyFile(fifo), std::runtime_error);
    }
    // Key and vector must have 16 bytes each; these two calls break one length at a time.
    EXPECT_THROW(CryptoSettings::setAesKey(Bytes(15), Bytes(16)), std::invalid_argument);
    EXPECT_THROW(CryptoSettings::setAesKey(Bytes(16), Bytes(17)), std::invalid_argument);
}

}  // namespace
