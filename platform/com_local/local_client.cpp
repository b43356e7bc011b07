// Out-of-process activation, client side: the channel to a server program (started when it does
// not listen), class-object and object proxies; and what both sides share: the runtime folder, the
// peer check, the packets and the marshaler table.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/com/activation_hooks.h"
#include "platform/com_local/local_wire.h"
#include "platform/kernel/child_reaper.h"
#include "platform/ui/winuser.h"
// After the COM headers: these define LOCK_EX and friends as macros.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vireola::com {
namespace {

std::atomic<uid_t> g_expectedServerUid{getuid()};
std::atomic<unsigned> g_callTimeoutMs{0};
constexpr unsigned kDefaultCallTimeoutMs = 60000;
// Longest wait for a started server to listen.
constexpr int kStartTimeoutMs = 30000;

std::mutex& MarshalerMutex() {
    static std::mutex m;
    return m;
}
std::map<IID, InterfaceMarshaler>& Marshalers() {
    static auto* table = new std::map<IID, InterfaceMarshaler>;
    return *table;
}

bool IsPostable(UINT message) {
    return message >= 0x8000 && message <= 0xBFFF;
}

}  // namespace

// ---- Shared by both sides ----

namespace {

// `path` made with mode 0700 when missing; true when it is a folder (not a link) of this user that
// nobody else can use.
bool PrivateFolder(const std::string& path) {
    mkdir(path.c_str(), 0700);
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

}  // namespace

std::string RuntimeFolder() {
    // The session's runtime folder; else one of this user's own in the temporary folder; else, when
    // someone else took that name, one in the user's cache folder.
    std::vector<std::string> candidates;
    if (std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR"); !runtime.empty())
        candidates.push_back(runtime + "/vireola");
    std::string temp = AbsoluteVariable("TMPDIR");
    candidates.push_back((temp.empty() ? std::string("/tmp") : temp) + "/vireola-" +
                         std::to_string(getuid()));
    std::string cache = AbsoluteVariable("XDG_CACHE_HOME");
    if (std::string home = AbsoluteVariable("HOME"); cache.empty() && !home.empty())
        cache = home + "/.cache";
    if (!cache.empty()) {
        mkdir(cache.c_str(), 0700);  // a fresh account may have none yet
        candidates.push_back(cache + "/vireola-runtime");
    }
    for (const std::string& folder : candidates)
        if (PrivateFolder(folder))
            return folder;
    return {};
}

bool PeerHasUid(int fd, uid_t uid) {
    struct ucred cred;
    socklen_t size = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred))
        return false;
    return cred.uid == uid;
}

void SetExpectedServerUidForTesting(uid_t uid) {
    g_expectedServerUid = uid;
}

void SetLocalCallTimeout(unsigned ms) {
    g_callTimeoutMs = ms;
}

void MarshalWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void MarshalWriter::U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
}

void MarshalWriter::Guid(const GUID& g) {
    const auto* p = reinterpret_cast<const uint8_t*>(&g);
    bytes_.insert(bytes_.end(), p, p + sizeof(GUID));
}

void MarshalWriter::Text(LPCWSTR text) {
    if (!text) {
        U32(0xFFFFFFFFu);
        return;
    }
    size_t n = std::char_traits<char16_t>::length(text);
    U32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        bytes_.push_back(static_cast<uint8_t>(text[i]));
        bytes_.push_back(static_cast<uint8_t>(text[i] >> 8));
    }
}

bool MarshalReader::Take(void* out, size_t n) {
    if (!ok_ || size_ - pos_ < n)
        return ok_ = false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
}

bool MarshalReader::U32(uint32_t* v) {
    uint8_t b[4];
    if (!Take(b, 4))
        return false;
    *v = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    return true;
}

bool MarshalReader::I32(int32_t* v) {
    uint32_t u;
    if (!U32(&u))
        return false;
    *v = static_cast<int32_t>(u);
    return true;
}

bool MarshalReader::U64(uint64_t* v) {
    uint32_t lo, hi;
    if (!U32(&lo) || !U32(&hi))
        return false;
    *v = lo | (uint64_t(hi) << 32);
    return true;
}

bool MarshalReader::Guid(GUID* g) {
    return Take(g, sizeof(GUID));
}

