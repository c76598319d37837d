// INF files as SetupAPI reads them, the machine's INF folder of installed packages,
// and the shell's Windows folder that holds it.
#include "Machine.h"
#include "System.h"

#include <setupapi.h>
#include <shlobj.h>
#include <sim/DriverPackage.h>

#include <cwctype>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Root of FileOf's test for the INF folder and the answer of SHGetFolderPathW, so a path that a
// caller builds from that answer is recognised when the INF is opened.
constexpr const wchar_t* kWindowsFolder = L"C:\\Windows";

// One line of a section with quotes and %names% already resolved. The key is empty when the line
// has no '='; there is at least one field, because Split returns at least one piece, so "key="
// yields a single empty field.
struct Line {
    std::wstring key;
    std::vector<std::wstring> fields;
};

// The name keeps the spelling of the file; lookups compare it in upper case. A name that occurs
// twice in a file makes two entries.
struct Section {
    std::wstring name;
    std::vector<Line> lines;
};

struct Inf {
    std::vector<Section> sections;
};

// The mutex guards both members, and also keeps an Inf from being deleted while a lookup reads it.
// A handle is a plain Inf pointer, and it counts as valid only while it is in the live set.
struct Infs {
    std::mutex mutex;
    std::set<Inf*> live;
    // The INF folder: file names (upper case) of installed packages and their files.
    std::map<std::wstring, std::string> published;
};

Infs& TheInfs() {
    // Allocated once and not destroyed, so calls made while the process exits still find the mutex
    // and the tables.
    static Infs& infs = *new Infs;
    return infs;
}

std::wstring Upper(std::wstring text) {
    for (auto& c : text) {
        // Changes ASCII letters only; other characters compare exactly as written.
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return text;
}

std::wstring Trim(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t\r");
    // Text of nothing but blanks has no first character to cut from, so it becomes empty.
    if (first == std::wstring::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(L" \t\r") - first + 1);
}

// Splits at the separator outside double quotes ("" inside quotes is one quote) and
// cuts a comment; the pieces keep their quotes.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator, std::size_t limit) {
    // Starts with one piece, so even empty text gives callers an element 0 to read.
    std::vector<std::wstring> pieces(1);
    bool quoted = false;
    for (wchar_t c : text) {
        if (c == L'"') {
            // A doubled quote flips the state twice and so leaves it as it was, which is why it
            // needs no case of its own here.
            quoted = !quoted;
        } else if (!quoted && c == L';') {
            // A separator counts only while fewer than limit pieces exist: "a=b=c" at '=' with
            // limit 2 gives "a" and "b=c". With limit 1 nothing is split and only the comment is
            // cut, which is how Parse uses it on whole rows.
            break;
        } else if (!quoted && c == separator && pieces.size() < limit) {
            pieces.emplace_back();
            continue;
        }
        pieces.back().push_back(c);
    }
    return pieces;
}

