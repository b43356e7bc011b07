/*
 * Makes one process per folder the receiver of what later processes were started with.
 * HandOverOrBecomeFirst alternates between trying the lock and sending the arguments until one of
 * them settles the matter. The winner calls Listen, which starts a thread running Serve; that
 * thread polls a wake pipe, the listening socket and the open connections, and passes each
 * complete message to the receiver. m_receiving guards m_ending and is held during the receiver
 * call, which is how BeginEnding can promise that no call follows it. TryBecomeFirst must come
 * before Listen, and the lock outlives the socket.
 */
#include "vireola/app/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>

#include "platform/com_local/local_server.h"
// After the COM headers: these define LOCK_WRITE and friends as macros.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Four bytes without a terminating zero, so every use has to give the length 4.
constexpr char kMagic[4] = {'V', 'I', 'R', '1'};
constexpr char kTaken = 1, kRefused = 0, kEnding = 2;
// How long a later process waits for each part of the running instance's answer.
constexpr int kAnswerTimeoutMs = 5000;

std::string SocketPath(const std::string& folder) {
    return folder + "/instance.sock";
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    // The test is >= because the terminating zero needs room too: with the 108 bytes of Linux, a
    // path of 107 characters fits and one of 108 is refused.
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
        int ready = poll(&p, 1, kAnswerTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // May return fewer bytes than asked for, so the loop moves on by what came; 0 means the
        // other side closed too early.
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
        // Without MSG_NOSIGNAL, writing to a connection the other side has closed would raise
        // SIGPIPE and by default end the process; this way it is an ordinary error.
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

// Lowest byte first, whatever the machine's own order: 258 is written as 2, 1, 0, 0.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const char* b) {
    // Plain char may be signed, and a byte such as 0xFF would then spread its sign over the whole
    // result. The top byte is widened before its shift for the same reason.
    const auto* u = reinterpret_cast<const unsigned char*>(b);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

}  // namespace

std::string InstanceFolder() {
    return vireola::com::RuntimeFolder();
}

// One connection being read: its bytes as they come, taken apart as far as they go.
struct CInstanceChannel::Client {
    // Nothing closes this by itself; the drop function in Serve does, so a client must leave the
    // list only through it.
    int fd = -1;
    // Set once when the connection is accepted and not moved by arriving bytes, so sending in
    // small pieces gains no time.
    Clock::time_point deadline;
    std::string pending;  // received, not yet taken apart
    bool headerRead = false;
    uint32_t count = 0;
    uint64_t total = 0;  // bytes of the arguments so far
    std::vector<std::string> args;
};

CInstanceChannel::~CInstanceChannel() {
    // Stop goes first, while the lock is still held. If the lock went first, the next process
    // could already have made its socket, and Stop would remove that one.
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
    // The lock, not the file's existence, decides. The kernel drops it when the process ends in
    // any way, so a leftover file blocks nobody, and O_CLOEXEC keeps started programs from
    // inheriting it.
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
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return FALSE;
    // The pipe is made last, so that on any failure here the socket is the only descriptor to
    // close.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        close(fd);
        return FALSE;
    }
    // Socket and receiver must be in place before the thread starts, because Serve uses them at
    // once.
    m_socket = fd;
    m_receiver = std::move(receiver);
    m_thread = std::thread([this] { Serve(); });
    return TRUE;
}

void CInstanceChannel::BeginEnding() {
    // Waits for a receiver call in progress. It must therefore not be called from inside the
    // receiver, which runs with this same mutex held.
    std::lock_guard lock(m_receiving);
    m_ending = true;
}

void CInstanceChannel::Stop() {
    if (m_socket < 0)
        return;
    // One byte makes the pipe readable and so ends the poll in Serve. The thread is joined before
    // the descriptors are closed, since it still uses them; for that reason the receiver must not
    // call Stop.
    char c = 0;
    ssize_t ignored = write(m_wake[1], &c, 1);
    (void)ignored;
    m_thread.join();
    close(m_socket);
    close(m_wake[0]);
    close(m_wake[1]);
    // With m_socket at -1 a second Stop does nothing and Listen is possible again.
    m_socket = m_wake[0] = m_wake[1] = -1;
    unlink(SocketPath(m_folder).c_str());
}

void CInstanceChannel::Serve() {
    std::list<Client> clients;  // oldest first
    uint64_t held = 0;          // bytes all clients hold
    auto drop = [&](std::list<Client>::iterator it) {
        held -= it->pending.size() + it->total;
        close(it->fd);
        return clients.erase(it);
    };
    for (;;) {
        const Clock::time_point now = Clock::now();
        for (auto it = clients.begin(); it != clients.end();)
            it = it->deadline <= now ? drop(it) : std::next(it);
        int timeout = -1;
        if (!clients.empty()) {
            auto next =
                std::min_element(clients.begin(), clients.end(),
                                 [](const Client& a, const Client& b) { return a.deadline < b.deadline; });
            // Rounded up on purpose: 0.4 ms left becomes 1. Cut down to 0, poll would return at
            // once and the loop would spin until the deadline passed.
            timeout =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next->deadline - now).count());
        }
        // Entries 0 and 1 are fixed and the clients follow from 2 in list order. New connections
        // are accepted only after the clients have been walked, so index and list stay in step.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
        for (const Client& c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        size_t i = 2;
        for (auto it = clients.begin(); it != clients.end(); ++i) {
            const size_t before = it->pending.size() + it->total;
            if (!fds[i].revents) {
                ++it;
                continue;
            }
            const bool done = Read(*it);
            // Replaces this client's old share by its new one: held 100, before 40 and 65 now
            // gives 125. drop later subtracts the same sum.
            held = held - before + it->pending.size() + it->total;
            // When the common limit is passed, the client whose bytes passed it is dropped, not
            // the others.
            it = done || held > kMaxForwardedBytes ? drop(it) : std::next(it);
        }
        if (fds[1].revents & POLLIN) {
            int fd = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            ucred peer{};
            socklen_t size = sizeof(peer);
            // The kernel supplies the peer's user id, so a connection of another user is closed
            // before any byte of it is read.
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
                close(fd);
                continue;
            }
            // Clients are appended at the end, so the front is the one that has waited longest.
            if (clients.size() >= kMaxInstanceClients)
                drop(clients.begin());
            Client& c = clients.emplace_back();
            c.fd = fd;
            c.deadline = Clock::now() + std::chrono::milliseconds(m_frameTimeoutMs);
        }
    }
    for (auto it = clients.begin(); it != clients.end();)
        it = drop(it);
}

