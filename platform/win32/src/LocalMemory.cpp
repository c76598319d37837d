// Memory of LocalAlloc: the machine keeps the blocks it handed out, so that
// LocalFree can tell them from anything else.
#include "System.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

struct LocalHeap {
    std::mutex mutex;
    std::unordered_set<void*> live;
};

LocalHeap& Heap() {
    static auto* heap = new LocalHeap();  // outlives callers that free at exit
    return *heap;
}

}  // namespace

extern "C" {

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & LMEM_ZEROINIT) != 0) {
        std::memset(memory, 0, bytes == 0 ? 1 : bytes);
    }
    auto& heap = Heap();
    std::lock_guard lock(heap.mutex);
    heap.live.insert(memory);
    return memory;
}
}

namespace sim::detail {

bool FreeLocalMemory(PVOID memory) {
    auto& heap = Heap();
    {
        std::lock_guard lock(heap.mutex);
        if (heap.live.erase(memory) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
    }
    std::free(memory);
    return true;
}

}  // namespace sim::detail
