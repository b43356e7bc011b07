#include "vireola/app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'V', 'I', 'R', '1'};
// How long the running instance waits for the rest of a connection's bytes.
constexpr int kReadTimeoutMs = 5000;

std::string SocketPath(const std::string& folder) {
    return folder + "/instance.sock";
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof(address->sun_path))
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads exactly n bytes, each wait bounded by the time-out. False on end, error or time-out.
bool ReadAll(int fd, void* buffer, size_t n) {
    char* at = static_cast<char*>(buffer);
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, kReadTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t got = read(fd, at, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const void* buffer, size_t n) {
    const char* at = static_cast<const char*>(buffer);
    while (n > 0) {
        ssize_t put = send(fd, at, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool GetU32(int fd, uint32_t* v) {
    unsigned char b[4];
    if (!ReadAll(fd, b, 4))
        return false;
    *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

// A folder of this user only: made when missing, refused when anyone else could use it.
bool PrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    return (st.st_mode & 077) == 0;
}

}  // namespace

std::string InstanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder =
        runtime && *runtime ? std::string(runtime) + "/vireola" : "/tmp/vireola-" + std::to_string(getuid());
    return PrivateFolder(folder) ? folder : std::string();
}

CInstanceChannel::~CInstanceChannel() {
    Stop();
    if (m_lock >= 0)
        close(m_lock);
}

BOOL CInstanceChannel::TryBecomeFirst(const std::string& folder) {
    if (m_lock >= 0)
        return TRUE;
    int fd = open((folder + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return FALSE;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return FALSE;
    }
    m_lock = fd;
    m_folder = folder;
    return TRUE;
}

BOOL CInstanceChannel::Listen(Receiver receiver) {
    if (m_lock < 0 || m_socket >= 0)
        return FALSE;
    sockaddr_un address;
    const std::string path = SocketPath(m_folder);
    if (!FillAddress(path, &address))
        return FALSE;
    // The lock makes this process the owner of the name: a socket left by a process that died goes.
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return FALSE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        close(fd);
        return FALSE;
    }
    m_socket = fd;
    m_receiver = std::move(receiver);
    m_thread = std::thread([this] { Serve(); });
    return TRUE;
}

void CInstanceChannel::Stop() {
    if (m_socket < 0)
        return;
    char c = 0;
    ssize_t ignored = write(m_wake[1], &c, 1);
    (void)ignored;
    m_thread.join();
    close(m_socket);
    close(m_wake[0]);
    close(m_wake[1]);
    m_socket = m_wake[0] = m_wake[1] = -1;
    unlink(SocketPath(m_folder).c_str());
}

void CInstanceChannel::Serve() {
    for (;;) {
        pollfd p[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        int client = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ServeOne(client);
        close(client);
    }
}

void CInstanceChannel::ServeOne(int client) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid())
        return;
    char magic[4];
    uint32_t count = 0;
    if (!ReadAll(client, magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !GetU32(client, &count) ||
        count > kMaxForwardedArgs)
        return;
    std::vector<std::string> args;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!GetU32(client, &length) || length > kMaxForwardedArgBytes)
            return;
        total += length;
        if (total > kMaxForwardedBytes)
            return;
        std::string arg(length, '\0');
        if (length && !ReadAll(client, arg.data(), length))
            return;
        args.push_back(std::move(arg));
    }
    const char answer = m_receiver && m_receiver(std::move(args)) ? 1 : 0;
    WriteAll(client, &answer, 1);
}

HRESULT ForwardToRunningInstance(const std::string& folder, const std::vector<std::string>& args,
                                 DWORD timeoutMs) {
    sockaddr_un address;
    if (!FillAddress(SocketPath(folder), &address))
        return E_FAIL;
    std::string message(kMagic, 4);
    PutU32(message, static_cast<uint32_t>(args.size()));
    for (const std::string& arg : args) {
        PutU32(message, static_cast<uint32_t>(arg.size()));
        message += arg;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return E_FAIL;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            char answer = 0;
            bool done = WriteAll(fd, message.data(), message.size()) && ReadAll(fd, &answer, 1);
            close(fd);
            if (!done)
                return E_FAIL;
            return answer == 1 ? S_OK : S_FALSE;
        }
        close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return E_FAIL;
        // The first process holds the lock but may not listen yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
