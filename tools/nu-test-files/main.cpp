// Writes the files that the signature checks are tested on: a small PE image
// (PE32+, one code section, no signature), a test root CA, a CA that no machine
// trusts, and signing keys with certificates for the cases the checks tell
// apart. The signing itself is done by the build (osslsigncode).
//
//   nu-test-files OUTPUT_FOLDER
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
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
Issued Issue(const std::string& commonName, const Issued* issuer, bool authority, const char* extendedUsage,
             long fromDays, long toDays, long serial) {
    Issued made{NewKey(), X509_new()};
    X509_set_version(made.certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(made.certificate), fromDays * kDay);
    X509_gmtime_adj(X509_getm_notAfter(made.certificate), toDays * kDay);
    X509_NAME* name = X509_get_subject_name(made.certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Nivra Test PKI"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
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

}  // namespace

static int toolMain(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nu-test-files OUTPUT_FOLDER\n");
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
    };
    const std::vector<Signer> signers{
        {"prod", "Nivra Technologies Inc.", &root, "codeSigning", -1, 3650},
        {"dev", "Nivra Technologies Dev Inc.", &root, "codeSigning", -1, 3650},
        {"other", "Example Tools Ltd", &root, "codeSigning", -1, 3650},
        {"expired", "Example Tools Ltd", &root, "codeSigning", -400, -30},
        {"server", "Example Tools Ltd", &root, "serverAuth", -1, 3650},
        {"untrusted", "Example Tools Ltd", &stranger, "codeSigning", -1, 3650},
    };
    bool written = WritePem(folder + "/ca", root, false) && WritePem(folder + "/untrusted-ca", stranger, false);
    long serial = 10;
    for (const auto& signer : signers) {
        const Issued issued =
            Issue(signer.name, signer.issuer, false, signer.usage, signer.fromDays, signer.toDays, serial++);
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
