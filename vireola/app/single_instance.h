// One player per user. The first process takes an exclusive lock on a file in the user's runtime
// folder and listens on a Unix socket beside it; a later process finds the lock taken, hands its
// arguments over the socket and ends. The folder is the user's alone (0700) and the running instance
// accepts only connections from processes of its own user, so no other user can start, stop or steer
// it, nor keep it from starting.
//
// Wire format (client to server): "VIR1", a 32-bit count, then per argument a 32-bit length and its
// bytes (lengths little-endian). The server answers one byte: 1 taken, 0 refused, 2 the running
// instance is ending (the later process waits until it has, and takes its place).
//
// Connections are served side by side, each bounded by one deadline for its whole message, so a
// client that sends slowly or not at all holds up nobody else.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

// Limits of what the running instance reads from one connection; all connections together hold at
// most kMaxForwardedBytes.
constexpr uint32_t kMaxForwardedArgs = 100000;
constexpr uint32_t kMaxForwardedArgBytes = 1u << 20;
constexpr uint64_t kMaxForwardedBytes = 64u << 20;

// Connections served side by side; beyond, the oldest unfinished one is dropped.
constexpr size_t kMaxInstanceClients = 16;

// The user's private folder for the program's local endpoints (vireola::com::RuntimeFolder): "" only
// when no folder of this user closed to others can be had anywhere.
std::string InstanceFolder();

class CInstanceChannel {
public:
    // Receives the arguments of another process of this user on the channel's thread; its result is
    // the answer to that process.
    using Receiver = std::function<bool(std::vector<std::string> args)>;

    // `frameTimeoutMs`: how long a connection may take to send its whole message.
    explicit CInstanceChannel(DWORD frameTimeoutMs = 5000) : m_frameTimeoutMs(frameTimeoutMs) {}
    ~CInstanceChannel();
    CInstanceChannel(const CInstanceChannel&) = delete;
    CInstanceChannel& operator=(const CInstanceChannel&) = delete;

    // Takes the lock of the folder; FALSE when another process holds it (or it cannot be opened).
    BOOL TryBecomeFirst(const std::string& folder);
    // Listens on the socket of the folder (the first process only). FALSE when it cannot.
    BOOL Listen(Receiver receiver);
    // From now on later processes are told that this one ends (they wait for it and take its place);
    // once it has returned, the receiver is called no more.
    void BeginEnding();
    // Stops listening (waits for the channel's thread); the lock is kept until destruction.
    void Stop();

private:
    struct Client;
    void Serve();
    // Takes what `client` sent; true when its connection is done with (answered or refused).
    bool Read(Client& client);
    void Answer(Client& client, char answer);

    const DWORD m_frameTimeoutMs;
    std::string m_folder;
    int m_lock = -1;
    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    Receiver m_receiver;
    std::mutex m_receiving;  // held while the receiver runs
    bool m_ending = false;
    std::thread m_thread;
};

// Hands args to the first process of folder: tries to connect until timeoutMs have passed (the first
// process may still be starting). S_OK when the running instance took them, S_FALSE when it refused
// them, E_PENDING when it is ending, E_FAIL when no instance answered in time.
HRESULT ForwardToRunningInstance(const std::string& folder, const std::vector<std::string>& args,
                                 DWORD timeoutMs);

enum class HandOver {
    kHandedOver,   // the running instance took the arguments
    kRefused,      // it refused them
    kBecameFirst,  // no instance runs (any more): `channel` holds the lock now
    kFailed,       // an instance holds the lock but did not answer
};
// What a start that finds the lock taken does: hands `args` over; when the running instance is
// ending, waits (at most `endingTimeoutMs`) until it has ended and takes its place; when nobody
// answers within `timeoutMs` (the first process may still be starting), fails.
HandOver HandOverOrBecomeFirst(CInstanceChannel& channel, const std::string& folder,
                               const std::vector<std::string>& args, DWORD timeoutMs, DWORD endingTimeoutMs);
