// The current user's credential store: one JSON file of the profile's
// "Credentials" folder, read afresh by every call and replaced whole by every
// change under the store's lock file.
#include "ProfileFiles.h"
#include "System.h"

#include <wincred.h>
#include <sim/Faults.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using nlohmann::json;
using sim::detail::EqualsNoCase;

constexpr char kStoreName[] = "credentials.json";

// One credential as kept in the file. The optional texts keep "absent" apart from "present but
// empty", so a null pointer given to CredWriteW comes back as null from CredEnumerateW.
struct Stored {
    DWORD flags = 0;
    DWORD type = 0;
    std::wstring target;
    std::optional<std::wstring> comment;
    ULONGLONG lastWritten = 0;
    std::string blob;
    DWORD persist = 0;
    std::optional<std::wstring> alias;
    std::optional<std::wstring> userName;
};

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The loop variable is unsigned so that bytes from 0x80 up do not give a negative index. The
    // byte 0x1f becomes "1f".
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// The inverse of Hex: "1f" gives 1 * 16 + 15 = 31. Only lowercase digits are accepted, as Hex
// writes no others. The exceptions end in Load, which reports the file as damaged.
std::string FromHex(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::runtime_error("bad hex digit");
    };
    if (text.size() % 2 != 0) {
        throw std::runtime_error("odd hex length");
    }
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(value(text[i]) * 16 + value(text[i + 1])));
    }
    return bytes;
}

json OptionalText(const std::optional<std::wstring>& text) {
    return text ? json(sim::detail::Utf8FromWide(*text)) : json(nullptr);
}

// A missing key and a JSON null both mean no text. A value of another type throws, which Load
// catches.
std::optional<std::wstring> TextOf(const json& node, const char* key) {
    if (!node.contains(key) || node.at(key).is_null()) {
        return std::nullopt;
    }
    return sim::detail::WideFromUtf8(node.at(key).get<std::string>());
}

// The store's folder and lock; none when the profile cannot be used.
struct Store {
    std::string path;
    // Held through a pointer so that the Store can be moved out of OpenStore while the lock object
    // stays in place.
    std::unique_ptr<sim::detail::ProfileLock> lock;
};

// The lock object lives as long as the returned Store. Callers keep it in a local until they
// return, so loading, changing and saving form one step towards other processes.
std::optional<Store> OpenStore() {
    const auto folder = sim::detail::ProfileFolder("Credentials");
    if (!folder) {
        return std::nullopt;
    }
    Store store{*folder + "/" + kStoreName, std::make_unique<sim::detail::ProfileLock>(*folder + "/.lock")};
    if (!store.lock->Held()) {
        return std::nullopt;
    }
    return store;
}