// A field's text: quotes taken away and %name% replaced from [Strings].
std::wstring Value(const std::wstring& raw, const std::map<std::wstring, std::wstring>& strings) {
    std::wstring out;
    const std::wstring text = Trim(raw);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'"') {
            // Only inside quotes does a doubled quote stand for one character: "a""b" in quotes
            // gives a"b. Outside, the two quotes just open and close an empty quoted part.
            if (quoted && i + 1 < text.size() && text[i + 1] == L'"') {
                out.push_back(L'"');
                ++i;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        if (text[i] == L'%') {
            // Names are replaced inside quotes as well. A '%' without a partner stays as it is.
            const auto end = text.find(L'%', i + 1);
            if (end == std::wstring::npos) {
                out.push_back(L'%');
                continue;
            }
            const std::wstring name = text.substr(i + 1, end - i - 1);
            // "%%" is an escaped percent sign. A name that the table lacks is copied with both its
            // percent signs, so the caller sees the unresolved text.
            if (name.empty()) {
                out.push_back(L'%');
            } else if (auto found = strings.find(Upper(name)); found != strings.end()) {
                out += found->second;
            } else {
                out += text.substr(i, end - i + 1);
            }
            // Continues after the closing '%'. The replacement is not scanned again, so a string
            // that contains %other% is not expanded further.
            i = end;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Parses the text; false with the line number of a malformed section header.
bool Parse(const std::wstring& text, Inf& inf, UINT& errorLine) {
    std::vector<std::wstring> rows;
    std::wstringstream stream(text);
    // Blank and comment rows are kept, so that an index into rows still gives the line number in
    // the file.
    for (std::wstring row; std::getline(stream, row);) {
        rows.push_back(row);
    }
    // [Strings] first, so that every other line can use them.
    std::map<std::wstring, std::wstring> strings;
    std::wstring current;
    for (const auto& row : rows) {
        const std::wstring line = Trim(Split(row, L'\0', 1)[0]);
        if (!line.empty() && line.front() == L'[') {
            // A header without ']' takes the rest of the row here; the second pass is the one that
            // reports it as malformed.
            current = Upper(Trim(line.substr(1, line.find(L']') - 1)));
        } else if (current == L"STRINGS" && line.find(L'=') != std::wstring::npos) {
            const auto parts = Split(line, L'=', 2);
            // Gets an empty table, so strings do not refer to each other. When a name is defined
            // twice, the later definition wins.
            strings[Upper(Trim(parts[0]))] = Value(parts[1], {});
        }
    }
    Section* section = nullptr;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const std::wstring line = Trim(Split(rows[n], L'\0', 1)[0]);
        if (line.empty()) {
            continue;
        }
        if (line.front() == L'[') {
            const auto close = line.find(L']');
            if (close == std::wstring::npos) {
                // Line numbers count from 1: a bad header in the third row reports 3.
                errorLine = static_cast<UINT>(n + 1);
                return false;
            }
            inf.sections.push_back({Trim(line.substr(1, close - 1)), {}});
            // Points into the vector and is valid only until the next push_back, so it is taken
            // anew for each header.
            section = &inf.sections.back();
            continue;
        }
        // Lines ahead of the first header belong to no section and are dropped.
        if (section == nullptr) {
            continue;
        }
        Line parsed;
        const auto sides = Split(line, L'=', 2);
        // Without '=' the whole line is values: "a.sys, b.sys" has an empty key and two fields.
        const std::wstring values = sides.size() == 2 ? sides[1] : sides[0];
        if (sides.size() == 2) {
            parsed.key = Value(sides[0], strings);
        }
        // Splits before Value takes the quotes away; a comma inside quotes, or one that comes from
        // a replaced %name%, does not start a new field.
        for (const auto& field : Split(values, L',', SIZE_MAX)) {
            parsed.fields.push_back(Value(field, strings));
        }
        section->lines.push_back(std::move(parsed));
    }
    return true;
}

// The file behind a path: a package's INF in the INF folder, or a file of this
// machine with '\' as its separator.
std::string FileOf(const std::wstring& path) {
    // Compared in upper case with its trailing backslash, so a sibling such as C:\Windows\INFX
    // does not match.
    const std::wstring folder = Upper(std::wstring(kWindowsFolder) + L"\\INF\\");
    const std::wstring upper = Upper(path);
    if (upper.compare(0, folder.size(), folder) == 0) {
        auto& infs = TheInfs();
        std::lock_guard lock(infs.mutex);
        auto found = infs.published.find(upper.substr(folder.size()));
        // A path in the INF folder that was not published gives an empty string, which
        // SetupOpenInfFileW reports as file not found.
        return found != infs.published.end() ? found->second : std::string();
    }
    std::string narrow;
    for (wchar_t c : path) {
        // Characters beyond ASCII become '?', so C:\a\b.inf turns into C:/a/b.inf, while a name
        // with an accent does not keep it.
        narrow += c == L'\\' ? '/' : static_cast<char>(c < 0x80 ? c : '?');
    }
    return narrow;
}

// Runs the body on the line that a context names, with the mutex held throughout, so
// SetupCloseInfFile cannot delete the Inf meanwhile. The body must not lock it again, as the mutex
// is not recursive.
template <typename Body>
BOOL WithContext(PINFCONTEXT context, Body body) {
    auto& infs = TheInfs();
    std::lock_guard lock(infs.mutex);
    auto* inf = context != nullptr ? static_cast<Inf*>(context->Inf) : nullptr;
    // The live set is asked before the pointer is followed, so a context whose file was closed is
    // refused without touching freed memory. The two indexes are checked because the caller owns
    // the context and could have changed it.
    if (inf == nullptr || !infs.live.count(inf) || context->Section >= inf->sections.size() ||
        context->Line >= inf->sections[context->Section].lines.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return body(*inf, inf->sections[context->Section], inf->sections[context->Section].lines[context->Line]);
}

}  // namespace

namespace sim {

// Gives the package file a name in the INF folder, under which FileOf finds it again. Publishing
// the same path twice returns the first name.
std::wstring PublishInfFile(const std::string& path) {
    auto& infs = TheInfs();
    std::lock_guard lock(infs.mutex);
    for (const auto& [name, file] : infs.published) {
        if (file == path) {
            std::wstring lower = name;
            for (auto& c : lower) {
                c = static_cast<wchar_t>(std::towlower(c));
            }
            return lower;
        }
    }
    // Entries are only added in this file, so their count is an unused number: the first package
    // is oem0.inf, the second oem1.inf.
    const std::wstring name = L"oem" + std::to_wstring(infs.published.size()) + L".inf";
    infs.published[Upper(name)] = path;
    return name;
}

}  // namespace sim

extern "C" {

HRESULT WINAPI SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
    if (sim::ApiShouldFail("SHGetFolderPathW")) {
        return E_FAIL;
    }
    if (folder != CSIDL_WINDOWS || path == nullptr) {
        return E_INVALIDARG;
    }
    const std::wstring text = kWindowsFolder;
    // The extra one copies the terminator; the caller's buffer must hold 11 characters for this
    // folder.
    std::copy(text.c_str(), text.c_str() + text.size() + 1, path);
    return S_OK;
}

HINF WINAPI SetupOpenInfFileW(PCWSTR fileName, PCWSTR, DWORD infStyle, UINT* errorLine) {
    if (errorLine != nullptr) {
        *errorLine = 0;
    }
    if (sim::ApiShouldFail("SetupOpenInfFileW")) {
        return INVALID_HANDLE_VALUE;
    }
    // FileOf takes the mutex itself, so it has to run before the lock further down.
    const std::string file = fileName != nullptr ? FileOf(fileName) : std::string();
    std::ifstream in(file, std::ios::binary);
    if (file.empty() || !in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto inf = std::make_unique<Inf>();
    UINT line = 0;
    if (!Parse(sim::detail::WideFromUtf8(bytes.str()), *inf, line)) {
        if (errorLine != nullptr) {
            *errorLine = line;
        }
        // errorLine keeps its initial 0 for failures other than a malformed header, which lets a
        // caller tell the cases apart.
        SetLastError(ERROR_INVALID_DATA);
        return INVALID_HANDLE_VALUE;
    }
    // A Windows 4 style file says so in its [Version] signature.
    if ((infStyle & INF_STYLE_WIN4) != 0) {
        bool signed4 = false;
        for (const auto& section : inf->sections) {
            for (const auto& l : section.lines) {
                // Value has already removed the quotes, so the field is compared as bare text, in
                // either case.
                signed4 = signed4 || (Upper(section.name) == L"VERSION" && Upper(l.key) == L"SIGNATURE" &&
                                      !l.fields.empty() &&
                                      (Upper(l.fields[0]) == L"$WINDOWS NT$" || Upper(l.fields[0]) == L"$CHICAGO$"));
            }
        }
        if (!signed4) {
            SetLastError(ERROR_INVALID_DATA);
            return INVALID_HANDLE_VALUE;
        }
    }
    auto& infs = TheInfs();
    std::lock_guard lock(infs.mutex);
    // Entered in the live set before the unique_ptr lets go, so the object is still freed if the
    // insertion throws. From then on SetupCloseInfFile owns the deletion.
    infs.live.insert(inf.get());
    return inf.release();
}

void WINAPI SetupCloseInfFile(HINF handle) {
    auto& infs = TheInfs();
    std::lock_guard lock(infs.mutex);
    auto* inf = static_cast<Inf*>(handle);
    // Only a handle still in the live set is deleted; a second close, or INVALID_HANDLE_VALUE,
    // does nothing.
    if (infs.live.erase(inf) != 0) {
        delete inf;
    }
}

BOOL WINAPI SetupFindFirstLineW(HINF handle, PCWSTR section, PCWSTR key, PINFCONTEXT context) {
    auto& infs = TheInfs();
    std::lock_guard lock(infs.mutex);
    auto* inf = static_cast<Inf*>(handle);
    if (!infs.live.count(inf) || section == nullptr || context == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool sectionFound = false;
    for (UINT s = 0; s < inf->sections.size(); ++s) {
        // The search goes on through later sections of the same name, so a key missing from the
        // first may be found in the second.
        if (Upper(inf->sections[s].name) != Upper(section)) {
            continue;
        }
        sectionFound = true;
        const auto& lines = inf->sections[s].lines;
        for (UINT l = 0; l < lines.size(); ++l) {
            // A null key takes the section's first line.
            if (key == nullptr || Upper(lines[l].key) == Upper(key)) {
                *context = INFCONTEXT{inf, inf, s, l};
                return TRUE;
            }
        }
    }
    // An existing section that is empty or lacks the key gives a different error from a missing
    // section.
    SetLastError(sectionFound ? ERROR_LINE_NOT_FOUND : ERROR_SECTION_NOT_FOUND);
    return FALSE;
}

BOOL WINAPI SetupFindNextLine(PINFCONTEXT in, PINFCONTEXT out) {
    return WithContext(in, [&](Inf&, Section& section, Line&) {
        // Stops at the end of this section entry and leaves out untouched, so a loop can end on
        // the FALSE result.
        if (in->Line + 1 >= section.lines.size()) {
            SetLastError(ERROR_LINE_NOT_FOUND);
            return FALSE;
        }
        *out = *in;
        ++out->Line;
        return TRUE;
    });
}

DWORD WINAPI SetupGetFieldCount(PINFCONTEXT context) {
    // Stays 0 if the context is refused; a valid line has at least one field. The key is not
    // counted.
    DWORD count = 0;
    WithContext(context, [&](Inf&, Section&, Line& line) {
        count = static_cast<DWORD>(line.fields.size());
        return TRUE;
    });
    return count;
}

BOOL WINAPI SetupGetStringFieldW(PINFCONTEXT context, DWORD fieldIndex, PWSTR buffer, DWORD bufferSize,
                                 PDWORD requiredSize) {
    return WithContext(context, [&](Inf&, Section&, Line& line) {
        if (fieldIndex > line.fields.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Index 0 is the key and the fields count from 1, which is why an index equal to the field
        // count is still valid.
        const std::wstring& text = fieldIndex == 0 ? line.key : line.fields[fieldIndex - 1];
        // Counts the terminator, so "abc" needs 4. It is reported before the buffer checks, so a
        // caller can pass a null buffer to learn the size, and also gets it when the buffer is too
        // small.
        const DWORD needed = static_cast<DWORD>(text.size() + 1);
        if (requiredSize != nullptr) {
            *requiredSize = needed;
        }
        if (buffer == nullptr) {
            return TRUE;
        }
        if (bufferSize < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::copy(text.c_str(), text.c_str() + needed, buffer);
        return TRUE;
    });
}
}
