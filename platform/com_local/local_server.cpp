// Out-of-process activation, server side: the listening socket, one thread reading every connection,
// and the calls run on the registering thread through a hidden window.
//
// No client can hold up the others: each connection has a bounded queue of packets waiting to be
// served (the reader stops taking its packets while it is full) and a bounded queue of packets
// waiting to be sent (sends never block; the reader sends what the socket takes later). A client
// that lets more than kMostQueuedOut bytes wait for it is dropped, as one that ends.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/debug_channel.h"
#include "platform/com/activation_hooks.h"
#include "platform/com_local/local_wire.h"
#include "platform/ui/winuser.h"
// After the COM headers: these define LOCK_EX and friends as macros.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vireola::com {
namespace {

constexpr UINT kIncoming = WM_USER + 0x100;  // to the dispatcher window: packets are queued
// Packets of one connection waiting for the serving thread; its socket is not read meanwhile.
constexpr size_t kMostQueuedIn = 64;
// Bytes waiting to be sent to one connection (each packet counted with its keeping).
constexpr size_t kMostQueuedOut = size_t(4) << 20;
constexpr size_t kPacketKeeping = 64;
constexpr char16_t kDispatcherClass[] = u"VireolaComServer";
constexpr char16_t kStandInClass[] = u"VireolaComRemoteWindow";

std::string OwnProgramName() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
}

struct Entry {
    IUnknown* object;
    IID iid;
};

// A client connection. `fd` and `pid` are fixed; the tables are used on the serving thread only.
struct Connection {
    int fd = -1;
    pid_t pid = 0;
    // Guarded by the server's mutex.
    bool ended = false;   // no longer read or written; its end is queued for the serving thread
    size_t queuedIn = 0;  // its packets in the incoming queue
    std::deque<std::vector<uint8_t>> out;  // packets the socket did not take yet
    size_t outBytes = 0;
    // The serving thread's.
    uint32_t nextId = 1;
    std::map<uint32_t, Entry> objects;
    std::map<uint64_t, HWND> windows;  // the client's window -> its stand-in here

    // The last holder closes it: a reader that still polls it never meets a number used again.
    ~Connection() { close(fd); }
};

struct Incoming {
    uint64_t connection;
    std::vector<uint8_t> packet;  // empty: the connection ended
};

class Server {
public:
    HRESULT Listen();
    void StopListening();
    void Stop();
    void Dispatch();
    void Forward(HWND standIn, UINT message, WPARAM wParam, LPARAM lParam);
    HWND StandIn(uint64_t id, Connection& c, uint64_t remote);

private:
    void ReadLoop();
    void Handle(uint64_t id, Connection& c, const std::vector<uint8_t>& packet);
    // Sends without waiting: what the socket does not take now waits in the connection's queue.
    void Send(Connection& c, const MarshalWriter& packet);
    // Under the mutex: sends what waits for `c` as far as its socket takes it.
    void Flush(Connection& c);
    // Under the mutex: the connection is read and written no more, and its end is queued.
    void End(Connection& c);
    void Reply(Connection& c, uint32_t call, HRESULT hr, const MarshalWriter* values);
    // Keeps a made object under a new identifier and answers it; answers a failure as it is.
    void ReplyWithObject(Connection& c, uint32_t call, HRESULT hr, IUnknown* object, REFIID iid);
    void Drop(uint64_t id);

    std::mutex mutex_;  // guards the members up to the thread
    int listenFd_ = -1;
    int lockFd_ = -1;
    std::string socketPath_;
    int wake_[2] = {-1, -1};
    bool stopping_ = false;
    bool stopListening_ = false;
    uint64_t nextConnection_ = 1;
    std::map<uint64_t, std::shared_ptr<Connection>> connections_;
    std::deque<Incoming> incoming_;
    std::thread reader_;
    HWND dispatcher_ = nullptr;
    std::map<HWND, std::pair<uint64_t, uint64_t>> standIns_;  // serving thread only
};

Server& TheServer() {
    static auto* server = new Server;  // lives to the end: calls may arrive while the process ends
    return *server;
}

std::atomic<ULONG> g_serverProcessRefs{0};

class Context : public StubContext {
public:
    Context(Server& server, uint64_t id, Connection& c) : server_(server), id_(id), c_(c) {}
    HWND Window(uint64_t remote) override;
    pid_t ClientProcessId() const override { return c_.pid; }

private:
    Server& server_;
    uint64_t id_;
    Connection& c_;
};

