/*
 * Finds the skin package and opens it as a COM stream that only reads. OpenReadOnlyFileStream
 * opens the file, checks through the descriptor that it is a regular file and wraps it in a
 * SharedFile, which the stream and its clones hold through a shared_ptr; the last holder closes
 * it. Each stream keeps its own position_, so Seek is plain arithmetic and needs the file only for
 * its size.
 */
#include "settings/skin_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/stream_base.h"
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

// Counted with the library's objects, so the library stays loaded while a stream lives.
class ReadOnlyFileStream : public com::ReadOnlyStreamBase {
public:
    ReadOnlyFileStream(std::shared_ptr<SharedFile> file, std::string name, ULONGLONG position)
        : file_(std::move(file)), name_(std::move(name)), position_(position) {
        ModuleCount::Add();
    }
    ~ReadOnlyFileStream() override { ModuleCount::Remove(); }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        ULONG done = 0;
        while (done < cb) {
            // pread takes the offset as an argument and leaves the descriptor's own offset alone,
            // so clones on one descriptor don't move each other. It may return fewer bytes than
            // asked, hence the loop.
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
        // With 5 bytes left and cb = 16 the loop ends at n == 0 with done = 5, which gives
        // S_FALSE; a request for 0 bytes gives S_OK.
        return done < cb ? S_FALSE : S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        if (origin != STREAM_SEEK_SET && origin != STREAM_SEEK_CUR && origin != STREAM_SEEK_END)
            return STG_E_INVALIDFUNCTION;
        ULONGLONG size = 0;
        if (origin == STREAM_SEEK_END && !Size(&size))
            return STG_E_READFAULT;
        uint64_t target;
        // position_ changes only after the target is accepted, so a refused seek leaves the stream
        // where it was.
        if (!SeekTarget(move.QuadPart, origin, position_, size, &target))
            return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
        position_ = target;
        if (newPosition)
            newPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT Stat(STATSTG* stat, DWORD flags) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        // Asked before the name is allocated, so a failure here has nothing to free.
        ULONGLONG size;
        if (!Size(&size))
            return STG_E_READFAULT;
        std::memset(stat, 0, sizeof *stat);
        if (!(flags & STATFLAG_NONAME)) {
            std::u16string name = Utf8ToUtf16(name_);
            // The caller owns this copy and frees it with CoTaskMemFree; the extra unit is the
            // terminating zero.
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
    // An empty program folder gives an empty path, which OpenReadOnlyFileStream answers with
    // STG_E_FILENOTFOUND.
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
    // From here the descriptor belongs to file, so a return below closes it unless a stream has
    // taken a share.
    auto file = std::make_shared<SharedFile>(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return STG_E_FILENOTFOUND;
    // The stream's name is the last path part: for "/opt/skin.zip" slash is 4 and substr(5) gives
    // "skin.zip"; without a slash the whole path is the name.
    size_t slash = path.rfind('/');
    *stream = new (std::nothrow)
        ReadOnlyFileStream(file, path.substr(slash == std::string::npos ? 0 : slash + 1), 0);
    return *stream ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vireola::settings
