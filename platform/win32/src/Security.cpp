// Security descriptors from SDDL text (a subset) and the DACLs of named events.
#include "Internal.h"
#include "System.h"

#include <sddl.h>
#include <sim/Faults.h>
#include <sim/System.h>

#include <map>
#include <mutex>
#include <set>

namespace {

struct Ace {
    bool allow = true;
    DWORD mask = 0;
    std::wstring sid;
};

struct Descriptor {
    std::wstring owner;
    std::vector<Ace> dacl;
};

// The members are guarded by mutex. A descriptor is in live from its conversion until LocalFree,
// and namedEvents holds copies of DACLs, so an entry there does not depend on its descriptor
// staying allocated.
struct Security {
    std::mutex mutex;
    std::set<Descriptor*> live;
    std::map<std::wstring, std::vector<Ace>> namedEvents;
};

Security& State() {
    // The world of NIVRA_SIM_WORLD is in place before the first call is served.
    sim::detail::EnsureWorld();
    // Allocated once and never destroyed, so calls made during static destruction at process exit
    // still find a usable mutex and maps.
    static Security& security = *new Security;
    return security;
}

// Strips spaces and tabs at both ends: " BA " becomes "BA", and text of blanks alone becomes
// empty.
std::wstring Trim(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

bool KnownSid(const std::wstring& sid) {
    static const std::set<std::wstring> known{L"BU", L"BA", L"SY", L"WD", L"AU"};
    return known.count(sid) != 0;
}

// Accepts either one generic right or one hexadecimal number. Rights written together, such as
// "GRGW", match no key and have no 0x prefix, so they are refused. The mask is written only on
// success.
bool ParseMask(const std::wstring& text, DWORD& mask) {
    static const std::map<std::wstring, DWORD> generic{
        {L"GA", 0x10000000}, {L"GX", 0x20000000}, {L"GW", 0x40000000}, {L"GR", 0x80000000}};
    if (auto it = generic.find(text); it != generic.end()) {
        mask = it->second;
        return true;
    }
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        // stoul throws when there are no digits or the number overflows; both end in the false
        // below instead of leaving through the C interface.
        try {
            std::size_t used = 0;
            const unsigned long value = std::stoul(text.substr(2), &used, 16);
            // All characters after the prefix must be digits: for "0x12G" stoul uses 2 of 3, so
            // the text is refused. The upper bound matters where unsigned long is wider than a
            // DWORD.
            if (used == text.size() - 2 && value <= 0xFFFFFFFFul) {
                mask = static_cast<DWORD>(value);
                return true;
            }
        } catch (const std::exception&) {
        }
    }
    return false;
}

// "(A;;mask;;;sid)" entries after "D:".
bool ParseDacl(const std::wstring& text, std::vector<Ace>& dacl) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == L' ') {
            ++at;
            continue;
        }
        if (text[at] != L'(') {
            return false;
        }
        const auto end = text.find(L')', at);
        if (end == std::wstring::npos) {
            return false;
        }
        std::vector<std::wstring> fields;
        std::wstring field;
        for (std::size_t i = at + 1; i < end; ++i) {
            if (text[i] == L';') {
                fields.push_back(Trim(field));
                field.clear();
            } else {
                field.push_back(text[i]);
            }
        }
        // The last field has no semicolon after it, so it is stored here. "(A;;GA;;;BA)" gives six
        // fields: A, empty, GA, empty, empty, BA.
        fields.push_back(Trim(field));
        // The flags and the two object GUIDs must be empty, and the SID must be one of the known
        // abbreviations. One bad entry fails the whole text.
        if (fields.size() != 6 || (fields[0] != L"A" && fields[0] != L"D") || !fields[1].empty() ||
            !fields[3].empty() || !fields[4].empty() || !KnownSid(fields[5])) {
            return false;
        }
        Ace ace;
        ace.allow = fields[0] == L"A";
        ace.sid = fields[5];
        if (!ParseMask(fields[2], ace.mask)) {
            return false;
        }
        dacl.push_back(ace);
        at = end + 1;
    }
    return true;
}