LRESULT DispatcherProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kIncoming) {
        TheServer().Dispatch();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT StandInProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= 0x8000 && message <= 0xBFFF) {
        TheServer().Forward(hwnd, message, wParam, lParam);
        return 0;
    }
    if (message == WM_CLOSE)
        return 0;  // a stand-in lives as long as its connection
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterWindowClass(const char16_t* name, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);  // a second registration fails harmlessly
}

// Tells the program that started this server that it listens, when it asked to be told.
void SignalReady() {
    const char* text = std::getenv("VIREOLA_COM_READY_FD");
    if (!text)
        return;
    int fd = std::atoi(text);
    unsetenv("VIREOLA_COM_READY_FD");
    if (fd <= 2)
        return;
    char byte = 1;
    (void)write(fd, &byte, 1);
    close(fd);
}

HRESULT Server::Listen() {
    std::string folder = RuntimeFolder();
    std::string name = OwnProgramName();
    if (folder.empty() || name.empty())
        return CO_E_SERVER_EXEC_FAILURE;
    std::string socketPath = wire::SocketPath(name);
    if (socketPath.empty())
        return CO_E_SERVER_EXEC_FAILURE;
    // The lock says which process serves; the socket file of one that died is stale and replaced.
    int lockFd =
        open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return CO_E_SERVER_EXEC_FAILURE;
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd);
        return HRESULT_FROM_WIN32(ERROR_SERVICE_ALREADY_RUNNING);
    }
    unlink(socketPath.c_str());
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 16) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        if (fd >= 0)
            close(fd);
        close(lockFd);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    RegisterWindowClass(kDispatcherClass, DispatcherProc);
    RegisterWindowClass(kStandInClass, StandInProc);
    dispatcher_ =
        CreateWindowExW(0, kDispatcherClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    {
        std::lock_guard lock(mutex_);
        listenFd_ = fd;
        lockFd_ = lockFd;
        socketPath_ = socketPath;
        stopping_ = false;
        stopListening_ = false;
    }
    reader_ = std::thread([this] { ReadLoop(); });
    SignalReady();
    return S_OK;
}

void Server::StopListening() {
    std::lock_guard lock(mutex_);
    stopListening_ = true;
    if (wake_[1] >= 0) {
        char byte = 0;
        (void)write(wake_[1], &byte, 1);
    }
}

void Server::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stopListening_ = true;
        char byte = 0;
        if (wake_[1] >= 0)
            (void)write(wake_[1], &byte, 1);
    }
    if (reader_.joinable())
        reader_.join();
    std::vector<uint64_t> ids;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, c] : connections_)
            ids.push_back(id);
        incoming_.clear();
        if (listenFd_ >= 0) {
            close(listenFd_);
            listenFd_ = -1;
            unlink(socketPath_.c_str());
        }
        if (lockFd_ >= 0)
            close(lockFd_);
        lockFd_ = -1;
        close(wake_[0]);
        close(wake_[1]);
        wake_[0] = wake_[1] = -1;
    }
    for (uint64_t id : ids)
        Drop(id);
    if (dispatcher_)
        DestroyWindow(dispatcher_);
    dispatcher_ = nullptr;
}

