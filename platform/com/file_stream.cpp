// Streams on files, opened through the kernel layer so share modes hold against other opens.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/com/stream_base.h"
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"

namespace {
using vireola::kernel::SharedFile;

// Goes from errno to a Win32 code and then to an HRESULT, so failed system calls look like failed
// Win32 calls to COM callers.
HRESULT ErrnoResult(int error) {
    return HRESULT_FROM_WIN32(vireola::kernel::Win32ErrorFromErrno(error));
}

// Keeps its own position in pos_ and passes it to pread and pwrite, so the descriptor's offset is
// neither used nor moved. lock_ guards pos_, and a transfer holds it throughout so that concurrent
// calls can't interleave at the same position.
class FileStream final : public vireola::com::StreamBase {
public:
    FileStream(std::shared_ptr<SharedFile> file, std::u16string name, DWORD mode)
        : file_(std::move(file)), name_(std::move(name)), mode_(mode) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (HRESULT hr = StartTransfer(pv, pcbRead); FAILED(hr))
            return hr;
        if (!file_->CanRead())
            return STG_E_ACCESSDENIED;
        std::lock_guard guard(lock_);
        ULONG done = 0;
        // pread may return less than asked, so the loop runs until the request is filled or the
        // file ends. With 10 bytes in the file, position 4 and cb 16, the first pass gets 6 bytes,
        // the next gets 0, and the caller sees S_OK with a count of 6.
        while (done < cb) {
            ssize_t n = pread(file_->fd(), static_cast<BYTE*>(pv) + done, cb - done, off_t(pos_));
            // A signal interrupted the call before any data moved, so the same range is tried
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return ErrnoResult(errno);
            if (n == 0)
                break;
            done += ULONG(n);
            pos_ += uint64_t(n);
        }
        if (pcbRead)
            *pcbRead = done;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (HRESULT hr = StartTransfer(pv, pcbWritten); FAILED(hr))
            return hr;
        if (!file_->CanWrite())
            return STG_E_ACCESSDENIED;
        std::lock_guard guard(lock_);
        ULONG done = 0;
        while (done < cb) {
            ssize_t n = pwrite(file_->fd(), static_cast<const BYTE*>(pv) + done, cb - done, off_t(pos_));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // Earlier passes may have stored data and advanced pos_, so the caller is told how
                // much was written even though the call fails.
                if (pcbWritten)
                    *pcbWritten = done;
                return errno == ENOSPC ? STG_E_MEDIUMFULL : ErrnoResult(errno);
            }
            done += ULONG(n);
            pos_ += uint64_t(n);
        }
        if (pcbWritten)
            *pcbWritten = done;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        std::lock_guard guard(lock_);
        uint64_t size = 0;
        // The file's length matters just for seeks from the end, so other origins skip the fstat
        // and can't fail on it.
        if (dwOrigin == STREAM_SEEK_END) {
            HRESULT hr = Size(&size);
            if (FAILED(hr))
                return hr;
        }
        return MovePosition(dlibMove, dwOrigin, size, &pos_, plibNewPosition);
    }

    HRESULT SetSize(ULARGE_INTEGER libNewSize) override {
        if (!file_->CanWrite())
            return STG_E_ACCESSDENIED;
        // off_t is signed, so a larger value would turn negative in the cast below.
        if (libNewSize.QuadPart > uint64_t(INT64_MAX))
            return STG_E_INVALIDFUNCTION;
        // pos_ stays where it is, even when the file shrinks below it, which is why lock_ isn't
        // taken. A later Read there finds no data, and a later Write leaves a gap that reads as
        // zeros.
        while (ftruncate(file_->fd(), off_t(libNewSize.QuadPart)) != 0) {
            if (errno != EINTR)
                return errno == EFBIG || errno == ENOSPC ? STG_E_MEDIUMFULL : ErrnoResult(errno);
        }
        return S_OK;
    }

    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        if (HRESULT hr = CheckStat(pstatstg, grfStatFlag); FAILED(hr))
            return hr;
        struct stat st;
        if (fstat(file_->fd(), &st) != 0)
            return ErrnoResult(errno);
        FillStat(pstatstg, uint64_t(st.st_size), mode_);
        if (HRESULT hr = StatName(pstatstg, grfStatFlag, name_); FAILED(hr))
            return hr;
        pstatstg->mtime = vireola::kernel::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        pstatstg->ctime = pstatstg->mtime;  // no creation time on Linux
        pstatstg->atime = vireola::kernel::FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        return S_OK;
    }