// Reads an optional owner and then an optional DACL, but at least one of them must be there. On
// failure the descriptor may be partly filled, so the caller has to discard it.
bool Parse(const std::wstring& text, Descriptor& descriptor) {
    const std::wstring trimmed = Trim(text);
    std::size_t at = 0;
    bool any = false;
    while (at < trimmed.size()) {
        if (trimmed.compare(at, 2, L"O:") == 0) {
            const auto next = trimmed.find(L"D:", at);
            // In "O:BAD:(A;;GA;;;SY)" the next "D:" is found at 4, so the owner is the 4 - 0 - 2 =
            // 2 characters "BA" and parsing goes on at 4.
            descriptor.owner = Trim(trimmed.substr(at + 2, next == std::wstring::npos ? next : next - at - 2));
            if (!KnownSid(descriptor.owner)) {
                return false;
            }
            at = next == std::wstring::npos ? trimmed.size() : next;
        } else if (trimmed.compare(at, 2, L"D:") == 0) {
            if (!ParseDacl(trimmed.substr(at + 2), descriptor.dacl)) {
                return false;
            }
            // The DACL takes the rest of the text, so an owner has to come before it. A bare "D:"
            // is accepted and gives an empty list.
            at = trimmed.size();
        } else {
            return false;
        }
        any = true;
    }
    return any;
}

}  // namespace

extern "C" {

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                                 PSECURITY_DESCRIPTOR* descriptor, PULONG size) {
    if (sim::ApiShouldFail("ConvertStringSecurityDescriptorToSecurityDescriptorW")) {
        return FALSE;
    }
    Descriptor parsed;
    if (text == nullptr || descriptor == nullptr || revision != SDDL_REVISION_1 || !Parse(text, parsed)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller owns the result and releases it with LocalFree, which recognises it by its entry
    // in live.
    auto* created = new Descriptor(std::move(parsed));
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        state.live.insert(created);
    }
    *descriptor = created;
    if (size != nullptr) {
        // A self-relative descriptor: header, DACL header and one entry per ACE.
        *size = static_cast<ULONG>(20 + 8 + 24 * created->dacl.size());
    }
    return TRUE;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    if (memory == nullptr) {
        return nullptr;
    }
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto* descriptor = static_cast<Descriptor*>(memory);
    // The pointer serves only as a lookup key until the set confirms it as a descriptor. Other
    // memory goes to the general local allocator, and a non-null return reports that it could not
    // be freed.
    if (state.live.erase(descriptor) == 0) {
        return sim::detail::FreeLocalMemory(memory) ? nullptr : memory;
    }
    delete descriptor;
    return nullptr;
}
}

namespace sim {

namespace detail {

void NoteNamedEventSecurity(const std::wstring& name, PVOID descriptor) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto* found = static_cast<Descriptor*>(descriptor);
    if (descriptor == nullptr || state.live.count(found) == 0) {
        // Without a live descriptor the name loses its earlier entry, so an event created again
        // under that name does not inherit an old DACL.
        state.namedEvents.erase(name);
        return;
    }
    state.namedEvents[name] = found->dacl;
}

}  // namespace detail

std::optional<DWORD> NamedEventAccess(const std::wstring& name, const std::wstring& sid) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.namedEvents.find(name);
    if (it == state.namedEvents.end()) {
        return std::nullopt;
    }
    // The first matching allow entry decides and masks are not combined:
    // "(A;;GR;;;BU)(A;;GW;;;BU)" yields 0x80000000 for BU. An unrecorded name and a SID without an
    // allow entry both give nullopt.
    for (const auto& ace : it->second) {
        if (ace.allow && ace.sid == sid) {
            return ace.mask;
        }
    }
    return std::nullopt;
}

std::size_t LiveSecurityDescriptors() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.live.size();
}

}  // namespace sim
