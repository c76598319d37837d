// Signature checks of files made at build time: an unsigned PE image and copies
// signed by test signers under a test root that the world trusts.
#include "ICertificateValidatorFactory.h"
#include "win/CertificateValidator.h"
#include "win/CertificateValidatorFactory.h"

#include "LogCapture.h"

#include <wintrust.h>
#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <type_traits>

namespace {

using namespace Nivra::NativeUtils;
namespace fs = std::filesystem;

const fs::path kFiles = NU_TEST_FILES_DIR;

static_assert(std::has_virtual_destructor_v<ICertificateValidator>);
static_assert(std::has_virtual_destructor_v<ICertificateValidatorFactory>);

class CertificateValidatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::LoadWorldJson(R"({"trustedRoots": [")" + (kFiles / "ca.pem").string() + R"("]})"));
        char pattern[] = "/tmp/nivra-certificates-XXXXXX";
        scratch = ::mkdtemp(pattern);
    }
    void TearDown() override {
        sim::ResetWorld();
        fs::remove_all(scratch);
    }

    // A copy of a test file with one byte changed.
    std::string Changed(const std::string& name, std::size_t offset) {
        std::ifstream in(kFiles / name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string image = bytes.str();
        image[offset] ^= 0x01;
        const fs::path copy = scratch / ("changed-" + std::to_string(offset) + "-" + name);
        std::ofstream(copy, std::ios::binary) << image;
        return copy.string();
    }

    fs::path scratch;
    std::shared_ptr<ICertificateValidator> validator = CertificateValidatorFactory().Create();
};

