// Authenticode verification of PE images with OpenSSL.
#include "System.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <sim/Faults.h>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks the signature embedded in a PE file and reports it through WinTrust's structures. Verify
// opens the file, ParsePe finds the parts its hash covers, and the PKCS#7 data supplies the hash
// that was signed. That hash must match the file, the signer's signature must cover it, and the
// certificate must chain to a machine root and allow code signing. WinVerifyTrust can keep the
// outcome in a heap-allocated state, which the WTHelper functions read through its handle until a
// close call deletes it. CertGetNameStringW needs no such state and works on the encoded
// certificate alone.
constexpr char kSystemRoots[] = "/etc/ssl/certs/ca-certificates.crt";
constexpr char kSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
constexpr WORD kCertificateRevision = 0x0200;
constexpr WORD kCertificateTypePkcs7 = 0x0002;

// The free function is a template argument, so the smart pointers below carry no extra data and
// stay the size of a plain pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// What a verification keeps until it is closed: the provider data and the
// certificates it points into.
struct TrustState {
    // This struct points into itself: data to signer, signer to chain, chain to contexts, contexts
    // to encoded. It must not be copied or moved, nor its vectors resized, once NewState has
    // filled it.
    CRYPT_PROVIDER_DATA data{};
    CRYPT_PROVIDER_SGNR signer{};
    std::vector<CRYPT_PROVIDER_CERT> chain;
    std::vector<CERT_CONTEXT> contexts;
    std::vector<std::vector<BYTE>> encoded;
};

struct Outcome {
    HRESULT status = S_OK;
    // Equals the status except for a file that is no PE image, where it carries the more precise
    // reason.
    DWORD lastError = 0;
    std::vector<X509Ptr> chain;  // signer first, as far as it was built
};

Outcome Result(HRESULT status, DWORD lastError) {
    Outcome outcome;
    outcome.status = status;
    outcome.lastError = lastError;
    return outcome;
}

Outcome Result(HRESULT status) { return Result(status, static_cast<DWORD>(status)); }

// Little-endian, from the highest byte down: the bytes 80 01 00 00 give 0x180. The cast to
// unsigned char prevents sign extension. Bounds are not checked, so callers first make sure that
// four bytes exist at the offset.
std::uint32_t Read32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

std::uint16_t Read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// PE offsets are 32-bit: a larger file is no image, and the certificate table is
// read whole only up to this size.
constexpr std::uint64_t kMaxImageSize = 0xFFFFFFFFu;
// A larger table is not read at all, and Verify then reports the file as having no signature.
constexpr std::uint32_t kMaxCertificateTable = 16u << 20;

