// System message texts, as the machine's message tables give them.
#include <windows.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Looks up a plain Win32 code and answers null for one the table lacks. HresultText falls back to
// it, and TextFor turns a null into a failed call, so the null must be passed on and not replaced
// by a placeholder text.
const char* Win32Text(DWORD code) {
    // Built once, on the first call, and shared by later ones. The texts carry no line ending,
    // because TextFor appends it.
    static const std::map<DWORD, const char*> texts{
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_INVALID_FUNCTION, "Incorrect function."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_INVALID_HANDLE, "The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
        {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
        {ERROR_NOT_SUPPORTED, "The request is not supported."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
        {WAIT_TIMEOUT, "The wait operation timed out."},
        {ERROR_OPERATION_ABORTED,
         "The I/O operation has been aborted because of either a thread exit or an application request."},
        {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state."},
        {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
        {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
        {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
        {ERROR_NOT_FOUND, "Element not found."},
        {ERROR_INVALID_DATA, "The data is invalid."},
        {ERROR_BAD_NETPATH, "The network path was not found."},
        {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
        {ERROR_INVALID_FLAGS, "Invalid flags."},
        {ERROR_NO_SUCH_LOGON_SESSION, "A specified logon session does not exist. It may already have been terminated."},
    };
    auto it = texts.find(code);
    return it == texts.end() ? nullptr : it->second;
}

// Resolves a code in three steps: its own table, then a Win32 error wrapped in an HRESULT, then a
// plain Win32 code. For example 0x80070005 is not in the table, its upper half matches 0x80070000,
// and its lower half 5 gives "Access is denied."; a bare 5 reaches the same text through the last
// return.
const char* HresultText(DWORD code) {
    static const std::map<DWORD, const char*> texts{
        {0x80004001u, "Not implemented"},
        {0x80004002u, "No such interface supported"},
        {0x80004003u, "Invalid pointer"},
        {0x80004004u, "Operation aborted"},
        {0x80004005u, "Unspecified error"},
        {0x8000FFFFu, "Catastrophic failure"},
        {0x80010106u, "Cannot change thread mode after it is set."},
        {0x800401F0u, "CoInitialize has not been called."},
        {0x80040154u, "Class not registered"},
        {0x80040110u, "Class does not support aggregation (or class object is remote)"},
        {0x80030005u, "Access Denied."},
    };
    // The table goes first, so an HRESULT with a text of its own, such as 0x80030005, never
    // reaches the Win32 lookups.
    auto it = texts.find(code);
    if (it != texts.end()) {
        return it->second;
    }
    // Win32 errors wrapped in an HRESULT carry the error's own text.
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        return Win32Text(code & 0xFFFFu);
    }
    return Win32Text(code);
}

// Shared front half of both FormatMessage functions. On failure it has already set the last error
// and left the text untouched, so the callers only need to return 0.
bool TextFor(DWORD flags, DWORD messageId, std::string& text) {
    // The system tables are the one source of texts here, so a call that does not ask for them is
    // refused before any lookup.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const char* found = HresultText(messageId);
    if (found == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return false;
    }
    // The line break is part of the message and counts in the returned length: "Access is denied."
    // has 17 characters and becomes 19.
    text = std::string(found) + "\r\n";
    return true;
}

// The caller's pointer variable, passed in place of a buffer, receives the memory.
template <typename Char>
Char* AllocatedBuffer(void* target, std::size_t characters) {
    if (target == nullptr) {
        return nullptr;
    }
    // LMEM_FIXED makes the result of LocalAlloc a usable pointer rather than a handle to lock. The
    // memory passes to the caller, who releases it with LocalFree.
    auto* memory = static_cast<Char*>(LocalAlloc(LMEM_FIXED, characters * sizeof(Char)));
    *static_cast<Char**>(target) = memory;
    return memory;
}

}  // namespace

extern "C" {

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
    std::string text;
    if (!TextFor(flags, messageId, text)) {
        return 0;
    }
    // With this flag the buffer argument is really the address of the caller's pointer. Both
    // locals are replaced, so the check and the copy below work on the new memory; a failed
    // allocation leaves size 0 and takes the error path.
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        buffer = AllocatedBuffer<char>(buffer, text.size() + 1);
        size = buffer == nullptr ? 0 : static_cast<DWORD>(text.size() + 1);
    }
    // The terminating NUL needs room too: a text of 19 characters needs a size of at least 20, and
    // the call then returns 19. A text that does not fit is not cut short; nothing is written.
    if (buffer == nullptr || size < text.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// Follows the same steps as FormatMessageA, but size and the returned length count wide
// characters, not bytes.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*) {
    std::string text;
    if (!TextFor(flags, messageId, text)) {
        return 0;
    }
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        buffer = AllocatedBuffer<wchar_t>(reinterpret_cast<char*>(buffer), text.size() + 1);
        size = buffer == nullptr ? 0 : static_cast<DWORD>(text.size() + 1);
    }
    if (buffer == nullptr || size < text.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Running up to and including text.size() copies the NUL. Each byte widens to one character,
    // which suits the plain ASCII texts of the tables; the unsigned cast keeps a byte from being
    // sign-extended.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        buffer[i] = static_cast<unsigned char>(text.c_str()[i]);
    }
    return static_cast<DWORD>(text.size());
}
}
