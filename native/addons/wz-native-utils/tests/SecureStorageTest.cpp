// Secure storage over the current user's credential store and data protection:
// items by name, values never in the clear (store, logs), failures that never
// lose or fake a stored value.
#include "win/CredentialManager.h"
#include "win/ProtectedData.h"
#include "win/SecureStorage.h"

#include "LogCapture.h"

#include <dpapi.h>
#include <wincred.h>
#include <sim/Audio.h>
#include <sim/Faults.h>
#include <sim/UserProfile.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace Nivra::NativeUtils;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned Mode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

std::string Base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) text.push_back(alphabet[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text.push_back(alphabet[(v >> 18) & 63]);
        text.push_back(alphabet[(v >> 12) & 63]);
        text += i + 1 < bytes.size() ? std::string(1, alphabet[(v >> 6) & 63]) + "=" : "==";
    }
    return text;
}

// A blob of data protection under any entropy, as another program would make it.
std::string Protect(const std::string& value, std::vector<BYTE> entropyBytes) {
    DATA_BLOB in{static_cast<DWORD>(value.size()), reinterpret_cast<BYTE*>(const_cast<char*>(value.data()))};
    DATA_BLOB entropy{static_cast<DWORD>(entropyBytes.size()), entropyBytes.data()};
    DATA_BLOB out{};
    EXPECT_EQ(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out), TRUE);
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

class SecureStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        char pattern[] = "/tmp/nivra-secure-storage-XXXXXX";
        root = ::mkdtemp(pattern);
        sim::SetUserProfile((root / "alice").string());
    }
    void TearDown() override {
        sim::ClearApiFailures();
        sim::ResetWorld();
        fs::remove_all(root);
    }

    fs::path StoreFile() const { return root / "alice" / "Credentials" / "credentials.json"; }

    fs::path root;
    SecureStorage storage;
};

TEST_F(SecureStorageTest, ItemsByName) {
    EXPECT_EQ(storage.Store("token", "first"), 0);
    EXPECT_EQ(storage.Store("token", "second"), 0);
    EXPECT_EQ(storage.Store("empty", ""), 0);
    const SecItemResult token = storage.GetValue("token");
    EXPECT_EQ(token.errCode, NativeUtilsErr::NoError);
    EXPECT_EQ(token.itemValue, "second");
    const SecItemResult empty = storage.GetValue("empty");
    EXPECT_EQ(empty.errCode, NativeUtilsErr::NoError);
    EXPECT_EQ(empty.itemValue, "");
    DWORD count = 0;
    PCREDENTIALW* credentials = nullptr;
    ASSERT_EQ(CredEnumerateW(L"token", 0, &count, &credentials), TRUE);
    EXPECT_EQ(count, 1u);  // one credential holds the second value
    EXPECT_EQ(credentials[0]->Type, CRED_TYPE_GENERIC);
    EXPECT_EQ(credentials[0]->Persist, CRED_PERSIST_ENTERPRISE);
    EXPECT_EQ(credentials[0]->Comment, nullptr);
    EXPECT_EQ(credentials[0]->UserName, nullptr);
    CredFree(credentials);

    EXPECT_EQ(storage.Discard("token"), 0);
    EXPECT_EQ(storage.Discard("token"), 1);
    Nivra::Testing::LogCapture log;
    const SecItemResult gone = storage.GetValue("token");
    EXPECT_EQ(gone.errCode, NativeUtilsErr::InternalError);
    EXPECT_EQ(gone.itemValue, "");
    EXPECT_TRUE(log.Has("CredentialManager::LoadCredential(): Unable to load credential. Credential key: token, "
                        "WinLastError: 1168, ErrorMessage: Element not found.\r\n",
                        spdlog::level::err));
    EXPECT_TRUE(log.Has("SecureStorage::GetValue(): Unable to load. Name: 'token'", spdlog::level::err));
}

TEST_F(SecureStorageTest, TrailingStarReadsByPrefixButDiscardsOnlyItsOwnName) {
    ASSERT_EQ(storage.Store("account.alpha", "a"), 0);
    EXPECT_EQ(storage.GetValue("account.*").itemValue, "a");
    EXPECT_EQ(storage.Discard("account.*"), 1);
    EXPECT_EQ(storage.GetValue("ACCOUNT.ALPHA").itemValue, "a");  // names compare without case
}

TEST_F(SecureStorageTest, StoreHoldsNoPlainTextAndOnlyTheUserReadsIt) {
    const std::string secret = "correct horse battery staple";
    ASSERT_EQ(storage.Store("token", secret), 0);
    const std::string stored = ReadFile(StoreFile());
    EXPECT_NE(stored.find("token"), std::string::npos);
    EXPECT_EQ(stored.find(secret), std::string::npos);
    EXPECT_EQ(stored.find("correct"), std::string::npos);
    // The store writes its blobs in hex: the secret must not be there in that form
    // either, as bytes or as UTF-16 code units, in either case.
    std::string lowered = stored;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    auto hex = [](const std::string& text, bool wide) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : text) {
            out += {digits[c >> 4], digits[c & 15]};
            if (wide) {
                out += "00";
            }
        }
        return out;
    };
    EXPECT_EQ(lowered.find(hex("correct", false)), std::string::npos);
    EXPECT_EQ(lowered.find(hex("correct", true)), std::string::npos);
    EXPECT_EQ(Mode(StoreFile()), 0600u);
    EXPECT_EQ(Mode(root / "alice" / "Protect" / "masterkey"), 0600u);
    EXPECT_EQ(Mode(root / "alice" / "Credentials"), 0700u);
    EXPECT_EQ(fs::file_size(root / "alice" / "Protect" / "masterkey"), 32u);
    // The atomic replacement leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "alice" / "Credentials"), fs::directory_iterator()), 2);
}

