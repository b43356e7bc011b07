/*
 * Turns error codes into text and errno values into Win32 codes, and supplies the malloc-backed
 * local memory in which a text can be handed out. FormatMessageW looks the code up in two tables,
 * widens the text, adds a line end and either copies it to the caller or allocates a block that
 * the caller gives back through LocalFree. After a failed system call, FailWithErrno maps the
 * errno value and stores the result as the last error. The tables are constant, so lookups need no
 * lock.
 */
#include "platform/kernel/error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/utf.h"

namespace {

// One row of a message table. The text is kept without its line end, which FormatMessageW adds.
struct MessageEntry {
    DWORD code;
    const char* text;
};

// Win32 codes, looked up also for HRESULTs of the Win32 facility.
constexpr MessageEntry kWin32Messages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_CURRENT_DIRECTORY, "The directory cannot be removed."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_BAD_LENGTH, "The program issued a command but the command length is incorrect."},
    {ERROR_SEEK, "The drive cannot locate a specific area or track on the disk."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_DEV_NOT_EXIST, "The specified network resource or device is no longer available."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, "The file is not a valid application."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
    {ERROR_OPERATION_ABORTED,
     "The I/O operation has been aborted because of either a thread exit or an "
     "application request."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_FILE_INVALID,
     "The volume for a file has been externally altered so that the opened file is "
     "no longer valid."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_DLL_INIT_FAILED, "A dynamic link library (DLL) initialization routine failed."},
    {ERROR_TOO_MANY_LINKS,
     "An attempt was made to create more links on a file than the file system "
     "supports."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_REQUEST_ABORTED, "The request was aborted."},
    {ERROR_INTERNAL_ERROR, "An internal error occurred."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_UNSUPPORTED_TYPE, "Data of this type is not supported."},
    {ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

// HRESULTs outside the Win32 facility.
constexpr MessageEntry kHresultMessages[] = {
    {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure"},
    {static_cast<DWORD>(E_NOTIMPL), "Not implemented"},
    {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported"},
    {static_cast<DWORD>(E_POINTER), "Invalid pointer"},
    {static_cast<DWORD>(E_ABORT), "Operation aborted"},
    {static_cast<DWORD>(E_FAIL), "Unspecified error"},
    {static_cast<DWORD>(E_PENDING), "The data necessary to complete this operation is not yet available."},
    {static_cast<DWORD>(E_BOUNDS), "The operation attempted to access data outside the valid range"},
    {static_cast<DWORD>(CLASS_E_NOAGGREGATION),
     "Class does not support aggregation (or class object is "
     "remote)"},
    {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
    {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered"},
    {static_cast<DWORD>(REGDB_E_READREGDB), "Could not read key from registry"},
    {static_cast<DWORD>(CO_E_NOTINITIALIZED), "CoInitialize has not been called."},
    {static_cast<DWORD>(CO_E_CLASSSTRING), "Invalid class string"},
    {static_cast<DWORD>(CO_E_DLLNOTFOUND), "DLL for class not found"},
    {static_cast<DWORD>(CO_E_ERRORINDLL), "Error in the DLL"},
    {static_cast<DWORD>(CO_E_OBJNOTREG), "Object is not registered"},
    {static_cast<DWORD>(CO_E_SERVER_EXEC_FAILURE), "Server execution failed"},
    {static_cast<DWORD>(MK_E_UNAVAILABLE), "Operation unavailable"},
    {static_cast<DWORD>(RPC_E_CHANGED_MODE), "Cannot change thread mode after it is set."},
    {static_cast<DWORD>(RPC_E_WRONG_THREAD),
     "The application called an interface that was marshalled for a "
     "different thread."},
    {static_cast<DWORD>(CONNECT_E_NOCONNECTION), "There is no connection for this connection ID"},
    {static_cast<DWORD>(CONNECT_E_ADVISELIMIT),
     "This implementation's limit for advisory connections has "
     "been reached"},
    {static_cast<DWORD>(CONNECT_E_CANNOTCONNECT), "Connection attempt failed"},
    {static_cast<DWORD>(DISP_E_MEMBERNOTFOUND), "Member not found."},
    {static_cast<DWORD>(DISP_E_PARAMNOTFOUND), "Parameter not found."},
    {static_cast<DWORD>(DISP_E_TYPEMISMATCH), "Type mismatch."},
    {static_cast<DWORD>(DISP_E_UNKNOWNNAME), "Unknown name."},
    {static_cast<DWORD>(DISP_E_BADVARTYPE), "Bad variable type."},
    {static_cast<DWORD>(DISP_E_EXCEPTION), "Exception occurred."},
    {static_cast<DWORD>(DISP_E_OVERFLOW), "Out of present range."},
    {static_cast<DWORD>(DISP_E_BADINDEX), "Invalid index."},
    {static_cast<DWORD>(DISP_E_BADPARAMCOUNT), "Invalid number of parameters."},
    {static_cast<DWORD>(STG_E_INVALIDFUNCTION), "Unable to perform requested operation."},
    {static_cast<DWORD>(STG_E_ACCESSDENIED), "Access Denied."},
    {static_cast<DWORD>(STG_E_INVALIDHANDLE), "Attempted an operation on an invalid object."},
    {static_cast<DWORD>(STG_E_INSUFFICIENTMEMORY),
     "There is insufficient memory available to complete "
     "operation."},
    {static_cast<DWORD>(STG_E_INVALIDPOINTER), "Invalid pointer error."},
    {static_cast<DWORD>(STG_E_WRITEFAULT), "A disk error occurred during a write operation."},
    {static_cast<DWORD>(STG_E_READFAULT), "A disk error occurred during a read operation."},
    {static_cast<DWORD>(STG_E_SHAREVIOLATION), "A share violation has occurred."},
    {static_cast<DWORD>(STG_E_LOCKVIOLATION), "A lock violation has occurred."},
    {static_cast<DWORD>(STG_E_INVALIDPARAMETER), "Invalid parameter error."},
    {static_cast<DWORD>(STG_E_MEDIUMFULL), "There is insufficient disk space to complete operation."},
    {static_cast<DWORD>(STG_E_INVALIDFLAG), "Invalid flag error."},
};

// Searches the HRESULT table with the whole code, then the Win32 table, with a wrapped code cut
// down in between: 0x80070005 has the Win32 facility and the failure bit, so it becomes 5 and
// finds "Access is denied." Null means that neither table knows the code. Both searches are linear
// and the first row with the code wins.
const char* FindMessage(DWORD code) {
    for (const MessageEntry& e : kHresultMessages)
        if (e.code == code)
            return e.text;
    // The failure bit is tested too, so a number such as 0x00070005, which has the same facility
    // bits without it, is looked up whole and not taken for 5.
    if (HRESULT_FACILITY(code) == FACILITY_WIN32 && (code & 0x80000000u))
        code = HRESULT_CODE(code);
    for (const MessageEntry& e : kWin32Messages)
        if (e.code == code)
            return e.text;
    return nullptr;
}

}  // namespace

// Everything that can be refused without memory is checked first, then the text is built once and
// delivered in one of two ways. The unnamed parameters (source, language and arguments) are not
// read, so they may hold anything.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize,
                            va_list*) {
    // The system source must be asked for, and neither of the other two may be asked for beside
    // it. Flags that are not tested in this function, such as FORMAT_MESSAGE_IGNORE_INSERTS,
    // change nothing.
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Needed in both modes: it is either the buffer for the text or the address of the pointer to
    // fill.
    if (!lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = FindMessage(dwMessageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::u16string message = vireola::Utf8ToUtf16(text);
    message += u"\r\n";
    // Counts the CR LF but not the terminator: "Access is denied." has 17 characters, so the
    // length is 19 and a buffer needs 20.
    const DWORD length = static_cast<DWORD>(message.size());
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // Windows allocates at least nSize characters.
        SIZE_T chars = length + 1 > nSize ? length + 1 : nSize;
        // The size is counted in characters and turned into bytes here. LPTR zeroes the block, so
        // when nSize asks for more than the text needs, the rest reads as zeros.
        auto* out = static_cast<LPWSTR>(LocalAlloc(LPTR, chars * sizeof(WCHAR)));
        // The caller's pointer is written only after the allocation has succeeded, so on this path
        // it keeps its old value.
        if (!out) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        memcpy(out, message.c_str(), (length + 1) * sizeof(WCHAR));
        *reinterpret_cast<LPWSTR*>(lpBuffer) = out;
        return length;
    }
    // Nothing is copied in part: for a length of 19, an nSize of 19 fails and leaves the buffer as
    // it was. Unlike the environment calls, this one does not return the size needed.
    if (nSize < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(lpBuffer, message.c_str(), (length + 1) * sizeof(WCHAR));
    return length;
}

// A size of zero is raised to one byte, because malloc(0) may return null, which a caller would
// take for a failure. LMEM_ZEROINIT is the only flag looked at. The result is the address of the
// block itself, so it can be used as a pointer at once, as FormatMessageW does.
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    void* p = (uFlags & LMEM_ZEROINIT) ? calloc(1, uBytes ? uBytes : 1) : malloc(uBytes ? uBytes : 1);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

// Pairs with the malloc and calloc of LocalAlloc, so a block from operator new must not come here.
// There is no failing path: the result is always null.
HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    free(hMem);
    return nullptr;
}

namespace vireola::kernel {

// Several errno values share one Win32 code, so the mapping cannot be turned round. The caller has
// to find out by itself whether a folder is missing, since ENOENT alone does not tell; the flag
// matters for no other value.
DWORD Win32ErrorFromErrno(int error, bool missing_path) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return missing_path ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        // Something on the way is not a folder, so the path is at fault whatever missing_path
        // says.
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        // Opening a file does not rely on this case: OpenShared sets ERROR_FILE_EXISTS itself. An
        // EEXIST from mkdir does come through here.
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EDQUOT:
            return ERROR_NOT_ENOUGH_QUOTA;
        // The limit of the process and that of the whole system are reported alike.
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        // The system refuses to open a folder for writing with this value; it is reported like a
        // missing permission.
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EBUSY:
            return ERROR_BUSY;
        case ELOOP:
            return ERROR_CANT_RESOLVE_FILENAME;
        case EMLINK:
            return ERROR_TOO_MANY_LINKS;
        case EIO:
            return ERROR_GEN_FAILURE;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        // The file would pass a size limit. It shares the code of a full disk, so a caller cannot
        // tell the two apart by the last error.
        case EFBIG:
            return ERROR_DISK_FULL;
        case ENXIO:
        case ENODEV:
            return ERROR_DEV_NOT_EXIST;
        // On Linux EOPNOTSUPP has the same value, so this case takes both, and a second label for
        // it would not compile.
        case ENOTSUP:
            return ERROR_NOT_SUPPORTED;
        // This is what pthread_create and fork report when there are no resources for another
        // thread or process, hence a code about memory. A would-block result from a non-blocking
        // descriptor would get the same code.
        case EAGAIN:
            return ERROR_NOT_ENOUGH_MEMORY;
        // An errno value without a case of its own still gives a non-zero code, so a failure is
        // not stored as ERROR_SUCCESS.
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Takes the errno value as an argument, so it is fixed before anything in here can change errno.
// Call it only after a failure: an error of 0 would store ERROR_SUCCESS and still return FALSE.
BOOL FailWithErrno(int error, bool missing_path) {
    SetLastError(Win32ErrorFromErrno(error, missing_path));
    return FALSE;
}

}  // namespace vireola::kernel