// A regular file, read by offset. A FIFO or a device is never read: opening does
// not wait for a writer, and anything but a regular file is refused.
class ImageFile {
public:
    explicit ImageFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        struct stat status {};
        // If any of these checks fails, the size stays 0 and Regular() is false. The descriptor is
        // still closed by the destructor.
        if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
            size_ = static_cast<std::uint64_t>(status.st_size);
            regular_ = true;
        }
    }
    ~ImageFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool Regular() const { return regular_; }
    std::uint64_t Size() const { return size_; }

    // Exactly `count` bytes at `at`, or nothing.
    std::optional<std::string> Read(std::uint64_t at, std::size_t count) const {
        // Written as a subtraction so that a huge offset or count cannot wrap around. With a size
        // of 100, 8 bytes at 96 are refused because 8 is more than 4. A count of 0 within the file
        // gives an empty string, not nullopt.
        if (at > size_ || count > size_ - at) {
            return std::nullopt;
        }
        std::string bytes(count, '\0');
        return ReadInto(at, bytes.data(), count) ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
    }

    bool ReadInto(std::uint64_t at, char* out, std::size_t count) const {
        while (count > 0) {
            // pread may return fewer bytes than asked, so the loop continues until the count is
            // met. It keeps no file position, which lets callers read in any order.
            const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the file ended early, for instance because it was shortened after its
            // size was taken; a partial result counts as failure.
            if (got <= 0) {
                return false;
            }
            out += got;
            at += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    bool regular_ = false;
    std::uint64_t size_ = 0;
};

struct Range {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// The places of a PE image that its hash covers and leaves out.
struct PeLayout {
    std::uint64_t checksum = 0;       // offset of the optional header's CheckSum
    std::uint64_t securityEntry = 0;  // offset of the security directory's entry
    std::uint64_t headersEnd = 0;     // SizeOfHeaders
    std::vector<Range> sections;      // raw data of each section, by file offset
    std::uint64_t sectionsEnd = 0;    // end of the headers and of all section data
    std::uint64_t certificates = 0;   // file offset of the certificate table
    std::uint32_t certificatesSize = 0;
};

// Not a PE image: nullopt. A signed image whose certificate table is not after
// all its headers and section data (or does not fit the file): a layout marked
// `misplaced`, since hashing around such a table would not cover the code.
struct ParsedPe {
    PeLayout layout;
    bool misplaced = false;
};

std::optional<ParsedPe> ParsePe(const ImageFile& file) {
    if (file.Size() > kMaxImageSize) {
        return std::nullopt;
    }
    // Files shorter than the 64-byte DOS header fail here, so the reads at offsets 0, 1 and 60
    // below stay inside the buffer.
    const auto dos = file.Read(0, 64);
    if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') {
        return std::nullopt;
    }
    const std::uint64_t pe = Read32(*dos, 60);
    const auto header = file.Read(pe, 24);
    // The length 4 is given so that the two zero bytes of the mark are compared too; a plain
    // literal would end at "PE".
    if (!header || header->compare(0, 4, std::string("PE\0\0", 4)) != 0) {
        return std::nullopt;
    }
    // The header read here is the 4-byte mark followed by the 20-byte COFF header, which places
    // the section count at 6 and the optional header's size at 20.
    const std::uint16_t sectionCount = Read16(*header, 6);
    const std::uint16_t optionalSize = Read16(*header, 20);
    const std::uint64_t optionalAt = pe + 24;
    const auto optional = file.Read(optionalAt, optionalSize);
    if (!optional || optionalSize < 2) {
        return std::nullopt;
    }
    const std::uint16_t magic = Read16(*optional, 0);
    std::size_t countAt = 0;
    std::size_t directories = 0;
    // PE32+ has four 8-byte stack and heap sizes where PE32 has 4-byte ones, which moves the
    // directory count from 92 to 108 and the directories from 96 to 112.
    if (magic == 0x10b) {
        countAt = 92;
        directories = 96;
    } else if (magic == 0x20b) {
        countAt = 108;
        directories = 112;
    } else {
        return std::nullopt;
    }
    // Also ensures that SizeOfHeaders at 60 and CheckSum at 64 lie inside the optional header,
    // since the count comes after both.
    if (countAt + 4 > optionalSize) {
        return std::nullopt;
    }
    ParsedPe parsed;
    PeLayout& layout = parsed.layout;
    // CheckSum has the same offset in both formats. With the PE mark at 0x80, the optional header
    // starts at 0x98 and the checksum at 0xD8; the security entry, number 4 of 8-byte entries, is
    // then at 0x118 for PE32 and 0x128 for PE32+.
    layout.checksum = optionalAt + 64;
    layout.securityEntry = optionalAt + directories + 4 * 8;
    layout.headersEnd = Read32(*optional, 60);
    const std::uint64_t sectionTable = optionalAt + optionalSize;
    const auto sections = file.Read(sectionTable, static_cast<std::size_t>(sectionCount) * 40);
    // The headers must reach past the section table and end inside the file, so the table itself
    // is always part of the hashed headers.
    if (!sections || layout.headersEnd < sectionTable + sections->size() || layout.headersEnd > file.Size()) {
        return std::nullopt;
    }
    layout.sectionsEnd = layout.headersEnd;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t size = Read32(*sections, i * 40 + 16);
        const std::uint64_t at = Read32(*sections, i * 40 + 20);
        // A section without raw data, such as uninitialized data, has nothing to hash, and its
        // file offset is not checked.
        if (size == 0) {
            continue;
        }
        if (at > file.Size() || size > file.Size() - at) {
            return std::nullopt;
        }
        layout.sections.push_back(Range{at, at + size});
        layout.sectionsEnd = std::max(layout.sectionsEnd, at + size);
    }
    // The table may list sections in any order, while the hash takes them by file offset.
    std::sort(layout.sections.begin(), layout.sections.end(),
              [](const Range& a, const Range& b) { return a.from < b.from; });
    if (Read32(*optional, countAt) <= 4 || directories + 5 * 8 > optionalSize) {
        return parsed;  // no security directory: not signed
    }
    // Unlike the other directories, this one holds a file offset and not a virtual address, so it
    // is compared with file positions directly.
    layout.certificates = Read32(*optional, directories + 4 * 8);
    layout.certificatesSize = Read32(*optional, directories + 4 * 8 + 4);
    // A size of zero means unsigned and is not marked; Verify handles that case before it looks at
    // the mark.
    if (layout.certificatesSize != 0 &&
        (layout.certificates < layout.sectionsEnd || layout.certificates > file.Size() ||
         layout.certificatesSize > file.Size() - layout.certificates)) {
        parsed.misplaced = true;
    }
    return parsed;
}

