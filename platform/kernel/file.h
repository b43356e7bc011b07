// Files and folders: CreateFileW and friends, attributes, searches, temporary names and disk space.
//
// Differs from Windows:
// - Paths are UTF-16 here and UTF-8 at the system call. '/' is the separator; '\' is accepted and
//   read as '/' too, so a Linux file name containing '\' cannot be reached through this layer.
//   There are no drive letters; a full path starts with '/'.
// - Share modes are enforced among the opens made through this layer in this process (other
//   processes are not seen): an open that conflicts with the access or share mode of an open handle
//   to the same file (same device and inode) fails with ERROR_SHARING_VIOLATION, and so do
//   DeleteFileW, RemoveDirectoryW and MoveFileExW of a file held open without FILE_SHARE_DELETE.
//   A file deleted while open with FILE_SHARE_DELETE loses its name at once (Windows keeps it until
//   the last handle closes).
// - FILE_ATTRIBUTE_READONLY means "the permission bits give us no write access" (owner, group or
//   other bits, whichever apply to us; decided on the bits, so it holds for root as well). Setting
//   it removes every write bit; clearing it gives the owner write access. Folders are never
//   read-only (Windows does not honour the attribute on them). Other attributes are
//   reported as DIRECTORY or NORMAL only and are ignored when set.
// - FILE_FLAG_DELETE_ON_CLOSE removes the file when that handle closes (not the last one), and only
//   while its name still leads to the same file.
// - File times: Linux keeps no creation time; the last write time stands in for it.
// - Overlapped I/O is not supported (lpOverlapped must be null).
// - Searches read the whole folder at FindFirstFileW; '*' and '?' match as in Windows (a pattern
//   "*.*" matches every name), case-insensitively for ASCII, Latin-1 and Cyrillic letters. "." and
//   ".." are reported as on Windows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/kernel/handle.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define DELETE 0x00010000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_EXECUTE 0x0020u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

#define COPY_FILE_FAIL_IF_EXISTS 0x00000001
#define PROGRESS_CONTINUE 0
#define PROGRESS_CANCEL 1
#define PROGRESS_STOP 2
#define PROGRESS_QUIET 3
#define CALLBACK_CHUNK_FINISHED 0x00000000
#define CALLBACK_STREAM_SWITCH 0x00000001

#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

typedef DWORD(CALLBACK* LPPROGRESS_ROUTINE)(LARGE_INTEGER TotalFileSize, LARGE_INTEGER TotalBytesTransferred,
                                            LARGE_INTEGER StreamSize, LARGE_INTEGER StreamBytesTransferred,
                                            DWORD dwStreamNumber, DWORD dwCallbackReason, HANDLE hSourceFile,
                                            HANDLE hDestinationFile, LPVOID lpData);

// INVALID_HANDLE_VALUE on failure. On success GetLastError() is ERROR_ALREADY_EXISTS when
// CREATE_ALWAYS or OPEN_ALWAYS found the file, 0 otherwise. CREATE_NEW on an existing file fails
// with ERROR_FILE_EXISTS. A folder opens only with FILE_FLAG_BACKUP_SEMANTICS (ERROR_ACCESS_DENIED
// otherwise).
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Reads until nNumberOfBytesToRead or the end of the file; TRUE with 0 bytes at the end.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// Without lpDistanceToMoveHigh the distance is a signed 32-bit value and a position beyond 4 GiB
// fails. Returns the low word of the new position; INVALID_SET_FILE_POINTER with a last error on
// failure (ERROR_NEGATIVE_SEEK before the start), with the last error 0 when that is the real low word.
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod);
BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod);
// INVALID_FILE_SIZE with a last error on failure (0 when that is the real low word).
DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
// Cuts or extends the file at the current position.
BOOL WINAPI SetEndOfFile(HANDLE hFile);
BOOL WINAPI FlushFileBuffers(HANDLE hFile);
BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime);

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
// MoveFileW moves across file systems by copying, as Windows does for files.
BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
// An existing target fails with ERROR_ALREADY_EXISTS unless MOVEFILE_REPLACE_EXISTING.
BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
// bFailIfExists: an existing target fails with ERROR_FILE_EXISTS. Keeps the permission bits and
// the last write time.
BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
// Calls lpProgressRoutine with CALLBACK_STREAM_SWITCH before the first chunk and
// CALLBACK_CHUNK_FINISHED after each. PROGRESS_CANCEL or *pbCancel deletes the target and fails
// with ERROR_REQUEST_ABORTED; PROGRESS_STOP fails the same way but keeps what was copied;
// PROGRESS_QUIET stops the calls.
BOOL WINAPI CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                        LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData, LPBOOL pbCancel,
                        DWORD dwCopyFlags);
BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName);

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when a folder on the
// way is missing.
DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                 LPVOID lpFileInformation);
BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
BOOL WINAPI PathFileExistsW(LPCWSTR pszPath);

// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches (ERROR_PATH_NOT_FOUND when
// the folder is missing).
HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);

// $TMPDIR or "/tmp", ending in '/'. Returns the length, or the size needed (terminator included)
// when nBufferLength is too small.
DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
// lpTempFileName must hold MAX_PATH characters. uUnique 0 makes a new empty file with a unique
// name; otherwise only the name is formed. Returns the number used, 0 on failure.
UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);
// Resolves "." and ".." and joins a relative name to the current folder. Returns the length, or the
// size needed (terminator included) when nBufferLength is too small.
DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes,
                                PULARGE_INTEGER lpTotalNumberOfFreeBytes);

namespace vireola::kernel {

// A file opened through the share-mode registry; closing the last reference unregisters it.
class SharedFile {
public:
    SharedFile(int fd, DWORD access, DWORD share, std::string path, bool delete_on_close, uint64_t device,
               uint64_t inode);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    int fd() const { return fd_; }
    DWORD access() const { return access_; }
    DWORD share() const { return share_; }
    const std::string& path() const { return path_; }  // as opened, UTF-8
    bool CanRead() const;
    bool CanWrite() const;

private:
    int fd_;
    DWORD access_;
    DWORD share_;
    std::string path_;
    bool delete_on_close_;
    uint64_t device_;
    uint64_t inode_;
};

// Opens `path` as CreateFileW does (same access, share, disposition and flag values), for code
// that wants the descriptor itself (IStream on files). Null on failure with the last error set;
// on success the last error is as CreateFileW leaves it.
std::shared_ptr<SharedFile> OpenShared(std::u16string_view path, DWORD access, DWORD share, DWORD disposition,
                                       DWORD flags_and_attributes = FILE_ATTRIBUTE_NORMAL);

// The file behind a handle from CreateFileW; null for any other handle.
std::shared_ptr<SharedFile> FileFromHandle(HANDLE file);

// A UTF-16 path in the system's form: UTF-8 with '\' read as '/'.
std::string SystemPath(std::u16string_view path);

// Seconds and nanoseconds since 1970 as a FILETIME (100 ns units since 1601).
FILETIME FileTimeFromUnix(int64_t seconds, long nanoseconds);

}  // namespace vireola::kernel