TEST_F(SecureStorageTest, FailedEncryptionKeepsTheStoredValue) {
    ASSERT_EQ(storage.Store("token", "kept"), 0);
    sim::FailApi("CryptProtectData", ERROR_INVALID_DATA);
    Nivra::Testing::LogCapture log;
    EXPECT_EQ(storage.Store("token", "new"), 1);
    EXPECT_TRUE(log.Has("ProtectedData::Encrypt(): Unable to encrypt data.", spdlog::level::err));
    EXPECT_TRUE(log.Has("SecureStorage::Store(): Unable to store. Name: 'token'", spdlog::level::err));
    sim::ClearApiFailures();
    EXPECT_EQ(storage.GetValue("token").itemValue, "kept");
    sim::FailApi("CredWriteW", ERROR_NO_SUCH_LOGON_SESSION);
    EXPECT_EQ(storage.Store("token", "new"), 1);
    sim::ClearApiFailures();
    EXPECT_EQ(storage.GetValue("token").itemValue, "kept");
}

TEST_F(SecureStorageTest, ValueThatDoesNotDecryptIsAFailure) {
    ASSERT_EQ(storage.Store("token", "mine"), 0);
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const std::string original = ReadFile(StoreFile());
    const std::vector<Case> cases{
        {"another user's store",
         [&] {
             // Bob's profile holds Alice's credential file but his own master key.
             sim::SetUserProfile((root / "bob").string());
             ASSERT_EQ(storage.Store("other", "bob's"), 0);
             fs::copy_file(root / "alice" / "Credentials" / "credentials.json",
                           root / "bob" / "Credentials" / "credentials.json", fs::copy_options::overwrite_existing);
         }},
        {"another entropy",
         [&] { ASSERT_FALSE(CredentialManager::StoreCredential("token", Protect("mine", {1, 2, 3}))); }},
        {"a changed byte",
         [&] {
             std::string text = original;
             const std::size_t blob = text.find("\"blob\": \"") + 9 + 60;
             text[blob] = text[blob] == '0' ? '1' : '0';
             std::ofstream(StoreFile(), std::ios::binary | std::ios::trunc) << text;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SetUserProfile((root / "alice").string());
        std::ofstream(StoreFile(), std::ios::binary | std::ios::trunc) << original;
        c.spoil();
        Nivra::Testing::LogCapture log;
        const SecItemResult read = storage.GetValue("token");
        EXPECT_EQ(read.errCode, NativeUtilsErr::InternalError);
        EXPECT_EQ(read.itemValue, "");
        EXPECT_TRUE(log.Has("ProtectedData::Decrypt(): Unable to decrypt data.", spdlog::level::err));
    }
}

TEST_F(SecureStorageTest, OldValues) {
    const std::string old = Base64(Protect("legacy value", {0xb6, 0xe2, 0x91, 0x5c, 0x3f}));
    EXPECT_EQ(storage.DecryptOld(old), "legacy value");
    Nivra::Testing::LogCapture log;
    EXPECT_EQ(storage.DecryptOld(""), "");
    EXPECT_EQ(storage.DecryptOld("not base64 at all"), "");
    EXPECT_EQ(storage.DecryptOld(Base64(Protect("legacy value", {1}))), "");
    EXPECT_EQ(log.Count("ProtectedData::DecryptOld(): Unable to decrypt data.", spdlog::level::err), 3u);
}

TEST_F(SecureStorageTest, ValuesNeverReachTheLog) {
    Nivra::Testing::LogCapture log;
    const std::string secret = "s3cr3t-value-in-the-log";
    ASSERT_EQ(storage.Store("token", secret), 0);
    ASSERT_EQ(storage.GetValue("token").itemValue, secret);
    sim::FailApi("CryptUnprotectData", ERROR_INVALID_DATA);
    storage.GetValue("token");
    sim::FailApi("CryptProtectData", ERROR_INVALID_DATA);
    storage.Store("token", secret);
    ASSERT_FALSE(log.Lines().empty());
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find("s3cr3t"), std::string::npos) << line.text;
    }
}

TEST_F(SecureStorageTest, FirstUseFromManyThreadsMakesOneMasterKey) {
    std::vector<std::string> blobs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        threads.emplace_back([&, i] { blobs[i] = ProtectedData::Encrypt("value " + std::to_string(i)).value_or(""); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        EXPECT_EQ(ProtectedData::Decrypt(blobs[i]).value_or("<none>"), "value " + std::to_string(i));
    }
}

}  // namespace