// The signature's PKCS#7 of the first entry of the certificate table.
Pkcs7Ptr SignatureOf(const ImageFile& file, const PeLayout& layout) {
    if (layout.certificatesSize < 8 || layout.certificatesSize > kMaxCertificateTable) {
        return nullptr;
    }
    const auto table = file.Read(layout.certificates, layout.certificatesSize);
    if (!table) {
        return nullptr;
    }
    const std::uint32_t length = Read32(*table, 0);
    // The entry's length includes its own 8-byte header: a length of 1000 leaves 992 bytes of DER.
    // Below 8, the subtraction further down would wrap.
    if (length < 8 || length > layout.certificatesSize || Read16(*table, 4) != kCertificateRevision ||
        Read16(*table, 6) != kCertificateTypePkcs7) {
        return nullptr;
    }
    const auto* der = reinterpret_cast<const unsigned char*>(table->data() + 8);
    // The parser moves the pointer it is given, hence the local variable. The result holds its own
    // copies, so the table may go away on return.
    return Pkcs7Ptr(d2i_PKCS7(nullptr, &der, static_cast<long>(length - 8)));
}

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }; DigestInfo ::= SEQUENCE { AlgorithmIdentifier,
// OCTET STRING }.
struct IndirectData {
    std::string content;  // the DER of the sequence's contents, which the signature covers
    const EVP_MD* digest = nullptr;
    std::string imageHash;
};

std::optional<IndirectData> IndirectDataOf(PKCS7* signature) {
    if (!PKCS7_type_is_signed(signature) || signature->d.sign->contents == nullptr) {
        return std::nullopt;
    }
    PKCS7* inner = signature->d.sign->contents;
    char oid[64] = {};
    // The last argument asks for the dotted number, so the comparison does not depend on whether
    // OpenSSL has a name for this type.
    OBJ_obj2txt(oid, sizeof(oid), inner->type, 1);
    if (std::strcmp(oid, kSpcIndirectData) != 0 || inner->d.other == nullptr ||
        inner->d.other->type != V_ASN1_SEQUENCE) {
        return std::nullopt;
    }
    const ASN1_STRING* sequence = inner->d.other->value.sequence;
    const unsigned char* p = ASN1_STRING_get0_data(sequence);
    const long total = ASN1_STRING_length(sequence);
    const unsigned char* end = p + total;
    long length = 0;
    int tag = 0;
    int cls = 0;
    // The bit 0x80 in the result is how ASN1_get_object reports an error, including a length that
    // runs past the given limit. On success the pointer stands at the contents, behind tag and
    // length.
    if (ASN1_get_object(&p, &length, &tag, &cls, total) & 0x80 || tag != V_ASN1_SEQUENCE || p + length > end) {
        return std::nullopt;
    }
    IndirectData data;
    // The signature covers the contents without the outer tag and length, so these bytes, and not
    // the whole sequence, go to PKCS7_verify.
    data.content.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    // Skip the SpcAttributeTypeAndOptionalValue.
    const unsigned char* item = p;
    if (ASN1_get_object(&item, &length, &tag, &cls, end - item) & 0x80 || tag != V_ASN1_SEQUENCE) {
        return std::nullopt;
    }
    item += length;
    const unsigned char* digestInfo = item;
    // X509_SIG has the same ASN.1 structure as DigestInfo, an algorithm and an octet string, so
    // its decoder fits here.
    X509_SIG* sig = d2i_X509_SIG(nullptr, &digestInfo, end - item);
    if (sig == nullptr) {
        return std::nullopt;
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* hash = nullptr;
    X509_SIG_get0(sig, &algorithm, &hash);
    const ASN1_OBJECT* algorithmOid = nullptr;
    X509_ALGOR_get0(&algorithmOid, nullptr, nullptr, algorithm);
    data.digest = EVP_get_digestbyobj(algorithmOid);
    // Copied out because the octet string belongs to the X509_SIG, which is freed next. The digest
    // needs no copy: it is not part of that object.
    data.imageHash.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(hash)),
                          static_cast<std::size_t>(ASN1_STRING_length(hash)));
    X509_SIG_free(sig);
    // An algorithm OpenSSL does not know makes the whole signature unusable, and Verify reports
    // that no signature is present.
    if (data.digest == nullptr) {
        return std::nullopt;
    }
    return data;
}