// Accepts connections of this user, queues what they send and sends what waits for them, until Stop.
void Server::ReadLoop() {
    std::vector<uint8_t> packet;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<Connection>> owners;
        int listenFd;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
            if (stopListening_ && listenFd_ >= 0) {
                // A new server may take over from here on, while this one finishes its calls.
                close(listenFd_);
                listenFd_ = -1;
                unlink(socketPath_.c_str());
                close(lockFd_);
                lockFd_ = -1;
            }
            listenFd = listenFd_;
            fds.push_back({wake_[0], POLLIN, 0});
            owners.push_back(nullptr);
            if (listenFd >= 0) {
                fds.push_back({listenFd, POLLIN, 0});
                owners.push_back(nullptr);
            }
            for (auto& [id, c] : connections_) {
                if (!c->ended) {
                    const short events = static_cast<short>((c->queuedIn < kMostQueuedIn ? POLLIN : 0) |
                                                            (c->out.empty() ? 0 : POLLOUT));
                    fds.push_back({c->fd, events, 0});
                    owners.push_back(c);
                }
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char buffer[16];
            (void)read(wake_[0], buffer, sizeof(buffer));
        }
        bool queued = false;
        for (size_t i = 1; i < fds.size(); ++i) {
            const short revents = fds[i].revents;
            if (!revents)
                continue;
            if (!owners[i]) {
                int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                struct ucred cred;
                socklen_t size = sizeof(cred);
                if (!PeerHasUid(fd, getuid()) || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
                    close(fd);  // another user's process
                    continue;
                }
                auto c = std::make_shared<Connection>();
                c->fd = fd;
                c->pid = cred.pid;
                std::lock_guard lock(mutex_);
                connections_[nextConnection_++] = c;
                continue;
            }
            Connection& c = *owners[i];
            if (revents & POLLOUT) {
                std::lock_guard lock(mutex_);
                if (!c.ended)
                    Flush(c);
            }
            if (!(revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // A full queue and a hang-up: the client is gone, what it still sent is not served.
            const bool ended = !(fds[i].events & POLLIN) || !wire::Receive(c.fd, &packet);
            std::lock_guard lock(mutex_);
            if (c.ended)
                continue;
            if (ended) {
                End(c);
            } else {
                for (auto& [id, known] : connections_) {
                    if (known == owners[i]) {
                        incoming_.push_back({id, packet});
                        ++c.queuedIn;
                        break;
                    }
                }
            }
            queued = true;
        }
        if (queued)
            PostMessageW(dispatcher_, kIncoming, 0, 0);
    }
}

void Server::End(Connection& c) {
    if (c.ended)
        return;
    c.ended = true;
    c.out.clear();
    c.outBytes = 0;
    // The client hears of it at once; the serving thread releases its objects and closes it.
    shutdown(c.fd, SHUT_RDWR);
    for (auto& [id, known] : connections_) {
        if (known.get() == &c) {
            incoming_.push_back({id, {}});
            break;
        }
    }
    PostMessageW(dispatcher_, kIncoming, 0, 0);
}

void Server::Flush(Connection& c) {
    while (!c.out.empty()) {
        const std::vector<uint8_t>& next = c.out.front();
        const ssize_t n = send(c.fd, next.data(), next.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n != static_cast<ssize_t>(next.size()))
            return End(c);  // the client is gone
        c.outBytes -= next.size() + kPacketKeeping;
        c.out.pop_front();
    }
}

void Server::Send(Connection& c, const MarshalWriter& packet) {
    const std::vector<uint8_t>& bytes = packet.Bytes();
    if (bytes.size() > wire::kMaxPacket)
        return;
    std::lock_guard lock(mutex_);
    if (c.ended)
        return;
    if (c.outBytes + bytes.size() + kPacketKeeping > kMostQueuedOut) {
        debug::Trace(debug::Area::com, "dropped the client %d: it lets more than %zu bytes wait for it",
                     static_cast<int>(c.pid), kMostQueuedOut);
        return End(c);
    }
    const bool idle = c.out.empty();
    c.out.push_back(bytes);
    c.outBytes += bytes.size() + kPacketKeeping;
    if (idle)
        Flush(c);
    if (!c.ended && !c.out.empty()) {
        // The reader sends the rest once the socket takes it.
        char byte = 0;
        if (wake_[1] >= 0)
            (void)write(wake_[1], &byte, 1);
    }
}

void Server::Dispatch() {
    for (;;) {
        Incoming next;
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(mutex_);
            if (incoming_.empty())
                return;
            next = std::move(incoming_.front());
            incoming_.pop_front();
            auto it = connections_.find(next.connection);
            if (it == connections_.end())
                continue;
            c = it->second;
            if (!next.packet.empty() && c->queuedIn-- == kMostQueuedIn && wake_[1] >= 0) {
                // The reader takes this connection's packets again.
                char byte = 0;
                (void)write(wake_[1], &byte, 1);
            }
        }
        if (next.packet.empty())
            Drop(next.connection);
        else
            Handle(next.connection, *c, next.packet);
    }
}

void Server::Reply(Connection& c, uint32_t call, HRESULT hr, const MarshalWriter* values) {
    MarshalWriter packet;
    packet.U32(wire::kReply);
    packet.U32(call);
    packet.I32(hr);
    if (values && SUCCEEDED(hr))
        packet.Bytes().insert(packet.Bytes().end(), values->Bytes().begin(), values->Bytes().end());
    if (packet.Bytes().size() > wire::kMaxPacket) {
        packet.Bytes().resize(8);
        packet.I32(RPC_E_SERVERFAULT);
    }
    Send(c, packet);
}

void Server::ReplyWithObject(Connection& c, uint32_t call, HRESULT hr, IUnknown* object, REFIID iid) {
    if (FAILED(hr))
        return Reply(c, call, hr, nullptr);
    const uint32_t objectId = c.nextId++;
    c.objects[objectId] = {object, iid};
    MarshalWriter out;
    out.U32(objectId);
    Reply(c, call, S_OK, &out);
}

