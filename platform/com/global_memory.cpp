// Global memory blocks. Every live handle is in a table, so a wrong or freed handle is refused.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/com/streams.h"
#include "platform/kernel/error.h"

#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif

namespace {
// Keeps every size inside what a 64-bit process can address without wrapping.
constexpr SIZE_T kMaxBytes = SIZE_T(1) << 40;

struct Block {
    bool moveable;
    SIZE_T size;
    DWORD locks = 0;
    BYTE* data;  // a fixed block's handle is this address
};

struct Table {
    std::mutex lock;
    std::unordered_map<HGLOBAL, Block> blocks;
};

Table& Blocks() {
    static Table* table = new Table;  // handles may be freed during exit
    return *table;
}

BYTE* AllocData(SIZE_T bytes, bool zero) {
    return static_cast<BYTE*>(zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1));
}

Block* Find(Table& t, HGLOBAL h) {
    auto it = t.blocks.find(h);
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}
}  // namespace

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    if (dwBytes > kMaxBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BYTE* data = AllocData(dwBytes, uFlags & GMEM_ZEROINIT);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool moveable = uFlags & GMEM_MOVEABLE;
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    // A movable block's handle is a token of its own, so the data can move under it.
    HGLOBAL h = data;
    if (moveable) {
        h = std::malloc(1);
        if (!h) {
            std::free(data);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    t.blocks.emplace(h, Block{moveable, dwBytes, 0, data});
    return h;
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    if (dwBytes > kMaxBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Table& t = Blocks();
    std::unique_lock guard(t.lock);
    Block* b = Find(t, hMem);
    if (!b)
        return nullptr;
    if (uFlags & GMEM_MODIFY)
        return hMem;  // attributes only; nothing to change here
    bool inPlace = b->moveable && b->locks == 0;
    if (!inPlace && dwBytes > b->size && !(uFlags & GMEM_MOVEABLE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!inPlace && dwBytes <= b->size) {
        b->size = dwBytes;
        return hMem;
    }
    BYTE* data = static_cast<BYTE*>(std::realloc(inPlace ? b->data : nullptr, dwBytes ? dwBytes : 1));
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!inPlace)
        std::memcpy(data, b->data, b->size);
    if ((uFlags & GMEM_ZEROINIT) && dwBytes > b->size)
        std::memset(data + b->size, 0, dwBytes - b->size);
    if (inPlace) {
        b->data = data;
        b->size = dwBytes;
        return hMem;
    }
    // A fixed or locked block moves to a new movable handle; the old one is freed.
    HGLOBAL h = std::malloc(1);
    if (!h) {
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block old = *b;
    t.blocks.erase(hMem);
    t.blocks.emplace(h, Block{true, dwBytes, 0, data});
    std::free(old.data);
    if (old.moveable)
        std::free(hMem);
    return h;
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    Block* b = Find(t, hMem);
    if (!b)
        return nullptr;
    if (b->moveable && b->locks < 0xFF)
        ++b->locks;
    return b->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    Block* b = Find(t, hMem);
    if (!b)
        return FALSE;
    if (b->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--b->locks > 0)
        return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    Block* b = Find(t, hMem);
    return b ? b->size : 0;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    if (!hMem)
        return nullptr;
    Table& t = Blocks();
    std::lock_guard guard(t.lock);
    Block* b = Find(t, hMem);
    if (!b)
        return hMem;
    Block old = *b;
    t.blocks.erase(hMem);
    std::free(old.data);
    if (old.moveable)
        std::free(hMem);
    return nullptr;
}
