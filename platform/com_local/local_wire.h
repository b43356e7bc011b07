// Internal: the packets between a local server and its clients (one SOCK_SEQPACKET message each).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com_local/local_server.h"

namespace vireola::com::wire {

enum Kind : uint32_t {
    kCreate = 1,   // client: call, clsid, iid             -> kReply: hr, object id
    kCall = 2,     // client: call, object, method, args   -> kReply: hr, results
    kQuery = 3,    // client: call, object, iid             -> kReply: hr, object id
    kRelease = 4,  // client: 0, object                     (no answer)
    kReply = 5,    // server: call, hr, values
    kPost = 6,     // server: 0, window, message, wParam, lParam
};

// Largest packet either side sends or accepts.
inline constexpr size_t kMaxPacket = 64 * 1024;

// The socket of a server program in the runtime folder ("" when there is no usable folder).
std::string SocketPath(const std::string& serverFile);

// Sends one packet; false when the peer is gone.
bool Send(int fd, const MarshalWriter& packet);
// Receives one packet; false at the end of the connection or on an error.
bool Receive(int fd, std::vector<uint8_t>* packet);

// The marshaler registered for an interface; false when none is.
bool FindMarshaler(const IID& iid, InterfaceMarshaler* out);

}  // namespace vireola::com::wire
