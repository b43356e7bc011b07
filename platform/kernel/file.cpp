/*
 * Implements the Win32 file calls on Linux descriptors, turning paths into byte strings with
 * forward slashes and errno values into last errors. A registry keyed by device and inode records
 * the access and share mode of each open made here; opening, deleting, renaming and removing
 * folders consult it under one lock. OpenShared makes a SharedFile, which owns the descriptor and
 * its registry entry. CreateFileW puts it behind a handle, and the handle calls look it up again
 * and hold a reference while they work. Copying and moving are built from these calls, and a
 * search delivers a snapshot taken when it starts.
 */
#include "platform/kernel/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/utf.h"
#include "platform/kernel/error.h"
#include "platform/kernel/object.h"

namespace vireola::kernel {
namespace {

// A right may belong to more than one mask: GENERIC_ALL is in all three, so such an open reads,
// writes and counts as a deleter in the sharing check.
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE;
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr DWORD kDeleteAccess = DELETE | GENERIC_ALL;

using FileKey = std::pair<uint64_t, uint64_t>;  // device, inode

// What one open asked for and what it lets others do, exactly as the caller passed them. The
// SharedFile destructor finds its entry by these two values.
struct Opener {
    DWORD access;
    DWORD share;
};

// Every open made through this layer, by file. Guarded by RegistryLock(), which also serialises
// the check-then-act steps of open, delete and rename against each other.
std::multimap<FileKey, Opener>& Registry() {
    static auto* registry = new std::multimap<FileKey, Opener>;
    return *registry;
}
// Not recursive, so code that holds it must not call OpenShared, DeleteFileW or anything else that
// takes it, nor drop the last reference to a SharedFile, whose destructor locks it.
std::mutex& RegistryLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Names the file and not the path, so two hard links or two spellings of one path meet in the same
// registry entries.
FileKey KeyOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

// Whether a new open with `access` and `share` fits beside every open of the file.
// Opens without data access (attributes only) neither check nor restrict.
bool SharingAllows(const FileKey& key, DWORD access, DWORD share) {
    // The caller must hold RegistryLock() and keep it until it has acted on the answer.
    constexpr DWORD kDataAccess = kReadAccess | kWriteAccess | kDeleteAccess;
    if (!(access & kDataAccess))
        return true;
    auto [first, last] = Registry().equal_range(key);
    for (auto it = first; it != last; ++it) {
        const Opener& o = it->second;
        if (!(o.access & kDataAccess))
            continue;
        // The first three tests ask whether the earlier open tolerates the new one, the last three
        // the reverse. If a file is open for reading with FILE_SHARE_READ, a new writer is refused
        // by the second test, and a new reader with a share of 0 by the fourth.
        if ((access & kReadAccess) && !(o.share & FILE_SHARE_READ))
            return false;
        if ((access & kWriteAccess) && !(o.share & FILE_SHARE_WRITE))
            return false;
        if ((access & kDeleteAccess) && !(o.share & FILE_SHARE_DELETE))
            return false;
        if ((o.access & kReadAccess) && !(share & FILE_SHARE_READ))
            return false;
        if ((o.access & kWriteAccess) && !(share & FILE_SHARE_WRITE))
            return false;
        if ((o.access & kDeleteAccess) && !(share & FILE_SHARE_DELETE))
            return false;
    }
    return true;
}

// Deleting or renaming needs every open of the file to share deletion.
bool DeleteAllowed(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return true;  // the system call reports the real error
    // The request itself shares everything, so only what the existing opens share can refuse it.
    // Since lstat gave the key, a symbolic link is judged as itself and not by the opens of its
    // target.
    return SharingAllows(KeyOf(st), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

// A name without a slash lies in the current folder, which counts as present. For "/x" the parent
// is "/", as cutting at the slash would leave an empty string.
bool ParentExists(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true;
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets the last error for a failed call on `path` and returns FALSE.
BOOL FailPath(int error, const std::string& path) {
    // With ENOENT for "/a/b/c", a missing "/a/b" gives ERROR_PATH_NOT_FOUND and a present one
    // ERROR_FILE_NOT_FOUND. The error comes in by value, so the stat in ParentExists cannot
    // disturb it.
    return FailWithErrno(error, error == ENOENT && !ParentExists(path));
}

// Reads the permission bits only, and the first class that fits decides: an owner with mode 0464
// gets false even though the group may write.
bool WritableByUs(const struct stat& st) {
    // The program never changes its identity: asked once, not at every file.
    static const uid_t euid = geteuid();
    static const gid_t egid = getegid();
    if (st.st_uid == euid)
        return st.st_mode & S_IWUSR;
    if (st.st_gid == egid)
        return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

DWORD AttributesOf(const struct stat& st) {
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!WritableByUs(st))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is used only when no other attribute applies, as on Windows. A folder
    // is not marked read-only, whatever its mode.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// A size of 5 GiB, 0x140000000, gives a high word of 1 and a low word of 0x40000000.
void SplitSize(uint64_t size, DWORD& high, DWORD& low) {
    high = static_cast<DWORD>(size >> 32);
    low = static_cast<DWORD>(size);
}

// What a file handle refers to. It shares ownership of the SharedFile, so a call that has already
// looked the file up keeps the descriptor open even if another thread closes the handle meanwhile.
class FileObject : public Object {
public:
    explicit FileObject(std::shared_ptr<SharedFile> file) : Object(ObjectType::File), file(std::move(file)) {}
    std::shared_ptr<SharedFile> file;
};

// Null and empty paths get different errors: a bad parameter for the first, a path not found for
// the second.
bool CheckPath(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// Sets the last error for an unknown handle.
std::shared_ptr<SharedFile> LookupFile(HANDLE handle) {
    std::shared_ptr<SharedFile> file = FileFromHandle(handle);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

}  // namespace

// Takes over the descriptor but does not register the open. OpenShared adds the registry entry,
// with the same access, share, device and inode, because the destructor looks for exactly those.
SharedFile::SharedFile(int fd, DWORD access, DWORD share, std::string path, bool delete_on_close,
                       uint64_t device, uint64_t inode)
    : fd_(fd),
      access_(access),
      share_(share),
      path_(std::move(path)),
      delete_on_close_(delete_on_close),
      device_(device),
      inode_(inode) {}

SharedFile::~SharedFile() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto [first, last] = Registry().equal_range({device_, inode_});
    for (auto it = first; it != last; ++it) {
        // Several opens may have equal entries. They are interchangeable, so one is removed,
        // whichever comes first, and the rest stay for the other opens.
        if (it->second.access == access_ && it->second.share == share_) {
            Registry().erase(it);
            break;
        }
    }
    struct stat st;
    // Only while the name still leads to this file: it may have been renamed or replaced.
    if (delete_on_close_ && lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        unlink(path_.c_str());
    // Closed last: while the descriptor is open the inode number cannot be given to another file,
    // which is what makes the comparison above reliable.
    close(fd_);
}

bool SharedFile::CanRead() const {
    return access_ & kReadAccess;
}
bool SharedFile::CanWrite() const {
    return access_ & kWriteAccess;
}

std::string SystemPath(std::u16string_view path) {
    std::string result = PathToBytes(path);
    // Both kinds of slash separate folders from here on, so a Linux name that itself contains a
    // backslash cannot be reached.
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// FILETIME counts 100-nanosecond ticks from 1601. Unix time 0 becomes 116444736000000000 and each
// second adds 10000000; nanoseconds are cut down to whole ticks, so 150 gives 1.
FILETIME FileTimeFromUnix(int64_t seconds, long nanoseconds) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
    uint64_t ticks = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000ULL +
                     static_cast<uint64_t>(nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::shared_ptr<SharedFile> OpenShared(std::u16string_view wide_path, DWORD access, DWORD share,
                                       DWORD disposition, DWORD flags) {
    // The range test relies on the five dispositions being consecutive numbers. Truncating needs
    // an open for writing, so a request without it is refused before anything is touched.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & kWriteAccess))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (wide_path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    const std::string path = SystemPath(wide_path);
    const bool reads = access & kReadAccess, writes = access & kWriteAccess;
    // An open that asks for neither reading nor writing, such as one for attributes or deletion,
    // still becomes O_RDONLY, because a descriptor is needed in any case.
    int mode = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
    // The mode applies to later opens only, so a file created read-only can still be written
    // through this descriptor. The umask takes further bits away.
    const mode_t create_mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    // Held to the end of the function, so that no other open, delete or rename made here can slip
    // in between the sharing check and the registration.
    std::lock_guard<std::mutex> guard(RegistryLock());
    struct stat st;
    // Non-blocking, so that opening a FIFO cannot stall every open behind the registry lock.
    mode |= O_NONBLOCK;
    bool existed = true;
    int fd = -1;
    if (disposition == OPEN_EXISTING) {
        // Opened first and looked at after: one lookup of the path instead of two.
        fd = open(path.c_str(), mode);
        if (fd < 0) {
            if (errno == EISDIR)
                SetLastError(ERROR_ACCESS_DENIED);
            else
                FailPath(errno, path);
            return nullptr;
        }
    } else {
        // Any failure of stat counts as "not there"; if the cause was something else, the open
        // below fails and reports it.
        existed = stat(path.c_str(), &st) == 0;
        if (existed && S_ISDIR(st.st_mode)) {
            if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_NEW ||
                disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING || writes) {
                SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
                return nullptr;
            }
            // Only OPEN_ALWAYS without write access gets here with a folder. The flag makes the
            // open fail if the folder has been replaced by something else since the stat.
            mode |= O_DIRECTORY;
        }
        if (existed && disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return nullptr;
        }
        if (!existed && disposition == TRUNCATE_EXISTING) {
            // errno is still the one stat left.
            FailPath(errno, path);
            return nullptr;
        }
        // Another process may race us between stat and open; O_EXCL keeps "created" honest.
        fd = existed ? open(path.c_str(), mode) : open(path.c_str(), mode | O_CREAT | O_EXCL, create_mode);
        // Another process created the file after the stat. It is now treated as existing, so
        // CREATE_ALWAYS empties it and the caller is told ERROR_ALREADY_EXISTS; CREATE_NEW has to
        // fail instead.
        if (fd < 0 && !existed && errno == EEXIST && disposition != CREATE_NEW) {
            existed = true;
            fd = open(path.c_str(), mode);
        }
        if (fd < 0) {
            if (errno == EEXIST) {
                SetLastError(ERROR_FILE_EXISTS);
            } else {
                FailPath(errno, path);
            }
            return nullptr;
        }
    }
    // Of the flags F_SETFL changes, only O_NONBLOCK was asked for: clearing them all takes it away.
    if (fstat(fd, &st) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
        int error = errno;
        close(fd);
        FailWithErrno(error);
        return nullptr;
    }
    // Opening a folder for reading succeeds on Linux, so with OPEN_EXISTING this is where a folder
    // is refused unless the caller passed FILE_FLAG_BACKUP_SEMANTICS.
    if (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The key comes from the descriptor and not from the path, so the file checked is the one that
    // was opened.
    if (!SharingAllows(KeyOf(st), access, share)) {
        close(fd);
        if (!existed)
            unlink(path.c_str());
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
    }
    // Emptying waits until the sharing check has passed. With O_TRUNC in the open, a refused
    // caller would already have destroyed the contents.
    if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
        ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        FailWithErrno(error);
        return nullptr;
    }
    Registry().emplace(KeyOf(st), Opener{access, share});
    auto file = std::make_shared<SharedFile>(fd, access, share, path,
                                             (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0, st.st_dev, st.st_ino);
    // The last error is set on success too: this is how a caller of CREATE_ALWAYS or OPEN_ALWAYS
    // learns whether the file was there before.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return file;
}

// Leaves the last error alone; LookupFile is the variant that sets it.
std::shared_ptr<SharedFile> FileFromHandle(HANDLE handle) {
    auto object = LookupAs<FileObject>(handle, ObjectType::File);
    return object ? object->file : nullptr;
}

}  // namespace vireola::kernel

using namespace vireola::kernel;
using vireola::PathFromBytes;
using vireola::PathToBytes;
using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    if (!CheckPath(lpFileName))
        return INVALID_HANDLE_VALUE;
    std::shared_ptr<SharedFile> file =
        OpenShared(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
    if (!file)
        return INVALID_HANDLE_VALUE;
    // Kept across InsertHandle, so that the caller sees the ERROR_ALREADY_EXISTS or ERROR_SUCCESS
    // from OpenShared.
    DWORD error = GetLastError();
    HANDLE handle = InsertHandle(std::make_shared<FileObject>(std::move(file)));
    SetLastError(error);
    return handle;
}

namespace {

// ReadFile and WriteFile: moves the whole count unless the end of the file or an error comes
// first; `done` always says how much moved.
template <class Buffer, class Io>
BOOL Transfer(HANDLE handle, Buffer buffer, DWORD count, LPDWORD done_out, LPOVERLAPPED overlapped,
              bool writing, Io io) {
    DWORD done = 0;
    // The exits go through here, so the caller's count is written on failure too: a write that
    // stops on an error after 4096 bytes reports 4096.
    auto finish = [&](BOOL result) {
        if (done_out)
            *done_out = done;
        return result;
    };
    std::shared_ptr<SharedFile> file = LookupFile(handle);
    if (!file)
        return finish(FALSE);
    // Overlapped requests are refused, not carried out synchronously. A null buffer is accepted
    // only with a count of 0, for which the loop does not run and the call succeeds.
    if (overlapped || (!buffer && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return finish(FALSE);
    }
    if (!(writing ? file->CanWrite() : file->CanRead())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return finish(FALSE);
    }
    while (done < count) {
        // The system may move fewer bytes than asked for, so each turn continues behind what is
        // done. The cast lets the one template serve the const buffer of a write as well.
        ssize_t n = io(file->fd(), const_cast<BYTE*>(static_cast<const BYTE*>(buffer)) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return finish(FailWithErrno(errno == EISDIR ? EACCES : errno));
        if (n == 0) {
            // A read of 0 bytes is a success with a short count. A write of 0 bytes is made an
            // error, as trying again could loop for ever.
            if (!writing)
                break;  // end of file
            return finish(FailWithErrno(ENOSPC));
        }
        done += static_cast<DWORD>(n);
    }
    return finish(TRUE);
}

}  // namespace

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    return Transfer(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped, false, read);
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    return Transfer(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped, true,
                    write);
}

namespace {

// The new position, or -1 with the last error set.
int64_t Seek(const SharedFile& file, int64_t distance, DWORD method) {
    // Translated by name, so an unknown method becomes -1 and is refused before the descriptor is
    // used.
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // lseek reports EINVAL for a position before the start; Windows has its own code for that.
    off_t base = whence == SEEK_SET ? 0 : lseek(file.fd(), 0, whence);
    if (base < 0) {
        FailWithErrno(errno);
        return -1;
    }
    if (distance < 0 && base + distance < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return -1;
    }
    // The target is absolute by now: in a file of 100 bytes, FILE_END with -10 has a base of 100
    // and goes to 90, while -101 was refused above.
    off_t position = lseek(file.fd(), base + distance, SEEK_SET);
    if (position < 0)
        FailWithErrno(errno);
    return position;
}

}  // namespace

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) {
    std::shared_ptr<SharedFile> file = LookupFile(hFile);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With a high word the two halves form one signed 64-bit number: high -1 and low -10 mean 10
    // back, while high 0 and low -10 mean 4294967286 forward. Without it the low word alone is
    // signed.
    int64_t distance = lpDistanceToMoveHigh
                           ? static_cast<int64_t>((static_cast<uint64_t>(*lpDistanceToMoveHigh) << 32) |
                                                  static_cast<DWORD>(lDistanceToMove))
                           : lDistanceToMove;
    if (!lpDistanceToMoveHigh) {
        // Without the high word the result must fit in 32 bits: check before moving.
        off_t current = lseek(file->fd(), 0, SEEK_CUR);
        int64_t target = dwMoveMethod == FILE_BEGIN     ? distance
                         : dwMoveMethod == FILE_CURRENT ? current + distance
                                                        : lseek(file->fd(), 0, SEEK_END) + distance;
        // Finding the end moves the position, so it is put back before the real move, which may
        // start from the current position.
        lseek(file->fd(), current, SEEK_SET);
        // The limit is one below 0xFFFFFFFF, because that value is INVALID_SET_FILE_POINTER. A
        // negative target passes here and is reported by Seek.
        if (target > 0xFFFFFFFELL) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
    }
    int64_t position = Seek(*file, distance, dwMoveMethod);
    if (position < 0)
        return INVALID_SET_FILE_POINTER;
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
    // A valid position can have a low word equal to the failure value, for example 0x1FFFFFFFF.
    // Clearing the last error lets the caller tell the two apart.
    if (static_cast<DWORD>(position) == INVALID_SET_FILE_POINTER)
        SetLastError(NO_ERROR);
    return static_cast<DWORD>(position);
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod) {
    std::shared_ptr<SharedFile> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    int64_t position = Seek(*file, liDistanceToMove.QuadPart, dwMoveMethod);
    if (position < 0)
        return FALSE;
    if (lpNewFilePointer)
        lpNewFilePointer->QuadPart = position;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hFile, &size))
        return INVALID_FILE_SIZE;
    if (lpFileSizeHigh)
        *lpFileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
    // As in SetFilePointer, a size whose low word looks like the failure value is marked as valid
    // by clearing the last error.
    if (static_cast<DWORD>(size.QuadPart) == INVALID_FILE_SIZE)
        SetLastError(NO_ERROR);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    std::shared_ptr<SharedFile> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    struct stat st;
    if (fstat(file->fd(), &st) != 0)
        return FailWithErrno(errno);
    if (lpFileSize)
        lpFileSize->QuadPart = st.st_size;
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
    std::shared_ptr<SharedFile> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The current position becomes the size. The file may shrink or grow; grown space reads as
    // zeros, and the position stays where it is.
    off_t position = lseek(file->fd(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd(), position) != 0)
        return FailWithErrno(errno);
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
    std::shared_ptr<SharedFile> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    // fsync gives EINVAL for things that cannot be synchronised, such as a pipe; there is nothing
    // to flush, so that counts as success.
    if (fsync(file->fd()) != 0 && errno != EINVAL)
        return FailWithErrno(errno);
    return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime) {
    std::shared_ptr<SharedFile> file = LookupFile(hFile);
    if (!file)
        return FALSE;
    struct stat st;
    if (fstat(file->fd(), &st) != 0)
        return FailWithErrno(errno);
    // struct stat holds no creation time, so the time of the last write is given in its place. The
    // attribute and search calls do the same.
    if (lpCreationTime)
        *lpCreationTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (lpLastAccessTime)
        *lpLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lpLastWriteTime)
        *lpLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
    if (!CheckPath(lpFileName))
        return FALSE;
    const std::string path = SystemPath(lpFileName);
    std::lock_guard<std::mutex> guard(RegistryLock());
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return FailPath(errno, path);
    // unlink needs permission on the folder only, so a read-only file has to be refused here to
    // behave as on Windows. A symbolic link is removed itself, and its own mode is not looked at.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && !WritableByUs(st))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!DeleteAllowed(path)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0)
        return FailPath(errno, path);
    return TRUE;
}

namespace {

// Copies an open source to an open target in chunks, reporting progress. The caller deletes the
// target on failure when it should go.
BOOL CopyContents(HANDLE source, HANDLE target, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                  bool& keep_target) {
    // Both handles must be open files, the source readable and the target writable; CopyFileExW
    // sees to that before the call.
    std::shared_ptr<SharedFile> in = FileFromHandle(source), out = FileFromHandle(target);
    struct stat st;
    if (fstat(in->fd(), &st) != 0)
        return FailWithErrno(errno);
    LARGE_INTEGER total, copied;
    total.QuadPart = st.st_size;
    copied.QuadPart = 0;
    // Returns FALSE when the copy has to end. The cancel flag is looked at even without a callback
    // and goes on being looked at after PROGRESS_QUIET, which only drops the callback.
    auto report = [&](DWORD reason) -> BOOL {
        if (cancel && *cancel) {
            SetLastError(ERROR_REQUEST_ABORTED);
            return FALSE;
        }
        if (!progress)
            return TRUE;
        switch (progress(total, copied, total, copied, 1, reason, source, target, data)) {
            case PROGRESS_CONTINUE:
                return TRUE;
            case PROGRESS_QUIET:
                progress = nullptr;
                return TRUE;
            case PROGRESS_STOP:
                // Stopping leaves the part copied so far in place; cancelling falls under default
                // and lets the caller delete it. Both fail with the same last error.
                keep_target = true;
                [[fallthrough]];
            default:
                SetLastError(ERROR_REQUEST_ABORTED);
                return FALSE;
        }
    };
    if (!report(CALLBACK_STREAM_SWITCH))
        return FALSE;
    std::vector<BYTE> buffer(256 * 1024);
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return FALSE;
        // ReadFile fills the buffer unless the file ends, so 0 means the end. A file of 600 KiB
        // goes in pieces of 256, 256 and 88 KiB, with a report after each besides the first one
        // before the loop.
        if (got == 0)
            break;
        if (!WriteFile(target, buffer.data(), got, &put, nullptr))
            return FALSE;
        copied.QuadPart += got;
        if (!report(CALLBACK_CHUNK_FINISHED))
            return FALSE;
    }
    // Mode and times come after the data, since writing would change the modification time again.
    // Their results are not looked at, so a file system that cannot keep them does not fail the
    // copy.
    fchmod(out->fd(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out->fd(), times);
    return TRUE;
}

}  // namespace

BOOL WINAPI CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                        LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData, LPBOOL pbCancel,
                        DWORD dwCopyFlags) {
    if (!CheckPath(lpExistingFileName) || !CheckPath(lpNewFileName))
        return FALSE;
    HANDLE source =
        CreateFileW(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return FALSE;
    // A share of 0 keeps other opens made here away from the half-written target. It also refuses
    // a copy of a file onto itself with a sharing violation before the contents are emptied, since
    // the source is already open for reading.
    HANDLE target =
        CreateFileW(lpNewFileName, GENERIC_WRITE, 0, nullptr,
                    (dwCopyFlags & COPY_FILE_FAIL_IF_EXISTS) ? CREATE_NEW : CREATE_ALWAYS, 0, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        CloseHandle(source);
        SetLastError(error);
        return FALSE;
    }
    bool keep_target = false;
    BOOL ok = CopyContents(source, target, lpProgressRoutine, lpData, pbCancel, keep_target);
    // Saved because closing the handles and deleting the target may set the last error again.
    DWORD error = GetLastError();
    CloseHandle(source);
    CloseHandle(target);
    if (!ok) {
        // Works only after the target handle is closed: an open with a share of 0 would refuse the
        // deletion.
        if (!keep_target)
            DeleteFileW(lpNewFileName);
        SetLastError(error);
    }
    return ok;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    return CopyFileExW(lpExistingFileName, lpNewFileName, nullptr, nullptr, nullptr,
                       bFailIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (!CheckPath(lpExistingFileName) || !CheckPath(lpNewFileName))
        return FALSE;
    const std::string from = SystemPath(lpExistingFileName), to = SystemPath(lpNewFileName);
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        struct stat source, target;
        if (lstat(from.c_str(), &source) != 0)
            return FailPath(errno, from);
        const bool target_exists = lstat(to.c_str(), &target) == 0;
        // Two paths that lead to the same file are no conflict, so moving a file to its own name
        // succeeds without MOVEFILE_REPLACE_EXISTING.
        if (target_exists && !(source.st_dev == target.st_dev && source.st_ino == target.st_ino)) {
            if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
                SetLastError(ERROR_ALREADY_EXISTS);
                return FALSE;
            }
            if (S_ISDIR(target.st_mode)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
        }
        // The file at the target name disappears through the move, so its opens have to share
        // deletion as well.
        if (!DeleteAllowed(from) || (target_exists && !DeleteAllowed(to))) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        if (rename(from.c_str(), to.c_str()) == 0)
            return TRUE;
        // The source was found under the lock, so ENOENT points to the target's folder and is
        // reported for that path. Folders are not copied across file systems; they fail with
        // ERROR_NOT_SAME_DEVICE.
        if (errno != EXDEV || !(dwFlags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(source.st_mode))
            return FailPath(errno, errno == ENOENT ? to : from);
    }
    // Across file systems: copy, then remove the original.
    if (!CopyFileExW(lpExistingFileName, lpNewFileName, nullptr, nullptr, nullptr, 0))
        return FALSE;
    if (!DeleteFileW(lpExistingFileName)) {
        DWORD error = GetLastError();
        // The original could not be removed, so the copy goes and the call fails without leaving
        // the file in two places.
        DeleteFileW(lpNewFileName);
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    // Without the replace flag, an existing target makes the move fail.
    return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    if (!CheckPath(lpPathName))
        return FALSE;
    const std::string path = SystemPath(lpPathName);
    // mkdir reports ENOENT when a folder on the way is missing, so it is passed on as a missing
    // path without another look.
    if (mkdir(path.c_str(), 0777) != 0)
        return FailWithErrno(errno, errno == ENOENT);
    return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
    if (!CheckPath(lpPathName))
        return FALSE;
    const std::string path = SystemPath(lpPathName);
    std::lock_guard<std::mutex> guard(RegistryLock());
    // Folders opened with FILE_FLAG_BACKUP_SEMANTICS are in the registry too, and such an open
    // must share deletion.
    if (!DeleteAllowed(path)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (rmdir(path.c_str()) != 0) {
        if (errno == ENOTDIR) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        // POSIX lets rmdir report a folder with contents as EEXIST or as ENOTEMPTY; both are to
        // end as ERROR_DIR_NOT_EMPTY.
        return FailPath(errno == EEXIST ? ENOTEMPTY : errno, path);
    }
    return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(lpFileName, GetFileExInfoStandard, &data))
        return INVALID_FILE_ATTRIBUTES;
    return data.dwFileAttributes;
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                 LPVOID lpFileInformation) {
    if (!CheckPath(lpFileName))
        return FALSE;
    if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = SystemPath(lpFileName);
    struct stat st;
    // Follows symbolic links, so a link whose target is gone is reported as not found.
    if (stat(path.c_str(), &st) != 0)
        return FailPath(errno, path);
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
    data->dwFileAttributes = AttributesOf(st);
    data->ftCreationTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    data->ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    SplitSize(S_ISDIR(st.st_mode) ? 0 : st.st_size, data->nFileSizeHigh, data->nFileSizeLow);
    return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    if (!CheckPath(lpFileName))
        return FALSE;
    const std::string path = SystemPath(lpFileName);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return FailPath(errno, path);
    if (S_ISDIR(st.st_mode))
        return TRUE;  // as on Windows, read-only means nothing for a folder
    mode_t mode = st.st_mode & 07777;
    // Setting read-only takes the write bit from all three classes, clearing it gives it back to
    // the owner alone: 0664 becomes 0444 and then 0644. Other attributes are accepted without
    // effect.
    mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? mode & ~0222 : mode | S_IWUSR;
    if (chmod(path.c_str(), mode) != 0)
        return FailPath(errno, path);
    return TRUE;
}

// Does not set the last error. Any failure of stat, a missing permission on the way included,
// counts as "does not exist".
BOOL WINAPI PathFileExistsW(LPCWSTR pszPath) {
    if (!pszPath || !*pszPath)
        return FALSE;
    struct stat st;
    return stat(SystemPath(pszPath).c_str(), &st) == 0;
}

namespace {

// Simple folding for ASCII, Latin-1 and basic Cyrillic letters; other characters must match
// exactly. 0xD7 is left out because it is the multiplication sign, which sits among the Latin-1
// capitals.
char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

// Windows wildcard match: '*' any run, '?' one character; "*.*" is read as "*" (any name).
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
    if (pattern == u"*.*")
        pattern = u"*";
    // star is the place of the last '*' and resume the point in the name up to which it has
    // swallowed. On a mismatch the star takes one character more and matching restarts behind it:
    // "a*b" against "acbb" retries at 2, then at 3, and succeeds. Going back to the last star
    // alone is enough.
    size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern can match nothing, so "ab*" accepts "ab".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// The state of one search. The entries are filled once by FindFirstFileW; next is the index of the
// one that FindNextFileW delivers next.
class FindObject : public Object {
public:
    FindObject() : Object(ObjectType::Find) {}
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

bool MakeEntry(const std::string& folder, const std::string& name, WIN32_FIND_DATAW& entry) {
    std::u16string wide = PathFromBytes(name);
    if (wide.size() >= MAX_PATH)
        return false;  // cannot be reported in cFileName
    std::string full = folder + (folder.ends_with('/') ? "" : "/") + name;
    struct stat st;
    // A link whose target is gone fails in stat and is then described as the link itself, so it
    // still shows up in listings.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0)
        return false;
    // The zeros also end cFileName, as the copy below writes no terminator; the length check above
    // leaves room for at least one.
    memset(&entry, 0, sizeof(entry));
    entry.dwFileAttributes = AttributesOf(st);
    entry.ftCreationTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    entry.ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    entry.ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    SplitSize(S_ISDIR(st.st_mode) ? 0 : st.st_size, entry.nFileSizeHigh, entry.nFileSizeLow);
    std::copy(wide.begin(), wide.end(), entry.cFileName);
    return true;
}

}  // namespace

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    if (!CheckPath(lpFileName))
        return INVALID_HANDLE_VALUE;
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string spec(lpFileName);
    std::replace(spec.begin(), spec.end(), u'\\', u'/');
    size_t slash = spec.find_last_of(u'/');
    std::u16string folder = slash == std::u16string::npos ? u"." : slash == 0 ? u"/" : spec.substr(0, slash);
    std::u16string pattern = slash == std::u16string::npos ? spec : spec.substr(slash + 1);
    const std::string system_folder = SystemPath(folder);

    auto find = std::make_shared<FindObject>();
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Without a wildcard the name is looked up directly, so it must match in case; the folding in
    // WildcardMatch applies to wildcard searches only.
    if (pattern.find_first_of(u"*?") == std::u16string::npos) {
        WIN32_FIND_DATAW entry;
        if (!MakeEntry(system_folder, PathToBytes(pattern), entry)) {
            struct stat st;
            SetLastError(stat(system_folder.c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        find->entries.push_back(entry);
    } else {
        DIR* dir = opendir(system_folder.c_str());
        if (!dir) {
            FailWithErrno(errno, true);
            return INVALID_HANDLE_VALUE;
        }
        std::vector<std::string> names;
        while (dirent* d = readdir(dir)) {
            std::string name = d->d_name;
            if ((name == "." || name == "..") && system_folder == "/")
                continue;
            if (WildcardMatch(pattern, PathFromBytes(name)))
                names.push_back(std::move(name));
        }
        closedir(dir);
        // readdir promises no order, so the names are sorted by their bytes to give the same
        // listing each time.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            WIN32_FIND_DATAW entry;
            // An entry may vanish between reading the folder and looking at it, or be too long to
            // report; it is left out and the search goes on.
            if (MakeEntry(system_folder, name, entry))
                find->entries.push_back(entry);
        }
        if (find->entries.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    *lpFindFileData = find->entries[0];
    // Entry 0 has just been delivered. Both branches guarantee that it exists, as an empty result
    // has returned above.
    find->next = 1;
    return InsertHandle(std::move(find));
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto find = LookupAs<FindObject>(hFindFile, ObjectType::Find);
    if (!find) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *lpFindFileData = find->entries[find->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    // The type is checked before removal, so a file handle passed by mistake is refused and stays
    // open.
    if (!LookupAs<FindObject>(hFindFile, ObjectType::Find) || !RemoveHandle(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace {

// Copies `text` into a caller's buffer as the Get*PathW calls do: the length on success, the size
// needed (terminator included) when it does not fit.
DWORD CopyOut(const std::u16string& text, DWORD size, LPWSTR buffer) {
    // The text "/tmp/" needs a size of 6: with 5 the result is 6 and nothing is written, with 6 it
    // is 5. A result below the given size therefore means success.
    if (!buffer || size < text.size() + 1)
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    const char* tmp = getenv("TMPDIR");
    // TMPDIR counts only when it is set and not empty. The result ends in a slash, so callers can
    // append a name directly.
    std::u16string path = PathFromBytes(tmp && *tmp ? tmp : "/tmp");
    if (!path.ends_with(u'/'))
        path += u'/';
    return CopyOut(path, nBufferLength, lpBuffer);
}

UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                             LPWSTR lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base(lpPathName);
    if (!base.ends_with(u'/') && !base.ends_with(u'\\'))
        base += u'/';
    if (lpPrefixString)
        base += std::u16string(lpPrefixString).substr(0, 3);
    auto name_for = [&](UINT unique) {
        // Masking to 16 bits leaves at most four digits, which fit with the terminator. Folder
        // "/tmp", prefix "abcd" and number 0x1A give "/tmp/abc1A.tmp".
        char hex[8];
        snprintf(hex, sizeof(hex), "%X", unique & 0xFFFF);
        return base + Utf8ToUtf16(hex) + u".tmp";
    };
    auto deliver = [&](const std::u16string& name, UINT unique) -> UINT {
        // The caller's buffer has no size parameter: it must hold MAX_PATH characters, and a name
        // that would not fit with its terminator is refused.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::copy(name.begin(), name.end(), lpTempFileName);
        lpTempFileName[name.size()] = 0;
        return unique;
    };
    // With a number from the caller the name is only composed; no file is created and none is
    // looked for.
    if (uUnique != 0)
        return deliver(name_for(uUnique), uUnique);
    // Starts at the process id, so that programs running side by side tend to begin with different
    // names. The counter is atomic, as threads share it.
    static std::atomic<UINT> counter{static_cast<UINT>(getpid())};
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        UINT unique = (counter.fetch_add(1) & 0xFFFF);
        // 0 is the failure value of this function, so it cannot be handed out as a number.
        if (unique == 0)
            continue;
        std::u16string name = name_for(unique);
        if (name.size() >= MAX_PATH)
            return deliver(name, unique);
        // CREATE_NEW makes claiming the name a single step, even against other processes. The
        // empty file stays behind and keeps the name reserved for the caller.
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return deliver(name, unique);
        }
        // Only a taken name is worth another try. Any other error, such as a missing folder, would
        // come back each time and is left as the last error.
        if (GetLastError() != ERROR_FILE_EXISTS)
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::u16string input(lpFileName);
    std::replace(input.begin(), input.end(), u'\\', u'/');
    if (input[0] != u'/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd))) {
            FailWithErrno(errno);
            return 0;
        }
        input = PathFromBytes(cwd) + u"/" + input;
    }
    std::vector<std::u16string> parts;
    size_t start = 0;
    // Works on the text alone: in "/srv" the input "a/../b/" becomes "/srv/b/", whether or not "a"
    // exists or is a link. Running up to and including the size is harmless, as the last turn sets
    // start beyond it.
    while (start <= input.size()) {
        size_t end = input.find(u'/', start);
        if (end == std::u16string::npos)
            end = input.size();
        std::u16string part = input.substr(start, end - start);
        if (part == u"..") {
            // At the root there is nothing to go up from, so a further ".." is dropped.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::u16string full;
    for (const std::u16string& part : parts)
        full += u"/" + part;
    const bool folder_form = input.ends_with(u'/') && !parts.empty();
    if (full.empty() || folder_form)
        full += u'/';
    DWORD result = CopyOut(full, nBufferLength, lpBuffer);
    // The length itself comes back only when the text was copied; otherwise the result is one more
    // and there is no place in the buffer to point to. A path that ends in a slash has no file
    // part and gives null.
    if (lpFilePart && result == full.size()) {
        size_t last = full.find_last_of(u'/');
        *lpFilePart = last + 1 < full.size() ? lpBuffer + last + 1 : nullptr;
    }
    return result;
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes,
                                PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
    // A null or empty name asks about the file system of the current folder.
    std::string path = lpDirectoryName && *lpDirectoryName ? SystemPath(lpDirectoryName) : std::string(".");
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0)
        return FailPath(errno, path);
    // Block counts are in units of f_frsize; f_bsize stands in if that is 0. With a unit of 4096,
    // 1000 blocks are 4096000 bytes.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // f_bavail leaves out the blocks reserved for privileged users, while f_bfree counts them, so
    // the caller's share can be smaller than the total free space.
    if (lpFreeBytesAvailableToCaller)
        lpFreeBytesAvailableToCaller->QuadPart = vfs.f_bavail * unit;
    if (lpTotalNumberOfBytes)
        lpTotalNumberOfBytes->QuadPart = vfs.f_blocks * unit;
    if (lpTotalNumberOfFreeBytes)
        lpTotalNumberOfFreeBytes->QuadPart = vfs.f_bfree * unit;
    return TRUE;
}
