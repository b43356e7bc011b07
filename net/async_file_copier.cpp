#include "net/async_file_copier.h"

#include "common/file_names.h"
#include "net/net_text.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/com/objbase.h"
#include "platform/kernel/file.h"
#include "platform/kernel/synch.h"

namespace vireola::net {

namespace {

constexpr int kMaxNumber = 100;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Where "(N)" with one or two digits closes `text`; npos when it does not.
size_t ClosingNumber(const std::u16string& text) {
    const size_t n = text.size();
    if (n >= 3 && text[n - 1] == u')' && IsDigit(text[n - 2])) {
        if (text[n - 3] == u'(')
            return n - 3;
        if (n >= 4 && IsDigit(text[n - 3]) && text[n - 4] == u'(')
            return n - 4;
    }
    return std::u16string::npos;
}

bool Exists(const std::u16string& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

}  // namespace

std::u16string NumberedPath(const std::u16string& path, int i) {
    const size_t nameStart = path.rfind(u'/') + 1;  // 0 without a separator
    size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot < nameStart)
        dot = path.size();
    std::u16string rest = path.substr(0, dot);
    const std::u16string ext = path.substr(dot);
    if (size_t open = ClosingNumber(rest); open != std::u16string::npos && open >= nameStart)
        rest.erase(open);
    return rest + u"(" + FormatW(u"%d", i) + u")" + ext;
}

void CAsyncFileCopier::FinalRelease() {
    m_worker.Stop(INFINITE);
}

void CAsyncFileCopier::StartCopy(LPWSTR sourcePath, LPWSTR destPath) {
    ObjectLock lock(this);
    if (m_worker.IsRunning())
        Cancel();
    m_worker.Stop(INFINITE);  // also lets an ended thread's handle go, so Start makes a new one
    m_source = TextArg(sourcePath);
    {
        std::lock_guard result(m_resultLock);
        m_dest = TextArg(destPath);
        m_errorNumber = 0;
        m_errorText.clear();
    }
    m_state = ACOPY_STATE_COPING;
    if (!m_worker.Start()) {
        std::lock_guard result(m_resultLock);
        m_errorNumber = E_OUTOFMEMORY;
        m_errorText = u"can't start the copy thread";
        m_state = ACOPY_STATE_ERROR;
    }
}

void CAsyncFileCopier::Cancel() {
    ObjectLock lock(this);
    if (!m_worker.IsRunning())
        return;
    // Before the signal, so the thread's own ending comes after it.
    m_state = ACOPY_STATE_NOTSTART;
    m_worker.Stop(0);
}

HRESULT CAsyncFileCopier::GetFinalDestPath(LPWSTR* destPath) {
    if (!destPath)
        return E_POINTER;
    std::lock_guard result(m_resultLock);
    *destPath = TaskCopy(m_dest);
    return S_OK;
}

HRESULT CAsyncFileCopier::GetState(AsyncFileCopierState* state) {
    if (!state)
        return E_POINTER;
    *state = static_cast<AsyncFileCopierState>(m_state.load());
    return S_OK;
}

HRESULT CAsyncFileCopier::GetErrorInfo(LONG* errNum, LPWSTR* descrip) {
    std::lock_guard result(m_resultLock);
    if (errNum)
        *errNum = m_errorNumber;
    if (descrip)
        *descrip = TaskCopy(m_errorText);
    return S_OK;
}

DWORD CAsyncFileCopier::Run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::u16string dest;
    {
        std::lock_guard result(m_resultLock);
        dest = m_dest;
    }
    try {
        if (!Exists(m_source))
            throw Failure{E_FAIL, FormatW(u"can't find source copy file: %s", m_source.c_str())};
        const std::u16string used = CopyToFreeName(m_source, UsableDestination(dest));
        {
            std::lock_guard result(m_resultLock);
            m_dest = used;
        }
        m_state = ACOPY_STATE_COMPLETE;
    } catch (const Failure& failure) {
        {
            std::lock_guard result(m_resultLock);
            m_errorNumber = failure.number;
            m_errorText = failure.text;
        }
        m_state = ACOPY_STATE_ERROR;
    }
    CoUninitialize();
    return 0;
}

std::u16string CAsyncFileCopier::UsableDestination(const std::u16string& dest) {
    const size_t slash = dest.rfind(u'/');
    // No "." or ".." component may lead the copy out of the folder it names.
    bool usable = IsPlainAbsolutePath(dest) && slash + 1 < dest.size();
    if (usable) {
        const DWORD attributes = GetFileAttributesW(dest.c_str());
        usable = attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    if (!usable)
        throw Failure{E_FAIL, FormatW(u"error dest copy file path: %s", dest.c_str())};
    return dest.substr(0, slash + 1) + CleanFileName(dest.substr(slash + 1));
}

std::u16string CAsyncFileCopier::CopyToFreeName(const std::u16string& source, const std::u16string& first) {
    std::u16string path = first;
    for (int i = 1; i < kMaxNumber; path = NumberedPath(path, i++)) {
        if (Exists(path))
            continue;
        if (CopyFileExW(source.c_str(), path.c_str(), &Progress, m_worker.StopEvent(), nullptr,
                        COPY_FILE_FAIL_IF_EXISTS))
            return path;
        const DWORD error = GetLastError();
        // Taken since the check: by another copy, or a link that points nowhere.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            continue;
        throw Failure{static_cast<LONG>(error), Win32Text(error)};
    }
    throw Failure{E_FAIL, u"can't find valid dest file name"};
}

DWORD CALLBACK CAsyncFileCopier::Progress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                          DWORD, HANDLE, HANDLE, LPVOID data) {
    return WaitForSingleObjectEx(static_cast<HANDLE>(data), 0, TRUE) == WAIT_OBJECT_0 ? PROGRESS_CANCEL
                                                                                      : PROGRESS_CONTINUE;
}

OBJECT_ENTRY_AUTO(CLSID_AsyncFileCopier, CAsyncFileCopier)

}  // namespace vireola::net
