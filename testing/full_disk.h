// A full disk for SQLite: while a FullDisk lives, every write of SQLite's files in the process fails
// with SQLITE_FULL (reads, locks, syncs and truncations go through), as when the disk has no room.
// The first FullDisk makes a pass-through file system the process's default for good, so connections
// opened from then on (also those that outlive it) fail their writes exactly while one lives;
// Install() does that ahead, for connections that are opened before the disk fills.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace vireola::testing {

class FullDisk {
public:
    FullDisk() {
        Install();
        Full() = true;
    }
    ~FullDisk() { Full() = false; }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    static void Install() {
        static const bool installed = [] {
            Real() = sqlite3_vfs_find(nullptr);
            static sqlite3_vfs vfs = *Real();
            vfs.zName = "vireola-test-full-disk";
            vfs.szOsFile = int(sizeof(File)) + Real()->szOsFile;
            vfs.pAppData = nullptr;
            vfs.xOpen = Open;
            vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) {
                return Real()->xDelete(Real(), name, sync);
            };
            vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
                return Real()->xAccess(Real(), name, flags, out);
            };
            vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
                return Real()->xFullPathname(Real(), name, size, out);
            };
            vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) {
                return Real()->xRandomness(Real(), size, out);
            };
            vfs.xSleep = [](sqlite3_vfs*, int micro) { return Real()->xSleep(Real(), micro); };
            vfs.xCurrentTime = [](sqlite3_vfs*, double* now) { return Real()->xCurrentTime(Real(), now); };
            vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
                return Real()->xGetLastError(Real(), size, out);
            };
            vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
                return Real()->xCurrentTimeInt64(Real(), now);
            };
            vfs.xSetSystemCall = nullptr;
            vfs.xGetSystemCall = nullptr;
            vfs.xNextSystemCall = nullptr;
            return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
        }();
        (void)installed;
    }

private:
    // Our file, followed in its memory by the real file system's.
    struct File {
        sqlite3_file base;
        sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* Of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
    static sqlite3_file* R(sqlite3_file* file) { return Of(file)->Real(); }

    static sqlite3_vfs*& Real() {
        static sqlite3_vfs* real = nullptr;
        return real;
    }
    static std::atomic<bool>& Full() {
        static std::atomic<bool> full{false};
        return full;
    }

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        sqlite3_file* real = R(file);
        real->pMethods = nullptr;
        const int result = Real()->xOpen(Real(), name, real, flags, outFlags);
        file->pMethods = real->pMethods ? &Methods() : nullptr;
        return result;
    }

    static const sqlite3_io_methods& Methods() {
        static const sqlite3_io_methods methods = {
            3,
            [](sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); },
            [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
                return R(f)->pMethods->xRead(R(f), data, amount, offset);
            },
            [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
                return Full() ? SQLITE_FULL : R(f)->pMethods->xWrite(R(f), data, amount, offset);
            },
            [](sqlite3_file* f, sqlite3_int64 size) { return R(f)->pMethods->xTruncate(R(f), size); },
            [](sqlite3_file* f, int flags) { return R(f)->pMethods->xSync(R(f), flags); },
            [](sqlite3_file* f, sqlite3_int64* size) { return R(f)->pMethods->xFileSize(R(f), size); },
            [](sqlite3_file* f, int lock) { return R(f)->pMethods->xLock(R(f), lock); },
            [](sqlite3_file* f, int lock) { return R(f)->pMethods->xUnlock(R(f), lock); },
            [](sqlite3_file* f, int* out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); },
            [](sqlite3_file* f, int op, void* arg) { return R(f)->pMethods->xFileControl(R(f), op, arg); },
            [](sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); },
            [](sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); },
            [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                return R(f)->pMethods->iVersion >= 2 ? R(f)->pMethods->xShmMap(R(f), page, size, extend, out)
                                                     : SQLITE_IOERR;
            },
            [](sqlite3_file* f, int offset, int n, int flags) {
                return R(f)->pMethods->iVersion >= 2 ? R(f)->pMethods->xShmLock(R(f), offset, n, flags)
                                                     : SQLITE_IOERR;
            },
            [](sqlite3_file* f) {
                if (R(f)->pMethods->iVersion >= 2)
                    R(f)->pMethods->xShmBarrier(R(f));
            },
            [](sqlite3_file* f, int remove) {
                return R(f)->pMethods->iVersion >= 2 ? R(f)->pMethods->xShmUnmap(R(f), remove) : SQLITE_OK;
            },
            [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
                *out = nullptr;
                return R(f)->pMethods->iVersion >= 3 ? R(f)->pMethods->xFetch(R(f), offset, amount, out)
                                                     : SQLITE_OK;
            },
            [](sqlite3_file* f, sqlite3_int64 offset, void* at) {
                return R(f)->pMethods->iVersion >= 3 ? R(f)->pMethods->xUnfetch(R(f), offset, at) : SQLITE_OK;
            },
        };
        return methods;
    }
};

}  // namespace vireola::testing
