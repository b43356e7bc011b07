#include "playback/file_rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/base/utf.h"
#include "platform/com/stream_base.h"
#include "playback/stream_io.h"

namespace {

HRESULT FromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return E_ACCESSDENIED;
        case ENOSPC:
            return STG_E_MEDIUMFULL;
        case ENOENT:
            return STG_E_FILENOTFOUND;
        default:
            return E_FAIL;
    }
}

// A read-write stream over an open descriptor, for the temporary copy only.
class FdStream final : public vireola::com::StreamBase {
public:
    explicit FdStream(int fd) : m_fd(fd) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        ssize_t n;
        do
            n = ::read(m_fd, pv, cb);
        while (n < 0 && errno == EINTR);
        if (read)
            *read = n > 0 ? static_cast<ULONG>(n) : 0;
        if (n < 0)
            return Failed(errno);
        return static_cast<ULONG>(n) == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        ssize_t n;
        do
            n = ::write(m_fd, pv, cb);
        while (n < 0 && errno == EINTR);
        if (written)
            *written = n > 0 ? static_cast<ULONG>(n) : 0;
        if (n < 0)
            return Failed(errno);
        if (static_cast<ULONG>(n) < cb)
            m_failed = true;  // a short write: the disk is full
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
        int whence = origin == STREAM_SEEK_SET ? SEEK_SET : origin == STREAM_SEEK_CUR ? SEEK_CUR : SEEK_END;
        off_t at = ::lseek(m_fd, static_cast<off_t>(move.QuadPart), whence);
        if (at < 0)
            return Failed(errno);
        if (pos)
            pos->QuadPart = static_cast<ULONGLONG>(at);
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        return ::ftruncate(m_fd, static_cast<off_t>(size.QuadPart)) == 0 ? S_OK : Failed(errno);
    }
    HRESULT Commit(DWORD) override { return ::fsync(m_fd) == 0 ? S_OK : FromErrno(errno); }
    HRESULT Stat(STATSTG* st, DWORD) override {
        if (!st)
            return STG_E_INVALIDPOINTER;
        struct stat info;
        if (::fstat(m_fd, &info) != 0)
            return FromErrno(errno);
        *st = STATSTG{};
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = static_cast<ULONGLONG>(info.st_size);
        st->grfMode = STGM_READWRITE;
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    // True once any operation on the copy failed; its content can then not be trusted.
    bool HasFailed() const { return m_failed; }

private:
    HRESULT Failed(int error) {
        m_failed = true;
        return FromErrno(error);
    }

    int m_fd;
    bool m_failed = false;
};

HRESULT CopyContent(IStream* from, IStream* to) {
    if (!StreamSeek(from, 0))
        return E_FAIL;
    std::string buffer(1 << 16, '\0');
    for (;;) {
        ULONG got = 0;
        HRESULT hr = from->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
        if (FAILED(hr))
            return hr;
        if (got == 0)
            return S_OK;
        if (!StreamWriteAll(to, buffer.data(), got))
            return STG_E_WRITEFAULT;
    }
}

constexpr char kTempMark[] = ".vireola-";
constexpr size_t kTempSuffix = 6;  // the characters mkostemp fills in
// A copy older than this whose writer holds no lock was left by a rewrite that never finished.
constexpr time_t kStaleSeconds = 60;

bool IsOurTempName(std::string_view name) {
    const size_t mark = sizeof kTempMark - 1;
    return name.size() > 1 + mark + kTempSuffix && name[0] == '.' &&
           name.compare(name.size() - kTempSuffix - mark, mark, kTempMark) == 0;
}

// Removes the copies of interrupted rewrites from the folder: our naming, a regular file of this
// user, not modified for a while, and not locked by a rewrite under way.
void RemoveStaleTempFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsOurTempName(entry->d_name))
            continue;
        const std::string path = folder + entry->d_name;
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            info.st_mtime + kStaleSeconds <= now && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

HRESULT RewriteThroughTempFile(IStream* stream, LPCWSTR path, const std::function<HRESULT(IStream*)>& edit) {
    if (!stream || !path || path[0] != u'/')
        return E_INVALIDARG;
    // Follow a symbolic link so that the file itself is replaced, not the link.
    std::string named = vireola::PathToBytes(path);
    char resolved[PATH_MAX];
    if (!::realpath(named.c_str(), resolved))
        return FromErrno(errno);
    std::string target = resolved;
    struct stat info;
    if (::stat(target.c_str(), &info) != 0)
        return FromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return E_INVALIDARG;

    size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1);
    RemoveStaleTempFiles(folder);
    std::string temp = folder + "." + target.substr(slash + 1) + kTempMark + "XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return FromErrno(errno);
    // Held until the copy is renamed or removed, so that no other save takes it for stale.
    ::flock(fd, LOCK_EX);

    auto* copy = new FdStream(fd);
    HRESULT hr = CopyContent(stream, copy);
    if (SUCCEEDED(hr))
        hr = edit(copy);
    if (SUCCEEDED(hr) && copy->HasFailed())
        hr = STG_E_WRITEFAULT;
    if (SUCCEEDED(hr))
        hr = copy->Commit(STGC_DEFAULT);
    copy->Release();
    if (SUCCEEDED(hr) && ::fchmod(fd, info.st_mode & 07777) != 0)
        hr = FromErrno(errno);
    if (SUCCEEDED(hr) && ::fchown(fd, info.st_uid, info.st_gid) != 0 && errno != EPERM)
        hr = FromErrno(errno);
    ::close(fd);
    if (SUCCEEDED(hr) && ::rename(temp.c_str(), target.c_str()) != 0)
        hr = FromErrno(errno);
    if (FAILED(hr))
        ::unlink(temp.c_str());
    return hr;
}