// The stored credentials; none when the file is unreadable or damaged, which
// every call reports rather than overwrite.
std::optional<std::vector<Stored>> Load(const Store& store) {
    const auto text = sim::detail::ReadProfileFile(store.path);
    // No text counts as an empty store, which lets the first write begin with an empty list.
    if (!text) {
        return std::vector<Stored>{};
    }
    // One bad record rejects the whole file. Skipping it would make the next Save drop that
    // credential for good.
    try {
        std::vector<Stored> credentials;
        const json document = json::parse(*text);
        for (const auto& node : document.at("credentials")) {
            Stored item;
            item.flags = node.at("flags").get<DWORD>();
            item.type = node.at("type").get<DWORD>();
            item.target = sim::detail::WideFromUtf8(node.at("target").get<std::string>());
            item.comment = TextOf(node, "comment");
            item.lastWritten = node.at("lastWritten").get<ULONGLONG>();
            item.blob = FromHex(node.at("blob").get<std::string>());
            item.persist = node.at("persist").get<DWORD>();
            item.alias = TextOf(node, "targetAlias");
            item.userName = TextOf(node, "userName");
            credentials.push_back(std::move(item));
        }
        return credentials;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Writes every field that Load demands. Absent texts become JSON null, and the blob goes through
// Hex because JSON strings cannot carry arbitrary bytes.
bool Save(const Store& store, const std::vector<Stored>& credentials) {
    json list = json::array();
    for (const auto& item : credentials) {
        list.push_back(json{{"flags", item.flags},
                            {"type", item.type},
                            {"target", sim::detail::Utf8FromWide(item.target)},
                            {"comment", OptionalText(item.comment)},
                            {"lastWritten", item.lastWritten},
                            {"blob", Hex(item.blob)},
                            {"persist", item.persist},
                            {"targetAlias", OptionalText(item.alias)},
                            {"userName", OptionalText(item.userName)}});
    }
    return sim::detail::ReplaceProfileFile(store.path, json{{"version", 1}, {"credentials", list}}.dump(1));
}

ULONGLONG NowFileTime() {
    // 100 ns units since 1601-01-01.
    const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Nanoseconds divided by 100 give the ticks since 1970, and the constant adds the ticks from
    // 1601 to 1970. One second after the 1970 epoch gives 10,000,000 plus the constant.
    return static_cast<ULONGLONG>(since1970.count() / 100) + 116444736000000000ull;
}

// Only a '*' at the end is a wildcard: "ab*" finds "abc" and "ab", and "*" alone finds everything.
// Elsewhere the star is an ordinary character, and without one the whole name has to match.
bool Matches(const std::wstring& target, const std::wstring& filter) {
    if (!filter.empty() && filter.back() == L'*') {
        const std::wstring prefix = filter.substr(0, filter.size() - 1);
        // The length is tested first, so a target shorter than the prefix fails without a
        // comparison.
        return target.size() >= prefix.size() && EqualsNoCase(target.substr(0, prefix.size()), prefix);
    }
    return EqualsNoCase(target, filter);
}

// What CredEnumerateW hands out: the pointer array is the allocation's address,
// and the block keeps the records, texts and blobs it points into.
struct Enumeration {
    std::vector<PCREDENTIALW> pointers;
    std::vector<CREDENTIALW> records;
    std::vector<std::wstring> texts;
    std::vector<std::string> blobs;
};

struct Enumerations {
    std::mutex mutex;
    // Keyed by the address of the pointer array, the only thing a caller has to give back to
    // CredFree.
    std::map<void*, std::unique_ptr<Enumeration>> live;
};

Enumerations& Handed() {
    static auto* handed = new Enumerations();  // outlives callers that free at exit
    return *handed;
}

// Lets a caller set the error and leave in one return statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

extern "C" {

BOOL WINAPI CredWriteW(PCREDENTIALW credential, DWORD flags) {
    if (sim::ApiShouldFail("CredWriteW")) {
        return FALSE;
    }
    // A null blob is accepted only with size 0. These checks come before the store is opened, so a
    // bad argument does not touch the lock or the file.
    if (credential == nullptr || credential->TargetName == nullptr || credential->TargetName[0] == L'\0' ||
        credential->Type < CRED_TYPE_GENERIC || credential->Type > CRED_TYPE_DOMAIN_EXTENDED ||
        credential->Persist < CRED_PERSIST_SESSION || credential->Persist > CRED_PERSIST_ENTERPRISE ||
        credential->CredentialBlobSize > CRED_MAX_CREDENTIAL_BLOB_SIZE ||
        (credential->CredentialBlobSize > 0 && credential->CredentialBlob == nullptr) ||
        std::wcslen(credential->TargetName) > CRED_MAX_GENERIC_TARGET_NAME_LENGTH) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (flags != 0) {
        return Fail(ERROR_INVALID_FLAGS);
    }
    // Stored has no place for attributes, so they are refused rather than silently lost.
    if (credential->AttributeCount != 0) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    Stored item;
    item.flags = credential->Flags;
    item.type = credential->Type;
    item.target = credential->TargetName;
    if (credential->Comment != nullptr) item.comment = credential->Comment;
    item.lastWritten = NowFileTime();
    // The size decides the length, so blobs with zero bytes inside survive.
    item.blob.assign(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    item.persist = credential->Persist;
    if (credential->TargetAlias != nullptr) item.alias = credential->TargetAlias;
    if (credential->UserName != nullptr) item.userName = credential->UserName;

    const auto store = OpenStore();
    if (!store) {
        return Fail(ERROR_NO_SUCH_LOGON_SESSION);
    }
    auto credentials = Load(*store);
    if (!credentials) {
        return Fail(ERROR_INVALID_DATA);
    }
    bool replaced = false;
    for (auto& existing : *credentials) {
        // Type and target together identify a credential, and the target is compared without case.
        // A match is overwritten in place, so the store keeps one entry per pair and its order.
        if (existing.type == item.type && EqualsNoCase(existing.target, item.target)) {
            existing = item;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        credentials->push_back(item);
    }
    if (!Save(*store, *credentials)) {
        return Fail(ERROR_NO_SUCH_LOGON_SESSION);
    }
    return TRUE;
}

// Gives the matching credentials as one block that stays valid until CredFree gets its address.
// The output values are cleared before the flags and the store are checked, so those failures
// leave a count of 0 and a null pointer.
BOOL WINAPI CredEnumerateW(LPCWSTR filter, DWORD flags, DWORD* count, PCREDENTIALW** credentials) {
    if (sim::ApiShouldFail("CredEnumerateW")) {
        return FALSE;
    }
    if (count == nullptr || credentials == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *count = 0;
    *credentials = nullptr;
    const bool all = (flags & CRED_ENUMERATE_ALL_CREDENTIALS) != 0;
    // Asking for all credentials excludes a filter, and other flags are refused.
    if ((flags & ~CRED_ENUMERATE_ALL_CREDENTIALS) != 0 || (all && filter != nullptr)) {
        return Fail(ERROR_INVALID_FLAGS);
    }
    const auto store = OpenStore();
    if (!store) {
        return Fail(ERROR_NO_SUCH_LOGON_SESSION);
    }
    const auto stored = Load(*store);
    if (!stored) {
        return Fail(ERROR_INVALID_DATA);
    }
    auto block = std::make_unique<Enumeration>();
    // These pointers lead into the loaded list, which stays unchanged until the function returns.
    std::vector<const Stored*> found;
    for (const auto& item : *stored) {
        if (filter == nullptr || Matches(item.target, filter)) {
            found.push_back(&item);
        }
    }
    if (found.empty()) {
        return Fail(ERROR_NOT_FOUND);
    }
    // Reserved up front: the records point into these vectors.
    block->records.reserve(found.size());
    // Four texts per record at most: target, comment, alias and user name. Growing the vector
    // would move the strings, and short ones keep their characters inside the object, so pointers
    // already handed to records would dangle.
    block->texts.reserve(found.size() * 4);
    block->blobs.reserve(found.size());
    auto text = [&](const std::optional<std::wstring>& value) -> LPWSTR {
        if (!value) {
            return nullptr;
        }
        block->texts.push_back(*value);
        return block->texts.back().data();
    };
    for (const Stored* item : found) {
        CREDENTIALW record{};
        record.Flags = item->flags;
        record.Type = item->type;
        record.TargetName = text(item->target);
        record.Comment = text(item->comment);
        record.LastWritten.dwLowDateTime = static_cast<DWORD>(item->lastWritten);
        // The 64-bit time is split into halves: the cast above keeps the low 32 bits, the shift
        // brings down the high ones.
        record.LastWritten.dwHighDateTime = static_cast<DWORD>(item->lastWritten >> 32);
        block->blobs.push_back(item->blob);
        record.CredentialBlobSize = static_cast<DWORD>(item->blob.size());
        record.CredentialBlob = item->blob.empty() ? nullptr : reinterpret_cast<LPBYTE>(block->blobs.back().data());
        record.Persist = item->persist;
        record.TargetAlias = text(item->alias);
        record.UserName = text(item->userName);
        block->records.push_back(record);
    }
    // Runs after the last record is added, when the record addresses are final.
    for (auto& record : block->records) {
        block->pointers.push_back(&record);
    }
    *count = static_cast<DWORD>(found.size());
    *credentials = block->pointers.data();
    auto& handed = Handed();
    std::lock_guard lock(handed.mutex);
    // The map takes over the block. Moving the unique_ptr does not move the block or its vectors,
    // so the addresses given to the caller stay good.
    handed.live.emplace(block->pointers.data(), std::move(block));
    return TRUE;
}

BOOL WINAPI CredDeleteW(LPCWSTR targetName, DWORD type, DWORD flags) {
    if (sim::ApiShouldFail("CredDeleteW")) {
        return FALSE;
    }
    if (targetName == nullptr || targetName[0] == L'\0' || type < CRED_TYPE_GENERIC ||
        type > CRED_TYPE_DOMAIN_EXTENDED) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (flags != 0) {
        return Fail(ERROR_INVALID_FLAGS);
    }
    const auto store = OpenStore();
    if (!store) {
        return Fail(ERROR_NO_SUCH_LOGON_SESSION);
    }
    auto credentials = Load(*store);
    if (!credentials) {
        return Fail(ERROR_INVALID_DATA);
    }
    // Stopping at the first match is enough, since CredWriteW keeps one entry per type and target.
    // Leaving at once also means the iterator is not used after erase.
    for (auto it = credentials->begin(); it != credentials->end(); ++it) {
        if (it->type == type && EqualsNoCase(it->target, targetName)) {
            credentials->erase(it);
            return Save(*store, *credentials) ? TRUE : Fail(ERROR_NO_SUCH_LOGON_SESSION);
        }
    }
    return Fail(ERROR_NOT_FOUND);
}

// Erasing the map entry frees the array with its records, texts and blobs together. An address
// that is not in the map, such as one already freed, is ignored.
void WINAPI CredFree(PVOID buffer) {
    if (buffer == nullptr) {
        return;
    }
    auto& handed = Handed();
    std::lock_guard lock(handed.mutex);
    handed.live.erase(buffer);
}
}
