/*
 * Carries the Windows module calls over to the dynamic linker. A shared, locked table records the
 * handles given out: LoadLibraryExW raises a handle's count, FreeLibrary lowers it, and
 * ModuleFromAddress enters modules with a count of 0. The executable's own handle is recognised
 * apart from the table. GetProcAddress and GetModuleFileNameW check a handle against both before
 * passing it to the linker.
 */
#include "platform/kernel/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/base/utf.h"
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"

namespace vireola::kernel {
namespace {

struct ModuleTable {
    std::mutex lock;
    std::map<void*, int> loads;  // handles we gave out, with LoadLibrary counts not yet freed
};

ModuleTable& Modules() {
    static auto* table = new ModuleTable;
    return *table;
}

void* ExecutableHandle() {
    static void* handle = dlopen(nullptr, RTLD_NOW);
    return handle;
}

std::string ExecutablePath() {
    char buffer[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Keeps the trailing slash so a file name can be appended directly: "/opt/app/run" gives
// "/opt/app/".
std::string ExecutableFolder() {
    std::string path = ExecutablePath();
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Takes the table lock, which is not recursive, so callers must not hold it.
bool Known(void* handle) {
    if (handle && handle == ExecutableHandle())
        return true;
    std::lock_guard<std::mutex> guard(Modules().lock);
    return Modules().loads.count(handle) > 0;
}

// The file of a dlopen handle; empty when the dynamic linker cannot tell.
std::string FileOf(void* handle) {
    if (handle == ExecutableHandle())
        return ExecutablePath();
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
        return ExecutablePath();
    return map->l_name;
}

}  // namespace

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname)
        return nullptr;
    // With RTLD_NOLOAD this loads nothing; it yields the existing handle, or null if the file is
    // not loaded.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    dlclose(handle);  // RTLD_NOLOAD took a reference; the module stays loaded by its owner
    if (handle == ExecutableHandle())
        return static_cast<HMODULE>(handle);
    std::lock_guard<std::mutex> guard(Modules().lock);
    // emplace leaves an existing entry alone, so a module loaded twice through LoadLibraryExW
    // keeps its count of 2.
    Modules().loads.emplace(handle, 0);  // known, but not ours to free
    return static_cast<HMODULE>(handle);
}

}  // namespace vireola::kernel

using namespace vireola::kernel;

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
    return LoadLibraryExW(lpLibFileName, nullptr, 0);
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD) {
    if (!lpLibFileName || !*lpLibFileName || hFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = SystemPath(lpLibFileName);
    std::string path = name;
    struct stat st;
    // With the executable at "/opt/app/run", "x.so" is tried as "/opt/app/x.so". If that file is
    // absent the bare name stays, which makes dlopen use its own search.
    if (name.find('/') == std::string::npos) {
        std::string beside = ExecutableFolder() + name;
        if (stat(beside.c_str(), &st) == 0)
            path = beside;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // A bare name is not checked with stat, which would look in the current folder and say
        // nothing about the linker's search.
        const bool file_exists = path.find('/') != std::string::npos && stat(path.c_str(), &st) == 0;
        SetLastError(file_exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Locked only after dlopen, because the library's constructors run inside it and may call back
    // into these functions.
    std::lock_guard<std::mutex> guard(Modules().lock);
    // A new entry starts at 0 and becomes 1. dlopen returns the same handle for a library already
    // open, so a second load makes it 2.
    ++Modules().loads[handle];
    return static_cast<HMODULE>(handle);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    void* handle = hLibModule;
    {
        std::lock_guard<std::mutex> guard(Modules().lock);
        auto it = Modules().loads.find(handle);
        // A count of 0 marks a module that ModuleFromAddress registered; closing it would drop a
        // reference this table does not own.
        if (it == Modules().loads.end() || it->second == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // At 0 the entry goes, and GetProcAddress then refuses the handle unless it is registered
        // again.
        if (--it->second == 0)
            Modules().loads.erase(it);
    }
    // Outside the lock, since library destructors may run here and call back into this layer.
    dlclose(handle);
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    void* handle = hModule;
    if (!Known(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Windows callers pass an ordinal as a small number in the pointer. The test also stops a null
    // name before dlsym.
    if (reinterpret_cast<uintptr_t>(lpProcName) <= 0xFFFF) {  // an ordinal
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(handle, lpProcName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

// Compares names exactly, case included. The count is not raised, so the result must not be paired
// with a FreeLibrary of its own.
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    if (!lpModuleName)
        return static_cast<HMODULE>(ExecutableHandle());
    const std::string wanted = SystemPath(lpModuleName);
    std::lock_guard<std::mutex> guard(Modules().lock);
    for (auto& [handle, count] : Modules().loads) {
        std::string file = FileOf(handle);
        // Without a '/', npos + 1 wraps to 0 and the whole string is the base name.
        std::string base = file.substr(file.find_last_of('/') + 1);
        if (file == wanted || base == wanted)
            return static_cast<HMODULE>(handle);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    void* handle = hModule ? static_cast<void*>(hModule) : ExecutableHandle();
    if (!Known(handle)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::u16string path = vireola::PathFromBytes(FileOf(handle));
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Equal length is already too small because of the terminator: 10 characters with nSize 10
    // store 9 and return 10.
    if (path.size() >= nSize) {
        std::copy(path.begin(), path.begin() + (nSize - 1), lpFilename);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}