bool CInstanceChannel::Read(Client& c) {
    char buffer[65536];
    bool ended = false;
    for (;;) {
        ssize_t got = read(c.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            ended = true;  // what came is all there is
            break;
        }
        c.pending.append(buffer, static_cast<size_t>(got));
        // With the 65536-byte buffer this stops after more than 131072 pending bytes. What is left
        // in the socket makes the next poll report it again.
        if (c.pending.size() > 2 * sizeof buffer)
            break;  // taken apart before more comes
    }
    size_t at = 0;
    if (!c.headerRead) {
        // The header is 4 bytes of mark and 4 of count. An incomplete one is kept for the next
        // round, unless the sender has finished, in which case the connection is dropped without
        // an answer.
        if (c.pending.size() < 8)
            return ended;
        c.count = GetU32(c.pending.data() + 4);
        if (std::memcmp(c.pending.data(), kMagic, 4) != 0 || c.count > kMaxForwardedArgs)
            return true;
        c.headerRead = true;
        at = 8;
    }
    while (c.args.size() < c.count && c.pending.size() - at >= 4) {
        const uint32_t length = GetU32(c.pending.data() + at);
        // Checked as soon as the length is known, before its bytes are waited for, so a message
        // that is too large is not collected first.
        if (length > kMaxForwardedArgBytes || c.total + length > kMaxForwardedBytes)
            return true;
        // at still points to the length, so the next call reads it again together with the rest of
        // the argument.
        if (c.pending.size() - at - 4 < length)
            break;
        c.args.emplace_back(c.pending, at + 4, length);
        c.total += length;
        // For a single argument "ab" this moves from 8 to 14: 4 bytes of length and 2 of text.
        at += 4 + length;
    }
    c.pending.erase(0, at);
    if (c.args.size() < c.count)
        return ended;
    std::lock_guard lock(m_receiving);
    if (m_ending) {
        Answer(c, kEnding);
    } else {
        // The arguments are moved out, so the client is finished after this; returning true makes
        // Serve drop it. A count of 0 also gets here and passes an empty list.
        const bool taken = m_receiver && m_receiver(std::move(c.args));
        Answer(c, taken ? kTaken : kRefused);
    }
    return true;
}

void CInstanceChannel::Answer(Client& c, char answer) {
    // One byte into a socket that has not been written to: it never waits.
    ssize_t ignored = send(c.fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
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
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return E_FAIL;
        // Only a failed connect is tried again. Once connected, a broken exchange gives E_FAIL
        // without sending again, as the arguments may already have been taken.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            char answer = 0;
            bool done = WriteAll(fd, message.data(), message.size()) && ReadAll(fd, &answer, 1);
            close(fd);
            if (!done)
                return E_FAIL;
            // Any answer byte other than kTaken and kEnding counts as a refusal.
            return answer == kTaken ? S_OK : answer == kEnding ? E_PENDING : S_FALSE;
        }
        close(fd);
        if (Clock::now() >= deadline)
            return E_FAIL;
        // The first process holds the lock but may not listen yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HandOver HandOverOrBecomeFirst(CInstanceChannel& channel, const std::string& folder,
                               const std::vector<std::string>& args, DWORD timeoutMs, DWORD endingTimeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ending = false;
    for (;;) {
        // The lock is let go when the running instance has ended (or died).
        if (channel.TryBecomeFirst(folder))
            return HandOver::kBecameFirst;
        // Once the running instance has said that it is ending, nothing more is sent to it; the
        // loop then only waits for the lock.
        if (!ending) {
            // A time of 0 means a single connection attempt, because the waiting is done by this
            // loop, which also looks at the lock each time round.
            const HRESULT hr = ForwardToRunningInstance(folder, args, 0);
            if (hr == S_OK)
                return HandOver::kHandedOver;
            if (hr == S_FALSE)
                return HandOver::kRefused;
            if (hr == E_PENDING) {
                ending = true;
                // The ending time starts afresh from this answer and replaces what was left of the
                // first deadline.
                deadline = Clock::now() + std::chrono::milliseconds(endingTimeoutMs);
            }
        }
        // Tested after the attempts, so lock and hand-over are each tried once even with a
        // time-out of 0.
        if (Clock::now() >= deadline)
            return HandOver::kFailed;
        // Still starting (not listening yet) or ending.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