// The image hash as Windows takes it: the headers without the checksum and the
// security directory's entry, each section's raw data in the order of its file
// offset, then what follows the last section, less the certificate table. Read in
// pieces, so memory stays bounded whatever the file's size.
std::optional<std::string> ImageHash(const ImageFile& file, const PeLayout& layout, const EVP_MD* digest) {
    MdContextPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<char> buffer(64 * 1024);
    auto update = [&](std::uint64_t from, std::uint64_t to) {
        // An empty range does nothing and succeeds, as when the certificate table follows the last
        // section directly or ends the file.
        while (from < to) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, buffer.size()));
            if (!file.ReadInto(from, buffer.data(), count) || EVP_DigestUpdate(context.get(), buffer.data(), count) != 1) {
                return false;
            }
            from += count;
        }
        return true;
    };
    // Leaves out 4 bytes of checksum and the 8-byte directory entry: signing a file changes both,
    // so a hash over them could never match afterwards.
    bool read = update(0, layout.checksum) && update(layout.checksum + 4, layout.securityEntry) &&
                update(layout.securityEntry + 8, layout.headersEnd);
    for (const Range& section : layout.sections) {
        read = read && update(section.from, section.to);
    }
    // Data appended after the sections is hashed as well, on either side of the certificate table,
    // so a change there is noticed too.
    read = read && update(layout.sectionsEnd, layout.certificates) &&
           update(layout.certificates + layout.certificatesSize, file.Size());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!read || EVP_DigestFinal_ex(context.get(), out, &size) != 1) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(out), size);
}

StorePtr MachineRoots() {
    StorePtr store(X509_STORE_new());
    // The result is not examined: a file that cannot be loaded adds no roots, and a chain that
    // needs one of them then fails to verify. The store is built anew for each verification.
    X509_STORE_load_file(store.get(), kSystemRoots);
    for (const auto& root : sim::detail::WorldTrustedRoots()) {
        X509_STORE_load_file(store.get(), root.c_str());
    }
    return store;
}

HRESULT ChainError(int error) {
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return CERT_E_EXPIRED;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return CERT_E_UNTRUSTEDROOT;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return TRUST_E_CERT_SIGNATURE;
    case X509_V_ERR_INVALID_CA:
        return TRUST_E_BASIC_CONSTRAINTS;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return CERT_E_PATHLENCONST;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
        return CERT_E_CRITICAL;
    case X509_V_ERR_INVALID_PURPOSE:
        return CERT_E_WRONG_USAGE;
    // Covers what has no closer match, such as an issuer that is found neither in the signature
    // nor among the roots.
    default:
        return CERT_E_CHAINING;
    }
}

