/*
 * Keeps a secret in a file beside the store that its owner alone may read. ReadSecret gives
 * nothing unless the file passes its checks, and WriteSecret prepares a new file and renames it
 * over the old one.
 */
#include "settings/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vireola::settings {
namespace {

// A token is short; anything longer is not ours.
constexpr size_t kMaxSecretBytes = 64 * 1024;

bool WriteAllBytes(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string SecretPath(const std::string& storePath) {
    return storePath + ".token";
}

std::optional<std::string> ReadSecret(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::optional<std::string> secret;
    // The checks use the open descriptor, so they apply to the very file that is read. Mode 0600
    // passes; 0640 has a group bit and is refused.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        static_cast<size_t>(st.st_size) <= kMaxSecretBytes) {
        std::string bytes(static_cast<size_t>(st.st_size), '\0');
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // A file that ended early gives no secret rather than part of one.
        if (got == bytes.size())
            secret = std::move(bytes);
    }
    close(fd);
    return secret;
}

bool WriteSecret(const std::string& path, const std::string& secret) {
    // An empty secret means removal, and a file already absent counts as removed.
    if (secret.empty())
        return unlink(path.c_str()) == 0 || errno == ENOENT;
    const std::string temp = path + ".new";
    // O_EXCL fails on an existing file, so a leftover goes first.
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // The data is flushed before the rename, so a crash cannot leave the final name on unwritten
    // content.
    bool ok = fchmod(fd, 0600) == 0 && WriteAllBytes(fd, secret) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

}  // namespace vireola::settings
