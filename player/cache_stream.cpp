/*
 * Lets a caller read a media file while a cache task is still downloading it. Open starts the task
 * and opens its cache file; Read and Seek then compare their range with the task's progress before
 * they touch the file. position_ follows the pointer of the file handle, so both have to move
 * together.
 */
#include "player/cache_stream.h"

#include <algorithm>

#include "platform/kernel/file.h"
#include "platform/kernel/handle.h"
#include "player/com_text.h"

namespace vireola::player {

CCacheStream::~CCacheStream() {
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
}

HRESULT CCacheStream::Open(ICacheTask* task) {
    if (!task || task_)
        return E_FAIL;
    task->StartTask();
    std::u16string name = TakeTaskText(task->GetCacheFileName());
    if (name.empty())
        return E_FAIL;
    // Sharing write access allows the file to be open for writing elsewhere while it is read here.
    file_ = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE)
        return E_FAIL;
    // Set only after the file is open, so a null task_ means "not open" to the other methods.
    task_ = task;
    position_ = 0;
    limit_ = task->GetTotalCacheFileSize();
    return S_OK;
}

HRESULT CCacheStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    ULONG ignored = 0;
    // A reference to the caller's count or a dummy, so the count is 0 on every early return.
    ULONG& done = pcbRead ? *pcbRead : ignored;
    done = 0;
    if (!pv)
        return E_INVALIDARG;
    if (cb == 0)
        return S_FALSE;
    if (!task_)
        return E_FAIL;
    limit_ = task_->GetTotalCacheFileSize();
    if (position_ >= limit_)
        return S_FALSE;
    ULONGLONG want = std::min<ULONGLONG>(cb, limit_ - position_);
    const ULONGLONG arrived = task_->GetProgress();
    // At position 1000 with 500 bytes wanted, progress of 1200 shortens the read to 200 and
    // progress of 1000 gives E_PENDING. A failed task gives E_FAIL even if part of the range has
    // arrived.
    if (arrived < position_ + want) {
        if (task_->GetState() == CACHE_TASK_ERROR)
            return E_FAIL;
        if (arrived <= position_)
            return E_PENDING;
        want = arrived - position_;
    }
    DWORD got = 0;
    if (!ReadFile(file_, pv, static_cast<DWORD>(want), &got, nullptr) || got == 0)
        return E_FAIL;
    position_ += got;
    done = got;
    return S_OK;
}

HRESULT CCacheStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
    // A pure position query is answered even before Open.
    if (dlibMove.QuadPart == 0 && dwOrigin == STREAM_SEEK_CUR) {
        if (plibNewPosition)
            plibNewPosition->QuadPart = position_;
        return S_OK;
    }
    if (!task_)
        return E_FAIL;
    const ULONGLONG total = task_->GetTotalCacheFileSize();
    LONGLONG base = 0;
    switch (dwOrigin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(position_);
            break;
        case STREAM_SEEK_END:
            base = static_cast<LONGLONG>(total);
            break;
        default:
            return E_INVALIDARG;
    }
    const LONGLONG target = base + dlibMove.QuadPart;
    if (target < 0 || static_cast<ULONGLONG>(target) > total)
        return E_INVALIDARG;
    // A target equal to the progress is allowed; unless that is the end of the file, the next Read
    // there can return E_PENDING.
    if (static_cast<ULONGLONG>(target) > task_->GetProgress())
        return E_OUTOFMEMORY;  // not downloaded yet
    LARGE_INTEGER move;
    move.QuadPart = target;
    if (!SetFilePointerEx(file_, move, nullptr, FILE_BEGIN))
        return E_FAIL;
    position_ = static_cast<ULONGLONG>(target);
    if (plibNewPosition)
        plibNewPosition->QuadPart = position_;
    return S_OK;
}

HRESULT CCacheStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
    if (!task_)
        return E_FAIL;
    if (!pstatstg)
        return E_POINTER;
    *pstatstg = STATSTG{};
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = task_->GetTotalCacheFileSize();
    if (grfStatFlag & STATFLAG_NONAME)
        return S_OK;
    pstatstg->pwcsName = task_->GetCacheFileUrl();
    // Without a URL the call fails, although type and size are already filled in.
    return pstatstg->pwcsName ? S_OK : E_FAIL;
}

}  // namespace vireola::player