TEST_F(CertificateValidatorTest, Classifications) {
    std::ofstream(scratch / "notes.txt") << "not an executable";
    struct Case {
        std::string path;
        int type;
        std::string message;
    };
    const std::vector<Case> cases{
        {(kFiles / "signed-prod.exe").string(), 0, "NIVRA_PROD_CERTIFICATE"},
        // The production-signed image with its certificate table in front of the code.
        {(kFiles / "moved-table-prod.exe").string(), 3, "TRUST_E_BAD_DIGEST"},
        {(kFiles / "signed-dev.exe").string(), 1, "NIVRA_DEV_CERTIFICATE"},
        {(kFiles / "signed-other.exe").string(), 2, "NONE_NIVRA_CERTIFICATE: Example Tools Ltd"},
        // The production organisation with another unit and no common name: the
        // display name is the unit's.
        {(kFiles / "signed-unit.exe").string(), 2, "NONE_NIVRA_CERTIFICATE: Example Tools Unit"},
        {(kFiles / "unsigned.exe").string(), 3, "TRUST_E_NOSIGNATURE:TRUST_E_NOSIGNATURE: LastError: 2148204800"},
        {(scratch / "notes.txt").string(), 3,
         "TRUST_E_NOSIGNATURE:TRUST_E_SUBJECT_FORM_UNKNOWN: LastError: 2148204547"},
        {(kFiles / "signed-expired.exe").string(), 3, "CERT_E_EXPIRED"},
        {(kFiles / "signed-untrusted.exe").string(), 3, "CERT_E_CHAINING"},
        // A signer without the code-signing use: CERT_E_WRONG_USAGE, not in the table.
        {(kFiles / "signed-server.exe").string(), 3, "default: Status:-2146762480"},
        {Changed("signed-prod.exe", 0x201), 3, "TRUST_E_BAD_DIGEST"},  // the image
        // The signer's signature, the last bytes of the signed data that ends the file.
        {Changed("signed-prod.exe", fs::file_size(kFiles / "signed-prod.exe") - 5), 3, "TRUST_E_BAD_DIGEST"},
        {scratch.string(), 4, "CRYPT_E_FILE_ERROR"},
        {(scratch / "missing.exe").string(), -1, "FILE_NOT_FOUND"},
        {(scratch / "missing" / "file.exe").string(), -1,
         "FILESYSTEM_ERROR:Error: The system cannot find the path specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CertificateResult result = validator->CertificateOf(c.path);
        EXPECT_EQ(result.certificateType, c.type);
        EXPECT_EQ(result.message, c.message);
    }
}

// What the files of other kinds answer: never read whole, never waited on.
TEST_F(CertificateValidatorTest, OnlyRegularFilesAreRead) {
    const fs::path fifo = scratch / "pipe.exe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zeros = scratch / "zeros.exe";  // sparse: no disk space taken
    const fs::path huge = scratch / "huge-prod.exe";
    fs::copy_file(kFiles / "signed-prod.exe", huge);
    ASSERT_EQ(std::system(("truncate -s 2G " + zeros.string() + " && truncate -s 5G " + huge.string()).c_str()), 0);
    struct Case {
        std::string path;
        int type;
        std::string message;
    };
    const std::vector<Case> cases{
        {fifo.string(), 4, "CRYPT_E_FILE_ERROR"},
        {"/dev/zero", 4, "CRYPT_E_FILE_ERROR"},
        {zeros.string(), 3, "TRUST_E_NOSIGNATURE:TRUST_E_SUBJECT_FORM_UNKNOWN: LastError: 2148204547"},
        // Beyond what a PE image's offsets can describe.
        {huge.string(), 3, "TRUST_E_NOSIGNATURE:TRUST_E_SUBJECT_FORM_UNKNOWN: LastError: 2148204547"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CertificateResult result = validator->CertificateOf(c.path);
        EXPECT_EQ(result.certificateType, c.type);
        EXPECT_EQ(result.message, c.message);
    }
}

// osslsigncode computes the same image hash for every signed test file, and finds
// no signature in the moved-table file.
TEST_F(CertificateValidatorTest, OsslsigncodeAgreesOnTheImageHash) {
    auto verify = [](const fs::path& file) {
        const std::string command = std::string(NIVRA_OSSLSIGNCODE) + " verify -CAfile " +
                                    (kFiles / "ca.pem").string() + " -in " + file.string() + " 2>&1";
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        while (pipe != nullptr && std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            output += buffer;
        }
        if (pipe != nullptr) {
            ::pclose(pipe);
        }
        return output;
    };
    auto digest = [](const std::string& output, const std::string& label) {
        const std::size_t at = output.find(label);
        return at == std::string::npos ? std::string() : output.substr(at + label.size(), 64);
    };
    for (const char* signer : {"prod", "dev", "other", "expired", "server", "untrusted", "unit"}) {
        const fs::path file = kFiles / ("signed-" + std::string(signer) + ".exe");
        SCOPED_TRACE(file.string());
        const std::string output = verify(file);
        const std::string current = digest(output, "Current message digest    : ");
        EXPECT_EQ(current.size(), 64u) << output;
        EXPECT_EQ(current, digest(output, "Calculated message digest : "));
        EXPECT_NE(validator->CertificateOf(file.string()).message, "TRUST_E_BAD_DIGEST");
    }
    const std::string moved = verify(kFiles / "moved-table-prod.exe");
    EXPECT_EQ(digest(moved, "Calculated message digest : "), "") << moved;
    EXPECT_NE(moved.find("No signature found"), std::string::npos) << moved;
}

TEST_F(CertificateValidatorTest, RootsAreTheMachinesAndTheWorlds) {
    sim::ResetWorld();  // the test root is no longer trusted
    EXPECT_EQ(validator->CertificateOf((kFiles / "signed-prod.exe").string()).message, "CERT_E_CHAINING");
    ASSERT_TRUE(sim::LoadWorldJson(R"({"trustedRoots": [")" + (kFiles / "untrusted-ca.pem").string() + R"("]})"));
    EXPECT_EQ(validator->CertificateOf((kFiles / "signed-untrusted.exe").string()).message,
              "NONE_NIVRA_CERTIFICATE: Example Tools Ltd");
}

TEST_F(CertificateValidatorTest, OutcomesAreLogged) {
    Nivra::Testing::LogCapture log;
    validator->CertificateOf((kFiles / "unsigned.exe").string());
    validator->CertificateOf((kFiles / "signed-prod.exe").string());
    validator->CertificateOf((scratch / "missing.exe").string());
    EXPECT_TRUE(log.Has("CertificateValidator::ParseStatus(): TRUST_E_NOSIGNATURE:TRUST_E_NOSIGNATURE - The file is "
                        "not signed.",
                        spdlog::level::err));
    EXPECT_TRUE(log.Has("CertificateValidator::CertificateOf(): File is not signed or certificate is not trusted, "
                        "certificate: File: " + (kFiles / "unsigned.exe").string(),
                        spdlog::level::err));
    EXPECT_TRUE(log.Has("CertificateValidator::ParseStatus(): ERROR_SUCCESS - The file is signed and the signature "
                        "was verified.",
                        spdlog::level::info));
    EXPECT_TRUE(log.Has("CertificateValidator::CertificateOf(): File not found: " + (scratch / "missing.exe").string(),
                        spdlog::level::err));
}

TEST_F(CertificateValidatorTest, StatusClassification) {
    using Kind = CertificateValidator::StatusKind;
    struct Case {
        LONG status;
        DWORD lastError;
        Kind kind;
        std::string text;
    };
    const std::vector<Case> cases{
        {0, 0, Kind::Verified, "ERROR_SUCCESS"},
        {TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN), Kind::NotTrusted,
         "TRUST_E_NOSIGNATURE:TRUST_E_PROVIDER_UNKNOWN: LastError: 2148204545"},
        {TRUST_E_NOSIGNATURE, 5, Kind::Unavailable, "TRUST_E_NOSIGNATURE:OTHER LastError: 5"},
        {CRYPT_E_FILE_ERROR, 0, Kind::NotReady, "CRYPT_E_FILE_ERROR"},
        {CERT_E_UNTRUSTEDCA, 0, Kind::NotTrusted, "CERT_E_UNTRUSTEDCA"},
        {14, 0, Kind::NotTrusted, "default: Status:14"},
    };
    for (const auto& c : cases) {
        const auto [kind, text] = CertificateValidator::ParseStatus(c.status, c.lastError);
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(std::string(CertificateValidator::kProductionSigner).size(), 23u);
    EXPECT_EQ(std::string(CertificateValidator::kDevelopmentSigner).size(), 27u);
}

TEST(CertificateValidatorInterfaces, ReleaseThroughTheInterfaceRunsTheDerivedDestructor) {
    static int destroyed = 0;
    struct Counted : ICertificateValidatorFactory {
        ~Counted() override { ++destroyed; }
        std::shared_ptr<ICertificateValidator> Create() override { return nullptr; }
    };
    std::unique_ptr<ICertificateValidatorFactory> factory = std::make_unique<Counted>();
    factory.reset();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