// A certificate with key-usage limits must allow code signing: an extended key
// usage without it, or a key usage without digital signatures, does not.
bool AllowsCodeSigning(X509* certificate) {
    const std::uint32_t extended = X509_get_extended_key_usage(certificate);
    const std::uint32_t usage = X509_get_key_usage(certificate);
    // For a certificate without the extension, OpenSSL returns a value with all bits set, so both
    // tests pass. A certificate is therefore refused only when an extension is present and lacks
    // the needed use.
    return (extended & XKU_CODE_SIGN) != 0 && (usage & KU_DIGITAL_SIGNATURE) != 0;
}

Outcome Verify(const std::wstring& path) {
    const ImageFile file(sim::detail::Utf8FromWide(path));
    if (!file.Regular()) {
        return Result(CRYPT_E_FILE_ERROR);
    }
    const auto parsed = ParsePe(file);
    if (!parsed) {
        // The status is that of an unsigned file, but the last error tells the caller that the
        // format was not recognized.
        return Result(TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN));
    }
    const PeLayout& layout = parsed->layout;
    if (layout.certificatesSize == 0) {
        return Result(TRUST_E_NOSIGNATURE);
    }
    if (parsed->misplaced) {
        return Result(TRUST_E_BAD_DIGEST);
    }
    Pkcs7Ptr signature = SignatureOf(file, layout);
    const auto indirect = signature ? IndirectDataOf(signature.get()) : std::nullopt;
    if (!indirect) {
        return Result(TRUST_E_NOSIGNATURE);
    }
    const auto hash = ImageHash(file, layout, indirect->digest);
    if (!hash) {
        return Result(CRYPT_E_FILE_ERROR);
    }
    // The strings are compared with their lengths, so a shortened hash in the signature does not
    // match. This ties the file to the signed data; the steps below tie that data to the signer.
    if (*hash != indirect->imageHash) {
        return Result(TRUST_E_BAD_DIGEST);
    }
    STACK_OF(X509)* included = signature->d.sign->cert;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signature.get());
    // Exactly one signer is accepted, since the state built later has room for one.
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) {
        return Result(TRUST_E_NOSIGNATURE);
    }
    PKCS7_ISSUER_AND_SERIAL* id = sk_PKCS7_SIGNER_INFO_value(signers, 0)->issuer_and_serial;
    // The certificate is looked up among those in the signature and stays owned by it, so it must
    // not be used after `signature` is gone.
    X509* signer = included == nullptr ? nullptr : X509_find_by_issuer_and_serial(included, id->issuer, id->serial);
    if (signer == nullptr) {
        return Result(TRUST_E_NO_SIGNER_CERT);
    }
    Outcome outcome;
    // The signer's signature over the indirect data (its digest attribute included).
    BioPtr content(BIO_new_mem_buf(indirect->content.data(), static_cast<int>(indirect->content.size())));
    // PKCS7_NOVERIFY skips only the certificate chain, which is checked separately below; the
    // signature and its digest are still checked. PKCS7_BINARY keeps the content from being
    // treated as text. The BIO reads the bytes of `indirect` without copying them.
    if (PKCS7_verify(signature.get(), included, nullptr, content.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
        outcome.status = TRUST_E_BAD_DIGEST;
    }
    StorePtr roots = MachineRoots();
    StoreContextPtr context(X509_STORE_CTX_new());
    X509_STORE_CTX_init(context.get(), roots.get(), signer, included);
    // The chain is built even after the signature has failed, so that the caller can still see who
    // the signer claims to be. The earlier status is kept.
    const bool chained = X509_verify_cert(context.get()) == 1;
    STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 0; built != nullptr && i < sk_X509_num(built); ++i) {
        X509* certificate = sk_X509_value(built, i);
        // The built chain belongs to the context, which dies with this function, so each
        // certificate needs a reference of its own to go into the outcome.
        X509_up_ref(certificate);
        outcome.chain.emplace_back(certificate);
    }
    // When no chain came out, the signer alone stands for it, so an outcome that got this far has
    // at least one certificate.
    if (outcome.chain.empty()) {
        X509_up_ref(signer);
        outcome.chain.emplace_back(signer);
    }
    if (outcome.status == S_OK && !chained) {
        outcome.status = ChainError(X509_STORE_CTX_get_error(context.get()));
    }
    // The first failure decides the status: signature, then chain, then allowed use.
    if (outcome.status == S_OK && !AllowsCodeSigning(signer)) {
        outcome.status = CERT_E_WRONG_USAGE;
    }
    outcome.lastError = static_cast<DWORD>(outcome.status);
    return outcome;
}