private:
    // Asks the system each time instead of caching, since the file can also change through other
    // opens.
    HRESULT Size(uint64_t* size) {
        struct stat st;
        if (fstat(file_->fd(), &st) != 0)
            return ErrnoResult(errno);
        *size = uint64_t(st.st_size);
        return S_OK;
    }

    std::shared_ptr<SharedFile> file_;
    std::u16string name_;
    DWORD mode_;
    std::mutex lock_;
    uint64_t pos_ = 0;
};

// STGM names what others are denied, while the kernel layer wants what they are allowed, so the
// cases invert: denying write leaves FILE_SHARE_READ, and exclusive leaves nothing.
DWORD ShareFromMode(DWORD grfMode) {
    switch (grfMode & 0x70) {
        case STGM_SHARE_EXCLUSIVE:
            return 0;
        case STGM_SHARE_DENY_WRITE:
            return FILE_SHARE_READ;
        case STGM_SHARE_DENY_READ:
            return FILE_SHARE_WRITE;
        default:
            return FILE_SHARE_READ | FILE_SHARE_WRITE;  // deny none, or compatibility mode
    }
}
}  // namespace

HRESULT WINAPI SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                                      IStream* pstmTemplate, IStream** ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    if (!pszFile || pstmTemplate)
        return E_INVALIDARG;
    // These modes aren't implemented, so they are refused rather than silently ignored.
    if (grfMode & (STGM_TRANSACTED | STGM_CONVERT | STGM_SIMPLE))
        return E_INVALIDARG;
    DWORD access;
    // The low two bits hold the access mode as a number, not as flags: read is 0, so it can't be
    // tested with a mask. The unused value 3 is refused.
    switch (grfMode & 3) {
        case STGM_READ:
            access = GENERIC_READ;
            break;
        case STGM_WRITE:
            access = GENERIC_WRITE;
            break;
        case STGM_READWRITE:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            return E_INVALIDARG;
    }
    // STGM_CREATE takes precedence over fCreate and replaces an existing file. With fCreate alone
    // an existing file is an error, and with neither a missing one is.
    DWORD disposition = (grfMode & STGM_CREATE) ? CREATE_ALWAYS : fCreate ? CREATE_NEW : OPEN_EXISTING;
    DWORD flags = dwAttributes ? dwAttributes : FILE_ATTRIBUTE_NORMAL;
    if (grfMode & STGM_DELETEONRELEASE)
        flags |= FILE_FLAG_DELETE_ON_CLOSE;
    // One copy serves both the open and the stream, which keeps it for Stat. It is moved into the
    // stream after the open has used it.
    std::u16string name(pszFile);
    auto file = vireola::kernel::OpenShared(name, access, ShareFromMode(grfMode), disposition, flags);
    if (!file)
        return HRESULT_FROM_WIN32(GetLastError());
    auto* stream = new (std::nothrow) FileStream(std::move(file), std::move(name), grfMode);
    if (!stream)
        return E_OUTOFMEMORY;
    *ppstm = stream;
    return S_OK;
}

// Passes FALSE for fCreate, so without STGM_CREATE in the mode the file must already exist.
HRESULT WINAPI SHCreateStreamOnFileW(LPCWSTR pszFile, DWORD grfMode, IStream** ppstm) {
    return SHCreateStreamOnFileEx(pszFile, grfMode, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, ppstm);
}