void Server::Handle(uint64_t id, Connection& c, const std::vector<uint8_t>& bytes) {
    MarshalReader in(bytes.data(), bytes.size());
    uint32_t kind, call;
    if (!in.U32(&kind) || !in.U32(&call)) {
        // Not even a header: there is no call to answer, and nothing good to expect of the client.
        std::lock_guard lock(mutex_);
        return End(c);
    }
    InterfaceMarshaler marshaler;
    if (kind == wire::kCreate) {
        CLSID clsid;
        IID iid;
        if (!in.Guid(&clsid) || !in.Guid(&iid))
            return Reply(c, call, RPC_E_INVALID_DATA, nullptr);
        if (!wire::FindMarshaler(iid, &marshaler))
            return Reply(c, call, E_NOINTERFACE, nullptr);
        IClassFactory* factory = nullptr;
        HRESULT hr = GetRegisteredClassObject(clsid, CLSCTX_LOCAL_SERVER, IID_IClassFactory,
                                              reinterpret_cast<void**>(&factory));
        IUnknown* object = nullptr;
        if (SUCCEEDED(hr)) {
            hr = factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
            factory->Release();
        }
        return ReplyWithObject(c, call, hr, object, iid);
    }
    uint32_t objectId;
    if (!in.U32(&objectId))
        return;
    auto it = c.objects.find(objectId);
    if (kind == wire::kRelease) {
        if (it != c.objects.end()) {
            IUnknown* object = it->second.object;
            c.objects.erase(it);
            object->Release();
        }
        return;
    }
    if (it == c.objects.end())
        return Reply(c, call, RPC_E_DISCONNECTED, nullptr);
    IID iid;
    if (!in.Guid(&iid))
        return Reply(c, call, RPC_E_INVALID_DATA, nullptr);
    if (kind == wire::kQuery) {
        if (!wire::FindMarshaler(iid, &marshaler))
            return Reply(c, call, E_NOINTERFACE, nullptr);
        IUnknown* object = nullptr;
        HRESULT hr = it->second.object->QueryInterface(iid, reinterpret_cast<void**>(&object));
        return ReplyWithObject(c, call, hr, object, iid);
    }
    uint32_t method;
    if (kind != wire::kCall || iid != it->second.iid || !in.U32(&method) ||
        !wire::FindMarshaler(iid, &marshaler))
        return Reply(c, call, RPC_E_INVALID_DATA, nullptr);
    // The object is held for the call: it may be released from inside it.
    IUnknown* object = it->second.object;
    object->AddRef();
    MarshalWriter out;
    Context context(*this, id, c);
    HRESULT hr = marshaler.invoke(object, method, in, out, context);
    object->Release();
    Reply(c, call, hr, &out);
}

// Releases what a connection holds and closes it.
void Server::Drop(uint64_t id) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(id);
        if (it == connections_.end())
            return;
        c = it->second;
        connections_.erase(it);
        c->ended = true;
    }
    for (auto& [remote, standIn] : c->windows) {
        standIns_.erase(standIn);
        DestroyWindow(standIn);
    }
    c->windows.clear();
    std::map<uint32_t, Entry> objects;
    objects.swap(c->objects);
    for (auto& [objectId, entry] : objects)
        entry.object->Release();
}

HWND Server::StandIn(uint64_t id, Connection& c, uint64_t remote) {
    if (remote == 0)
        return nullptr;
    auto it = c.windows.find(remote);
    if (it != c.windows.end())
        return it->second;
    HWND hwnd =
        CreateWindowExW(0, kStandInClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!hwnd)
        return nullptr;
    c.windows[remote] = hwnd;
    standIns_[hwnd] = {id, remote};
    return hwnd;
}

void Server::Forward(HWND standIn, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = standIns_.find(standIn);
    if (it == standIns_.end())
        return;
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        auto found = connections_.find(it->second.first);
        if (found == connections_.end())
            return;
        c = found->second;
    }
    MarshalWriter packet;
    packet.U32(wire::kPost);
    packet.U32(0);
    packet.U64(it->second.second);
    packet.U32(message);
    packet.U64(static_cast<uint64_t>(wParam));
    packet.U64(static_cast<uint64_t>(lParam));
    Send(*c, packet);
}

HWND Context::Window(uint64_t remote) {
    return server_.StandIn(id_, c_, remote);
}

HRESULT ListenHook() {
    return TheServer().Listen();
}
void StopHook() {
    TheServer().Stop();
}

const bool g_installed = [] {
    SetLocalServerHooks({&ListenHook, &StopHook});
    return true;
}();

}  // namespace
}  // namespace vireola::com

ULONG CoAddRefServerProcess() {
    return ++vireola::com::g_serverProcessRefs;
}

ULONG CoReleaseServerProcess() {
    ULONG left = --vireola::com::g_serverProcessRefs;
    if (left == 0) {
        CoSuspendClassObjects();
        vireola::com::TheServer().StopListening();
    }
    return left;
}