TrustState* NewState(const Outcome& outcome, WINTRUST_DATA* data) {
    auto* state = new TrustState();
    state->data.cbStruct = sizeof(CRYPT_PROVIDER_DATA);
    // Points at the caller's own structure, which is neither copied nor owned, so it has to live
    // as long as the state is used.
    state->data.pWintrustData = data;
    state->data.dwFinalError = outcome.status;
    // Verification stopped before a signer was found. The signer count stays 0, and
    // WTHelperGetProvSignerFromChain returns null.
    if (outcome.chain.empty()) {
        return state;
    }
    for (const auto& certificate : outcome.chain) {
        unsigned char* der = nullptr;
        const int size = i2d_X509(certificate.get(), &der);
        // A certificate that cannot be encoded leaves an empty entry, so the indexes of `encoded`
        // and the chain still agree.
        state->encoded.emplace_back(der, der + (size > 0 ? size : 0));
        OPENSSL_free(der);
    }
    // Both vectors get their final size before any address in them is taken; growing them
    // afterwards would leave the pointers dangling.
    state->contexts.resize(outcome.chain.size());
    state->chain.resize(outcome.chain.size());
    for (std::size_t i = 0; i < outcome.chain.size(); ++i) {
        state->contexts[i] = CERT_CONTEXT{X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, state->encoded[i].data(),
                                          static_cast<DWORD>(state->encoded[i].size()), nullptr, nullptr};
        state->chain[i] = CRYPT_PROVIDER_CERT{sizeof(CRYPT_PROVIDER_CERT), &state->contexts[i]};
    }
    state->signer = CRYPT_PROVIDER_SGNR{sizeof(CRYPT_PROVIDER_SGNR), static_cast<DWORD>(state->chain.size()),
                                        state->chain.data(), outcome.status};
    state->data.csSigners = 1;
    state->data.pasSigners = &state->signer;
    return state;
}

std::string NameEntry(X509_NAME* name, int nid) {
    // Searching from -1 finds the first entry of this kind; further ones are ignored.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) {
        return {};
    }
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    // A failed conversion returns a negative length and leaves the pointer null, which gives an
    // empty string and is harmless to free.
    std::string value = length > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length)) : "";
    OPENSSL_free(text);
    return value;
}

}  // namespace

