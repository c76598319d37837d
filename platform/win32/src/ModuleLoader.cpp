// The module loader of the simulated machine: the modules whose functions the
// system looks up at run time, with entries a test can remove.
#include "Internal.h"
#include "System.h"

#include <libloaderapi.h>
#include <powrprof.h>
#include <sim/Faults.h>
#include <sim/System.h>
#include <wow64apiset.h>

#include <map>
#include <mutex>
#include <set>

namespace sim::detail {
DWORD EffectiveOverlayScheme(GUID* scheme);
}

namespace {

// The address of a Module inside the loader's map is the HMODULE that callers hold. Map nodes do
// not move when other entries come or go, so a handle keeps matching while its entry exists.
struct Module {
    std::string name;
    std::map<std::string, FARPROC> functions;
};

// The mutex guards both the map and the count. Keys are lower-case file names, while loads is a
// single count over all modules.
struct Loader {
    std::mutex mutex;
    std::map<std::string, Module> modules;
    std::size_t loads = 0;
};

// Changes ASCII letters only, independent of the locale. Each lookup by module name goes through
// it, so "KERNEL32.DLL" finds "kernel32.dll"; function names are compared with their case.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

DWORD PowerGetEffectiveOverlaySchemeEntry(GUID* scheme) { return sim::detail::EffectiveOverlayScheme(scheme); }

// Casts an entry to the loader's generic function type, as GetProcAddress answers
// (through the generic function type that a cast may take without a warning).
template <typename Function>
FARPROC Entry(Function function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Restores the full set of modules and functions but does not touch loads, so loads still
// outstanding at a reset stay counted.
void Fill(Loader& loader) {
    loader.modules.clear();
    loader.modules["kernel32.dll"] = Module{"kernel32.dll", {{"IsWow64Process2", Entry(&IsWow64Process2)}}};
    loader.modules["powrprof.dll"] = Module{
        "powrprof.dll", {{"PowerGetEffectiveOverlayScheme", Entry(&PowerGetEffectiveOverlaySchemeEntry)}}};
}

Loader& State() {
    // The world of NIVRA_SIM_WORLD is in place before the first call is served.
    sim::detail::EnsureWorld();
    // The loader is filled once and never destroyed, so calls made during static destruction still
    // find it. Callers take the mutex only after State returns.
    static Loader& loader = [] () -> Loader& {
        auto* created = new Loader;
        Fill(*created);
        return *created;
    }();
    return loader;
}

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    // The injected fault is tested before the arguments, so it also applies to a call that would
    // have failed on its own.
    if (sim::ApiShouldFail("LoadLibraryA")) {
        return nullptr;
    }
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& loader = State();
    std::lock_guard lock(loader.mutex);
    // The name must match a whole key: "kernel32" without its extension is not found, since none
    // is added.
    auto it = loader.modules.find(Lower(fileName));
    if (it == loader.modules.end()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Each successful load counts, repeated ones included, and needs its own FreeLibrary to bring
    // the count back.
    ++loader.loads;
    return &it->second;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    auto& loader = State();
    std::lock_guard lock(loader.mutex);
    // Refusing a free when nothing is loaded keeps the unsigned count from wrapping below zero.
    if (module == nullptr || loader.loads == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --loader.loads;
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    if (sim::ApiShouldFail("GetProcAddress")) {
        return nullptr;
    }
    auto& loader = State();
    std::lock_guard lock(loader.mutex);
    // The handle is compared with the entries' addresses and never dereferenced, so a value that
    // matches no entry ends in ERROR_INVALID_HANDLE.
    for (auto& [name, candidate] : loader.modules) {
        if (&candidate != module) {
            continue;
        }
        // A null name shares the path of an unknown one and gives ERROR_PROC_NOT_FOUND, as does a
        // function taken out by RemoveModuleFunction.
        auto it = procName != nullptr ? candidate.functions.find(procName) : candidate.functions.end();
        if (it == candidate.functions.end()) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
}

namespace sim {

// Erases one entry and keeps the module loadable, which lets a test reach the caller's path for a
// missing function. Unknown names are ignored.
void RemoveModuleFunction(const std::string& module, const std::string& function) {
    auto& loader = State();
    std::lock_guard lock(loader.mutex);
    auto it = loader.modules.find(Lower(module));
    if (it != loader.modules.end()) {
        it->second.functions.erase(function);
    }
}

void RemoveModule(const std::string& module) {
    auto& loader = State();
    std::lock_guard lock(loader.mutex);
    loader.modules.erase(Lower(module));
}

// Successful loads not yet freed, not the number of different modules: loading one module twice
// gives 2.
std::size_t LoadedModules() {
    auto& loader = State();
    std::lock_guard lock(loader.mutex);
    return loader.loads;
}

namespace detail {
void ResetModules() {
    auto& loader = State();
    std::lock_guard lock(loader.mutex);
    Fill(loader);
}
}  // namespace detail

}  // namespace sim
