// Out-of-process COM: local servers started by activation, the calls to their objects, and the
// per-interface proxies and stubs that carry those calls. Link platform_com_local to use it.
//
// Differs from Windows:
// - A class is served out of process when its <file> in the manifest carries server="local"; the
//   file is the server program. CoCreateInstance/CoGetClassObject with CLSCTX_LOCAL_SERVER connect
//   to the program's socket "<file name>.sock" in the user's runtime folder (RuntimeFolder below),
//   and when nobody listens there, start the program by argument vector (no shell) with the word
//   "-Embedding" in a session of its own, and wait until it listens or ends.
// - Both ends check the other's user id (SO_PEERCRED): a peer of another user is refused
//   (E_ACCESSDENIED on the client; the server drops the connection).
// - There is no general marshaller: an interface crosses only when a marshaler is registered for it
//   (RegisterInterfaceMarshaler), in both programs. Interface pointers are not passed as arguments;
//   window handles are (MarshalWriter::Window): the server gets a stand-in message-only window on
//   its own thread, and messages from WM_APP to 0xBFFF posted to it are posted to the client's
//   window, which must be one the client passed over the same connection.
// - The server serves every call on the thread that registered its class objects, from its message
//   loop (a hidden message-only window receives them). One server program runs per user: a second
//   one fails CoRegisterClassObject with HRESULT_FROM_WIN32(ERROR_SERVICE_ALREADY_RUNNING).
// - A server that cannot start gives CO_E_SERVER_EXEC_FAILURE; one that ends or drops the
//   connection during a call gives RPC_E_DISCONNECTED; one that does not answer within the call
//   time-out (60 s unless changed) gives RPC_E_TIMEOUT. A client that goes away has its objects
//   released by the server.
// - Object identity across the process boundary is not kept: each QueryInterface through a proxy
//   for another interface gives a new proxy.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/com/object.h"

#define ERROR_SERVICE_ALREADY_RUNNING 1056L

// Process reference count of a local server: CoReleaseServerProcess returns the new count, and
// suspends the class objects when it reaches 0 (later activation requests get CO_E_SERVER_STOPPING).
ULONG CoAddRefServerProcess();
ULONG CoReleaseServerProcess();

namespace vireola::com {

// The user's private folder for local endpoints, made with mode 0700 when missing and taken only
// when it is a directory (not a link) of this user closed to others: $XDG_RUNTIME_DIR/vireola, else
// ${TMPDIR:-/tmp}/vireola-<uid>, else ${XDG_CACHE_HOME:-$HOME/.cache}/vireola-runtime. Empty only
// when none of them can be had.
std::string RuntimeFolder();

// Whether the peer of a connected Unix socket runs as `uid`.
bool PeerHasUid(int fd, uid_t uid);
// The user id a client expects of its servers (getuid() unless a test sets another).
void SetExpectedServerUidForTesting(uid_t uid);
// Longest wait for the answer of one call, in milliseconds (0: the default of 60 s).
void SetLocalCallTimeout(unsigned ms);

// Builds the arguments of a call or its answer.
class MarshalWriter {
public:
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void Guid(const GUID& g);
    // A null text is kept apart from an empty one.
    void Text(LPCWSTR text);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Reads what a MarshalWriter wrote; every getter fails (false) past the end or on a malformed value,
// and the reader then stays failed.
class MarshalReader {
public:
    MarshalReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool U32(uint32_t* v);
    bool I32(int32_t* v);
    bool U64(uint64_t* v);
    bool Guid(GUID* g);
    // Texts longer than 65536 characters are refused.
    bool Text(std::u16string* text, bool* isNull = nullptr);
    bool AtEnd() const { return ok_ && pos_ == size_; }
    bool ok() const { return ok_; }

private:
    bool Take(void* out, size_t n);
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

class Channel;

// A client's reference to one interface of a server object; proxies hold one each. Dropping it
// releases the server's reference.
class RemoteRef {
public:
    RemoteRef(std::shared_ptr<Channel> channel, uint32_t id, const IID& iid);
    ~RemoteRef();
    RemoteRef(const RemoteRef&) = delete;
    RemoteRef& operator=(const RemoteRef&) = delete;

    // Sends one call and waits for its answer; `out` reads the answer's values. Answers the
    // server's result, or a transport failure (RPC_E_DISCONNECTED, RPC_E_TIMEOUT).
    HRESULT Call(uint32_t method, const MarshalWriter& in, std::vector<uint8_t>* out);
    // Writes a window handle into a call; the server may then post to that window.
    void Window(MarshalWriter& in, HWND hwnd);
    // A new reference to another interface of the same object.
    HRESULT QueryInterface(REFIID iid, void** ppv);

private:
    std::shared_ptr<Channel> channel_;
    uint32_t id_;
    IID iid_;
};

// What the server's stub may ask about the call it runs.
class StubContext {
public:
    virtual ~StubContext() = default;
    // The stand-in for a window handle the client wrote (null for 0).
    virtual HWND Window(uint64_t remote) = 0;
    // The client's process id.
    virtual pid_t ClientProcessId() const = 0;
};

struct InterfaceMarshaler {
    IID iid;
    // Client side: a proxy for `iid` that owns `ref`; on failure the ref is dropped.
    HRESULT (*makeProxy)(std::unique_ptr<RemoteRef> ref, void** ppv);
    // Server side: runs call `method` on `object` (a pointer of this interface). An answer that is
    // not a failure carries `out`.
    HRESULT(*invoke)
    (IUnknown* object, uint32_t method, MarshalReader& in, MarshalWriter& out, StubContext& context);
};

// Registers (or replaces) the marshaler of an interface for this process.
void RegisterInterfaceMarshaler(const InterfaceMarshaler& marshaler);

// A proxy's IUnknown: reference counting, the proxy's own interface and IUnknown; other
// interfaces are asked of the server.
template <class I>
class Proxy : public Counted<I, I> {
public:
    explicit Proxy(std::unique_ptr<RemoteRef> ref) : ref_(std::move(ref)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv && riid != IID_IUnknown && riid != __uuidof(I)) {
            *ppv = nullptr;
            return ref_->QueryInterface(riid, ppv);
        }
        return Counted<I, I>::QueryInterface(riid, ppv);
    }

    template <class P>
    static HRESULT Make(std::unique_ptr<RemoteRef> ref, void** ppv) {
        auto* proxy = new P(std::move(ref));
        *ppv = static_cast<I*>(proxy);
        return S_OK;
    }

protected:
    RemoteRef& Remote() { return *ref_; }

private:
    std::unique_ptr<RemoteRef> ref_;
};

}  // namespace vireola::com