bool MarshalReader::Text(std::u16string* text, bool* isNull) {
    uint32_t n;
    if (!U32(&n))
        return false;
    if (isNull)
        *isNull = n == 0xFFFFFFFFu;
    text->clear();
    if (n == 0xFFFFFFFFu)
        return true;
    if (n > 65536 || size_ - pos_ < size_t(n) * 2)
        return ok_ = false;
    text->resize(n);
    for (uint32_t i = 0; i < n; ++i, pos_ += 2)
        (*text)[i] = static_cast<char16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    return true;
}

void RegisterInterfaceMarshaler(const InterfaceMarshaler& marshaler) {
    std::lock_guard lock(MarshalerMutex());
    Marshalers()[marshaler.iid] = marshaler;
}

namespace wire {

bool FindMarshaler(const IID& iid, InterfaceMarshaler* out) {
    std::lock_guard lock(MarshalerMutex());
    auto it = Marshalers().find(iid);
    if (it == Marshalers().end()) {
        if (debug::On(debug::Area::com)) {
            OLECHAR text[40] = {};
            StringFromGUID2(iid, text, 40);
            debug::Trace(debug::Area::com, "no marshaler for the interface %s", Utf16ToUtf8(text).c_str());
        }
        return false;
    }
    *out = it->second;
    return true;
}

std::string SocketPath(const std::string& serverFile) {
    std::string folder = RuntimeFolder();
    if (folder.empty())
        return {};
    std::string path = folder + "/" + std::filesystem::path(serverFile).filename().string() + ".sock";
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

bool Send(int fd, const MarshalWriter& packet) {
    const auto& bytes = packet.Bytes();
    if (bytes.size() > kMaxPacket)
        return false;
    ssize_t n;
    do {
        n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

bool Receive(int fd, std::vector<uint8_t>* packet) {
    packet->resize(kMaxPacket);
    ssize_t n;
    do {
        n = recv(fd, packet->data(), packet->size(), MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || static_cast<size_t>(n) > kMaxPacket)
        return false;
    packet->resize(static_cast<size_t>(n));
    return true;
}

}  // namespace wire

// ---- Client side ----

// One connection to a server program, shared by every proxy of this process that reaches it.
class Channel {
public:
    explicit Channel(int fd) : fd_(fd), reader_([this] { ReadLoop(); }) {}
    ~Channel() {
        shutdown(fd_, SHUT_RDWR);
        reader_.join();
        close(fd_);
    }

    bool Closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // Sends a packet of `kind` with `payload` and waits for its answer: the server's result, with
    // the values that follow it in `reply`.
    HRESULT Transact(uint32_t kind, const MarshalWriter& payload, std::vector<uint8_t>* reply) {
        uint32_t call;
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return RPC_E_DISCONNECTED;
            call = nextCall_++;
            if (nextCall_ == 0)
                nextCall_ = 1;
        }
        MarshalWriter packet;
        packet.U32(kind);
        packet.U32(call);
        packet.Bytes().insert(packet.Bytes().end(), payload.Bytes().begin(), payload.Bytes().end());
        if (!wire::Send(fd_, packet))
            return RPC_E_DISCONNECTED;
        unsigned ms = g_callTimeoutMs ? g_callTimeoutMs.load() : kDefaultCallTimeoutMs;
        std::unique_lock lock(mutex_);
        bool answered = done_.wait_for(lock, std::chrono::milliseconds(ms),
                                       [&] { return closed_ || replies_.count(call); });
        auto it = replies_.find(call);
        if (it == replies_.end())
            return answered ? RPC_E_DISCONNECTED : RPC_E_TIMEOUT;
        std::vector<uint8_t> bytes = std::move(it->second);
        replies_.erase(it);
        lock.unlock();
        MarshalReader reader(bytes.data(), bytes.size());
        int32_t hr;
        if (!reader.I32(&hr))
            return RPC_E_INVALID_DATA;
        if (reply)
            reply->assign(bytes.begin() + 4, bytes.end());
        return hr;
    }

    void SendRelease(uint32_t id) {
        MarshalWriter packet;
        packet.U32(wire::kRelease);
        packet.U32(0);
        packet.U32(id);
        wire::Send(fd_, packet);
    }

    void AllowWindow(HWND hwnd) {
        std::lock_guard lock(mutex_);
        windows_.insert(reinterpret_cast<uint64_t>(hwnd));
    }

private:
    void ReadLoop() {
        std::vector<uint8_t> packet;
        while (wire::Receive(fd_, &packet)) {
            MarshalReader reader(packet.data(), packet.size());
            uint32_t kind, call;
            if (!reader.U32(&kind) || !reader.U32(&call))
                break;
            if (kind == wire::kReply) {
                std::lock_guard lock(mutex_);
                replies_[call].assign(packet.begin() + 8, packet.end());
                done_.notify_all();
            } else if (kind == wire::kPost) {
                uint64_t window, wParam, lParam;
                uint32_t message;
                if (!reader.U64(&window) || !reader.U32(&message) || !reader.U64(&wParam) ||
                    !reader.U64(&lParam) || !IsPostable(message))
                    continue;
                bool allowed;
                {
                    std::lock_guard lock(mutex_);
                    allowed = windows_.count(window) != 0;
                }
                if (allowed)
                    PostMessageW(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
                                 static_cast<LPARAM>(lParam));
            }
        }
        std::lock_guard lock(mutex_);
        closed_ = true;
        done_.notify_all();
    }

    int fd_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool closed_ = false;
    uint32_t nextCall_ = 1;
    std::map<uint32_t, std::vector<uint8_t>> replies_;
    std::set<uint64_t> windows_;
    std::thread reader_;  // last: it starts in the constructor and reads the members above
};

namespace {

// Connects to a listening server; E_ACCESSDENIED for a server of another user.
HRESULT Connect(const std::string& socketPath, int* out) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return CO_E_SERVER_EXEC_FAILURE;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    if (!PeerHasUid(fd, g_expectedServerUid)) {
        close(fd);
        return E_ACCESSDENIED;
    }
    *out = fd;
    return S_OK;
}

// Starts the server program in a session of its own and waits until it listens or ends. The program
// is told the descriptor on which to say it listens. posix_spawn, not fork: a fork copies the page
// tables of the whole process, and every page the process then writes before the child has gone on
// to exec is copied again (a hundred thousand songs' worth in the list's process).
void StartServer(const std::string& program) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        debug::Trace(debug::Area::com, "server %s: cannot start: %s", program.c_str(), std::strerror(errno));
        return;
    }
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VIREOLA_COM_READY_FD=", 21) != 0)
            envText.emplace_back(*e);
    envText.emplace_back("VIREOLA_COM_READY_FD=3");
    std::vector<char*> envp;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string embedding = "-Embedding";
    std::string path = program;
    char* argv[] = {path.data(), embedding.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (null >= 0)
        posix_spawn_file_actions_adddup2(&actions, null, 0);
    // Also when the pipe's end is 3 already: dup2 onto itself then clears close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t server = 0;
    const int failed = posix_spawn(&server, argv[0], &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (null >= 0)
        close(null);
    if (failed) {
        debug::Trace(debug::Area::com, "server %s: cannot start: %s", program.c_str(), std::strerror(failed));
        close(ready[0]);
        return;
    }
    // The server outlives its start and most likely this process; it is reaped if it ends first.
    kernel::ReapWhenEnded(server);
    pollfd p{ready[0], POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, kStartTimeoutMs);
    } while (n < 0 && errno == EINTR);
    char byte;
    const bool listens = n > 0 && read(ready[0], &byte, 1) == 1;
    debug::Trace(debug::Area::com, "server %s: started; %s", program.c_str(),
                 listens ? "it listens"
                 : n > 0 ? "it ended without listening"
                         : "no word that it listens");
    close(ready[0]);
}

std::mutex& ChannelsMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::weak_ptr<Channel>>& Channels() {
    static auto* table = new std::map<std::string, std::weak_ptr<Channel>>;
    return *table;
}

// The open channel to a server program, started when needed. `fresh` drops a channel that
// answered as if its server were going away.
HRESULT OpenChannel(const std::string& program, bool fresh, std::shared_ptr<Channel>* out) {
    std::lock_guard lock(ChannelsMutex());
    std::weak_ptr<Channel>& slot = Channels()[program];
    if (auto channel = slot.lock(); channel && !fresh && !channel->Closed()) {
        *out = channel;
        return S_OK;
    }
    std::string socketPath = wire::SocketPath(program);
    if (socketPath.empty()) {
        debug::Trace(debug::Area::com, "server %s: no private runtime folder, or its socket name is too long",
                     program.c_str());
        return CO_E_SERVER_EXEC_FAILURE;
    }
    int fd;
    HRESULT hr = Connect(socketPath, &fd);
    // A server that is ending may still hold the right to serve when the new one starts: then the
    // new one ends at once, and the next one takes over.
    for (int attempt = 0; attempt < 3 && hr == CO_E_SERVER_EXEC_FAILURE; ++attempt) {
        StartServer(program);
        hr = Connect(socketPath, &fd);
    }
    if (FAILED(hr)) {
        debug::Trace(debug::Area::com, "server %s: cannot connect to %s: %s", program.c_str(),
                     socketPath.c_str(),
                     hr == E_ACCESSDENIED ? "it runs as another user" : "it does not listen");
        return hr;
    }
    *out = std::make_shared<Channel>(fd);
    slot = *out;
    return S_OK;
}

HRESULT MakeProxy(std::shared_ptr<Channel> channel, uint32_t id, REFIID riid, void** ppv) {
    InterfaceMarshaler marshaler;
    if (!wire::FindMarshaler(riid, &marshaler))
        return E_NOINTERFACE;
    return marshaler.makeProxy(std::make_unique<RemoteRef>(std::move(channel), id, riid), ppv);
}

bool CanMarshal(REFIID riid) {
    InterfaceMarshaler marshaler;
    return wire::FindMarshaler(riid, &marshaler);
}

// Asks the server for an object (a transaction of `kind` answered with the object's id) and makes the
// proxy of `riid` on it; or the transaction's failure.
HRESULT RequestProxy(const std::shared_ptr<Channel>& channel, uint32_t kind, const MarshalWriter& args,
                     REFIID riid, void** ppv) {
    std::vector<uint8_t> reply;
    HRESULT hr = channel->Transact(kind, args, &reply);
    if (FAILED(hr))
        return hr;
    MarshalReader reader(reply.data(), reply.size());
    uint32_t id;
    if (!reader.U32(&id))
        return RPC_E_INVALID_DATA;
    return MakeProxy(channel, id, riid, ppv);
}

// The class object of a class served by a program: each instance is made in the server.
class ClassFactoryProxy final : public Object<IClassFactory> {
public:
    ClassFactoryProxy(std::string program, const CLSID& clsid, std::shared_ptr<Channel> channel)
        : program_(std::move(program)), clsid_(clsid), channel_(std::move(channel)) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (!CanMarshal(riid))
            return E_NOINTERFACE;
        MarshalWriter args;
        args.Guid(clsid_);
        args.Guid(riid);
        HRESULT hr = RequestProxy(channel_, wire::kCreate, args, riid, ppv);
        if (hr == RPC_E_DISCONNECTED || hr == CO_E_SERVER_STOPPING) {
            // The server was ending when we reached it: start a new one, once.
            if (FAILED(OpenChannel(program_, true, &channel_)))
                return hr;
            hr = RequestProxy(channel_, wire::kCreate, args, riid, ppv);
        }
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::string program_;
    CLSID clsid_;
    std::shared_ptr<Channel> channel_;
};

HRESULT ActivateLocal(const std::string& program, REFCLSID clsid, REFIID riid, void** ppv) {
    std::shared_ptr<Channel> channel;
    HRESULT hr = OpenChannel(program, false, &channel);
    if (FAILED(hr))
        return hr;
    auto* factory = new ClassFactoryProxy(program, clsid, std::move(channel));
    hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

// Installed when this library is loaded, so linking it is enough to activate local servers.
const bool g_installed = [] {
    SetLocalActivator(&ActivateLocal);
    return true;
}();

}  // namespace

RemoteRef::RemoteRef(std::shared_ptr<Channel> channel, uint32_t id, const IID& iid)
    : channel_(std::move(channel)), id_(id), iid_(iid) {}

RemoteRef::~RemoteRef() {
    channel_->SendRelease(id_);
}

HRESULT RemoteRef::Call(uint32_t method, const MarshalWriter& in, std::vector<uint8_t>* out) {
    MarshalWriter args;
    args.U32(id_);
    args.Guid(iid_);
    args.U32(method);
    args.Bytes().insert(args.Bytes().end(), in.Bytes().begin(), in.Bytes().end());
    return channel_->Transact(wire::kCall, args, out);
}

void RemoteRef::Window(MarshalWriter& in, HWND hwnd) {
    if (!IsWindow(hwnd)) {
        in.U64(0);
        return;
    }
    channel_->AllowWindow(hwnd);
    in.U64(reinterpret_cast<uint64_t>(hwnd));
}

HRESULT RemoteRef::QueryInterface(REFIID iid, void** ppv) {
    if (!CanMarshal(iid))
        return E_NOINTERFACE;
    MarshalWriter args;
    args.U32(id_);
    args.Guid(iid);
    return RequestProxy(channel_, wire::kQuery, args, iid, ppv);
}

}  // namespace vireola::com
