// Writes the files that the signature checks are tested on: a small PE image
// (PE32+, one code section, no signature), a test root CA, a CA that no machine
// trusts, and signing keys with certificates for the cases the checks tell
// apart. The signing itself is done by the build (osslsigncode). The second form
// makes a tampered copy of a signed image: its certificate table moved in front of
// the code section, whose bytes follow the table, so that hashing the file as flat
// bytes around the table still matches while the code is another.
//
//   nu-test-files OUTPUT_FOLDER
//   nu-test-files --move-table SIGNED_IMAGE OUTPUT_IMAGE
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tool-support/ToolMain.h"

namespace {

constexpr long kDay = 24 * 60 * 60;

void Put16(std::vector<unsigned char>& image, std::size_t at, std::uint16_t value) {
    image[at] = static_cast<unsigned char>(value);
    image[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(std::vector<unsigned char>& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// DOS header, PE header, optional header with 16 directories, one ".text"
// section of 512 bytes that returns at once.
std::vector<unsigned char> PeImage() {
    constexpr std::size_t kPe = 0x80;
    constexpr std::size_t kOptional = kPe + 24;
    constexpr std::uint16_t kOptionalSize = 240;
    constexpr std::size_t kSection = kOptional + kOptionalSize;
    constexpr std::uint32_t kHeaders = 0x200;
    constexpr std::uint32_t kText = 0x200;
    std::vector<unsigned char> image(kHeaders + kText, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3c, kPe);
    image[kPe] = 'P';
    image[kPe + 1] = 'E';
    Put16(image, kPe + 4, 0x8664);      // Machine: x64
    Put16(image, kPe + 6, 1);           // NumberOfSections
    Put16(image, kPe + 20, kOptionalSize);
    Put16(image, kPe + 22, 0x0022);     // executable, large-address aware
    Put16(image, kOptional, 0x20b);     // PE32+
    Put32(image, kOptional + 4, kText);  // SizeOfCode
    Put32(image, kOptional + 16, 0x1000);  // AddressOfEntryPoint
    Put32(image, kOptional + 20, 0x1000);  // BaseOfCode
    Put32(image, kOptional + 24, 0x40000000);  // ImageBase (low part)
    Put32(image, kOptional + 32, 0x1000);  // SectionAlignment
    Put32(image, kOptional + 36, 0x200);   // FileAlignment
    Put16(image, kOptional + 40, 6);       // OS version
    Put16(image, kOptional + 48, 6);       // subsystem version
    Put32(image, kOptional + 56, 0x2000);  // SizeOfImage
    Put32(image, kOptional + 60, kHeaders);
    Put16(image, kOptional + 68, 3);       // console
    Put32(image, kOptional + 72, 0x100000);  // stack reserve
    Put32(image, kOptional + 80, 0x1000);    // stack commit
    Put32(image, kOptional + 88, 0x100000);  // heap reserve
    Put32(image, kOptional + 96, 0x1000);    // heap commit
    Put32(image, kOptional + 108, 16);       // NumberOfRvaAndSizes
    const char name[] = ".text";
    for (std::size_t i = 0; i < sizeof(name) - 1; ++i) {
        image[kSection + i] = static_cast<unsigned char>(name[i]);
    }
    Put32(image, kSection + 8, 0x10);     // VirtualSize
    Put32(image, kSection + 12, 0x1000);  // VirtualAddress
    Put32(image, kSection + 16, kText);   // SizeOfRawData
    Put32(image, kSection + 20, kHeaders);  // PointerToRawData
    Put32(image, kSection + 36, 0x60000020);  // code, execute, read
    image[kHeaders] = 0x31;  // xor eax, eax
    image[kHeaders + 1] = 0xc0;
    image[kHeaders + 2] = 0xc3;  // ret
    return image;
}

EVP_PKEY* NewKey() { return EVP_RSA_gen(2048); }

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

struct Issued {
    EVP_PKEY* key;
    X509* certificate;
};

// A certificate valid from `fromDays` to `toDays` around now; self-signed when
// the issuer is null.
// The subject is O "Nivra Test PKI" with the common name, or, when `unit` is given,
// O `commonName` and OU `unit` without a common name.
Issued Issue(const std::string& commonName, const Issued* issuer, bool authority, const char* extendedUsage,
             long fromDays, long toDays, long serial, const char* unit = nullptr) {
    Issued made{NewKey(), X509_new()};
    X509_set_version(made.certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(made.certificate), fromDays * kDay);
    X509_gmtime_adj(X509_getm_notAfter(made.certificate), toDays * kDay);
    X509_NAME* name = X509_get_subject_name(made.certificate);
    auto add = [name](const char* field, const std::string& value) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                   -1, -1, 0);
    };
    if (unit != nullptr) {
        add("O", commonName);
        add("OU", unit);
    } else {
        add("O", "Nivra Test PKI");
        add("CN", commonName);
    }
    X509* issuerCertificate = issuer != nullptr ? issuer->certificate : made.certificate;
    X509_set_issuer_name(made.certificate, X509_get_subject_name(issuerCertificate));
    X509_set_pubkey(made.certificate, made.key);
    if (authority) {
        AddExtension(made.certificate, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(made.certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(made.certificate, issuerCertificate, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(made.certificate, issuerCertificate, NID_key_usage, "critical,digitalSignature");
        AddExtension(made.certificate, issuerCertificate, NID_ext_key_usage, extendedUsage);
    }
    AddExtension(made.certificate, issuerCertificate, NID_subject_key_identifier, "hash");
    X509_sign(made.certificate, issuer != nullptr ? issuer->key : made.key, EVP_sha256());
    return made;
}

void Free(const Issued& issued) {
    X509_free(issued.certificate);
    EVP_PKEY_free(issued.key);
}

bool WritePem(const std::string& path, const Issued& issued, bool withKey) {
    FILE* out = std::fopen((path + ".pem").c_str(), "w");
    if (out == nullptr || PEM_write_X509(out, issued.certificate) != 1) {
        return false;
    }
    std::fclose(out);
    if (!withKey) {
        return true;
    }
    out = std::fopen((path + ".key").c_str(), "w");
    if (out == nullptr || PEM_write_PrivateKey(out, issued.key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return false;
    }
    std::fclose(out);
    return true;
}

std::uint32_t Get32(const std::string& image, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(image[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The signed image of PeImage(): headers, the code section, then the certificate
// table. Written as headers, the table, then the code, with the security entry
// pointing at the table's new place.
int MoveTable(const std::string& in, const std::string& out) {
    std::ifstream input(in, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    constexpr std::size_t kHeaders = 0x200;
    constexpr std::size_t kSecurityEntry = 0x80 + 24 + 112 + 4 * 8;
    if (image.size() < kHeaders) {
        std::fprintf(stderr, "nu-test-files: %s is not the signed test image\n", in.c_str());
        return 1;
    }
    const std::size_t table = Get32(image, kSecurityEntry);
    const std::size_t size = Get32(image, kSecurityEntry + 4);
    if (table < kHeaders || size == 0 || table + size != image.size()) {
        std::fprintf(stderr, "nu-test-files: %s is not the signed test image\n", in.c_str());
        return 1;
    }
    std::string moved = image.substr(0, kHeaders) + image.substr(table, size) + image.substr(kHeaders, table - kHeaders);
    std::vector<unsigned char> entry(4, 0);
    Put32(entry, 0, static_cast<std::uint32_t>(kHeaders));
    moved.replace(kSecurityEntry, 4, reinterpret_cast<const char*>(entry.data()), 4);
    std::ofstream output(out, std::ios::binary);
    output.write(moved.data(), static_cast<std::streamsize>(moved.size()));
    if (!output) {
        std::fprintf(stderr, "nu-test-files: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

static int toolMain(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--move-table") {
        return MoveTable(argv[2], argv[3]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: nu-test-files OUTPUT_FOLDER | --move-table SIGNED_IMAGE OUTPUT_IMAGE\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto image = PeImage();
    std::ofstream(folder + "/unsigned.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    const Issued root = Issue("Nivra Test Root CA", nullptr, true, nullptr, -1, 3650, 1);
    const Issued stranger = Issue("Untrusted Test CA", nullptr, true, nullptr, -1, 3650, 2);
    struct Signer {
        const char* file;
        std::string name;
        const Issued* issuer;
        const char* usage;
        long fromDays;
        long toDays;
        const char* unit = nullptr;
    };
    const std::vector<Signer> signers{
        {"prod", "Nivra Technologies Inc.", &root, "codeSigning", -1, 3650},
        {"dev", "Nivra Technologies Dev Inc.", &root, "codeSigning", -1, 3650},
        {"other", "Example Tools Ltd", &root, "codeSigning", -1, 3650},
        {"expired", "Example Tools Ltd", &root, "codeSigning", -400, -30},
        {"server", "Example Tools Ltd", &root, "serverAuth", -1, 3650},
        {"untrusted", "Example Tools Ltd", &stranger, "codeSigning", -1, 3650},
        // The production organisation, another unit, no common name.
        {"unit", "Nivra Technologies Inc.", &root, "codeSigning", -1, 3650, "Example Tools Unit"},
    };
    bool written = WritePem(folder + "/ca", root, false) && WritePem(folder + "/untrusted-ca", stranger, false);
    long serial = 10;
    for (const auto& signer : signers) {
        const Issued issued =
            Issue(signer.name, signer.issuer, false, signer.usage, signer.fromDays, signer.toDays, serial++, signer.unit);
        written = written && WritePem(folder + "/" + signer.file, issued, true);
        Free(issued);
    }
    Free(root);
    Free(stranger);
    if (!written) {
        std::fprintf(stderr, "nu-test-files: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool("nu-test-files", [&] { return toolMain(argc, argv); });
}