extern "C" {

LONG WINAPI WinVerifyTrust(HWND, GUID* action, LPVOID data) {
    auto* trust = static_cast<WINTRUST_DATA*>(data);
    auto finish = [](HRESULT status) {
        SetLastError(static_cast<DWORD>(status));
        return static_cast<LONG>(status);
    };
    if (action == nullptr || *action != WINTRUST_ACTION_GENERIC_VERIFY_V2) {
        return finish(TRUST_E_PROVIDER_UNKNOWN);
    }
    // Accepts callers whose structure ends before pSignatureSettings, a member that is not used
    // here.
    if (trust == nullptr || trust->cbStruct < offsetof(WINTRUST_DATA, pSignatureSettings)) {
        return finish(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    }
    // Handled before the file checks, because closing needs nothing but the handle. The handle is
    // then set to null, so a repeated close deletes nothing.
    if (trust->dwStateAction == WTD_STATEACTION_CLOSE) {
        delete static_cast<TrustState*>(trust->hWVTStateData);
        trust->hWVTStateData = nullptr;
        return finish(S_OK);
    }
    if (trust->dwUnionChoice != WTD_CHOICE_FILE || trust->pFile == nullptr ||
        trust->pFile->pcwszFilePath == nullptr ||
        (trust->dwStateAction != WTD_STATEACTION_VERIFY && trust->dwStateAction != WTD_STATEACTION_IGNORE)) {
        return finish(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    }
    // Comes after the argument checks, so an injected failure does not hide a malformed call, and
    // it leaves the state handle untouched.
    if (sim::ApiShouldFail("WinVerifyTrust")) {
        return static_cast<LONG>(GetLastError());
    }
    Outcome outcome;
    // Running out of memory becomes a status here, because the exception must not leave through a
    // C interface.
    try {
        outcome = Verify(trust->pFile->pcwszFilePath);
    } catch (const std::bad_alloc&) {
        outcome = Result(E_OUTOFMEMORY);
    }
    // The state is made for failed verifications too, so the caller must close it whatever the
    // result was. WTD_STATEACTION_IGNORE creates none.
    if (trust->dwStateAction == WTD_STATEACTION_VERIFY) {
        trust->hWVTStateData = NewState(outcome, trust);
    }
    SetLastError(outcome.lastError);
    return static_cast<LONG>(outcome.status);
}

CRYPT_PROVIDER_DATA* WINAPI WTHelperProvDataFromStateData(HANDLE stateData) {
    return stateData == nullptr ? nullptr : &static_cast<TrustState*>(stateData)->data;
}

CRYPT_PROVIDER_SGNR* WINAPI WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* data, DWORD signerIndex,
                                                           BOOL counterSigner, DWORD) {
    // Countersigners are not kept, so asking for one gives null. With at most one signer, index 0
    // is the only one that can succeed.
    if (data == nullptr || counterSigner != FALSE || signerIndex >= data->csSigners) {
        return nullptr;
    }
    return &data->pasSigners[signerIndex];
}

DWORD WINAPI CertGetNameStringW(PCCERT_CONTEXT certificate, DWORD type, DWORD flags, void*, LPWSTR name, DWORD size) {
    std::string text;
    if (certificate != nullptr && certificate->pbCertEncoded != nullptr) {
        const unsigned char* der = certificate->pbCertEncoded;
        X509Ptr parsed(d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded)));
        // The name belongs to the parsed certificate, which therefore has to stay alive until the
        // entries have been read. Of the flags, only the issuer flag has an effect.
        X509_NAME* subject = !parsed ? nullptr
                             : (flags & CERT_NAME_ISSUER_FLAG) != 0 ? X509_get_issuer_name(parsed.get())
                                                                    : X509_get_subject_name(parsed.get());
        if (subject != nullptr && type == CERT_NAME_SIMPLE_DISPLAY_TYPE) {
            // The first of these that the name has, in the order of the system's display name.
            for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
                text = NameEntry(subject, nid);
                if (!text.empty()) {
                    break;
                }
            }
        } else if (subject != nullptr && type == CERT_NAME_EMAIL_TYPE) {
            text = NameEntry(subject, NID_pkcs9_emailAddress);
        }
    }
    const std::wstring wide = sim::detail::WideFromUtf8(text);
    const DWORD needed = static_cast<DWORD>(wide.size() + 1);
    // Asks for the needed length in characters, terminator included. A name that was not found is
    // empty and gives 1.
    if (name == nullptr || size == 0) {
        return needed;
    }
    // A short buffer gets a cut but terminated text: for "Signer" 7 characters are needed, and a
    // size of 4 yields "Sig" and returns 4.
    const DWORD written = std::min(needed, size);
    std::memcpy(name, wide.c_str(), (written - 1) * sizeof(wchar_t));
    name[written - 1] = L'\0';
    return written;
}
}
