#include "settings/skin_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/utf.h"

#include "platform/com/objbase.h"
#include "settings/com_object.h"
#include "settings/user_folders.h"

namespace vireola::settings {
namespace {

// The file stays open for the stream's life, so the package read is the one that was opened even
// if the file is replaced meanwhile. Clones share the descriptor; each has its own position.
struct SharedFile {
    explicit SharedFile(int f) : fd(f) {}
    ~SharedFile() { close(fd); }
    int fd;
};

class ReadOnlyFileStream : public ComObject<IStream> {
public:
    ReadOnlyFileStream(std::shared_ptr<SharedFile> file, std::string name, ULONGLONG position)
        : file_(std::move(file)), name_(std::move(name)), position_(position) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv && riid == __uuidof(ISequentialStream)) {
            *ppv = static_cast<ISequentialStream*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject<IStream>::QueryInterface(riid, ppv);
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        ULONG done = 0;
        while (done < cb) {
            ssize_t n =
                pread(file_->fd, static_cast<char*>(pv) + done, cb - done, static_cast<off_t>(position_));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return STG_E_READFAULT;
            if (n == 0)
                break;
            done += static_cast<ULONG>(n);
            position_ += static_cast<ULONGLONG>(n);
        }
        if (pcbRead)
            *pcbRead = done;
        return done < cb ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        LONGLONG base;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<LONGLONG>(position_);
                break;
            case STREAM_SEEK_END: {
                ULONGLONG size;
                if (!Size(&size))
                    return STG_E_READFAULT;
                base = static_cast<LONGLONG>(size);
                break;
            }
            default:
                return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target;
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0)
            return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
        position_ = static_cast<ULONGLONG>(target);
        if (newPosition)
            newPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead)
            pcbRead->QuadPart = 0;
        if (pcbWritten)
            pcbWritten->QuadPart = 0;
        if (!target)
            return STG_E_INVALIDPOINTER;
        std::vector<char> buffer(64 * 1024);
        ULONGLONG left = cb.QuadPart;
        while (left > 0) {
            ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(left, buffer.size()));
            ULONG got = 0;
            HRESULT hr = Read(buffer.data(), want, &got);
            if (FAILED(hr))
                return hr;
            if (got == 0)
                break;
            if (pcbRead)
                pcbRead->QuadPart += got;
            ULONG written = 0;
            hr = target->Write(buffer.data(), got, &written);
            if (pcbWritten)
                pcbWritten->QuadPart += written;
            if (FAILED(hr))
                return hr;
            if (written < got)
                return STG_E_MEDIUMFULL;
            left -= got;
        }
        return S_OK;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD flags) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        ULONGLONG size;
        if (!Size(&size))
            return STG_E_READFAULT;
        std::memset(stat, 0, sizeof *stat);
        if (!(flags & STATFLAG_NONAME)) {
            std::u16string name = Utf8ToUtf16(name_);
            auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(char16_t)));
            if (!copy)
                return STG_E_INSUFFICIENTMEMORY;
            std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(char16_t));
            stat->pwcsName = copy;
        }
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size;
        stat->grfMode = STGM_READ | STGM_SHARE_DENY_NONE;
        return S_OK;
    }
    HRESULT Clone(IStream** out) override {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = new (std::nothrow) ReadOnlyFileStream(file_, name_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    bool Size(ULONGLONG* size) const {
        struct stat st;
        if (fstat(file_->fd, &st) != 0)
            return false;
        *size = static_cast<ULONGLONG>(st.st_size);
        return true;
    }

    std::shared_ptr<SharedFile> file_;
    std::string name_;
    ULONGLONG position_;
};

}  // namespace

std::string SkinPackagePath() {
    const char* configured = std::getenv("VIREOLA_SKIN");
    if (configured && *configured)
        return configured;
    std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + "/skin.zip";
}

HRESULT OpenReadOnlyFileStream(const std::string& path, IStream** stream) {
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    if (path.empty())
        return STG_E_FILENOTFOUND;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
    auto file = std::make_shared<SharedFile>(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return STG_E_FILENOTFOUND;
    size_t slash = path.rfind('/');
    *stream = new (std::nothrow)
        ReadOnlyFileStream(file, path.substr(slash == std::string::npos ? 0 : slash + 1), 0);
    return *stream ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vireola::settings
