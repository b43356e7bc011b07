// A loopback HTTP service for tests: bound to 127.0.0.1 on a free port, it answers from a route
// table the test fills and logs every request it receives.
//
// Unknown routes answer 404. Fault modes (delays, slow bodies, dropped connections) wait on the
// service's stop signal, so Stop() and the destructor return promptly even in the middle of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireola::testing {

struct FakeRequest {
    std::string method;
    std::string path;
    std::string query;  // raw text after '?', empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Value of the first header with that name (case-insensitive), empty when absent.
    std::string Header(std::string_view name) const;
};

struct FakeResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Serve the body with byte ranges: "Range: bytes=N-" or "bytes=N-M" answers 206 with
    // Content-Range; a start past the end answers 416. Without a Range header the answer is 200.
    bool ranges = false;
    // With `ranges`: a strong ETag made from the body goes with the answer (unless `headers` has one),
    // and "If-Range" is honoured: a validator other than the ETag (or Last-Modified) of `headers` gets
    // the whole body (200). False: no ETag is made.
    bool validator = true;
    // With `ranges`: the range asked for is served whatever "If-Range" says, as by a server that
    // ignores it.
    bool ignoresIfRange = false;
    // Wait this long before answering at all (headers included).
    std::chrono::milliseconds delay{0};
    // Send the body in pieces of `chunkSize` bytes with `chunkInterval` between them (0 = at once).
    std::size_t chunkSize = 0;
    std::chrono::milliseconds chunkInterval{0};
    // Announce the full length, send this many body bytes, then close the connection.
    std::size_t dropAfter = std::size_t(-1);
    // Called on the service's thread before each piece of the body is sent, with the piece's offset
    // in the body; it may block (a test's gate), but must let go once the test ends.
    std::function<void(std::size_t offset)> beforeChunk;
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

enum class FakeScheme { kHttp, kHttps };

class FakeService {
public:
    // Starts serving at once; throws std::runtime_error when no port can be bound. kHttps serves TLS
    // with a fresh self-signed certificate for 127.0.0.1, which no client trusts.
    explicit FakeService(FakeScheme scheme = FakeScheme::kHttp);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int Port() const;
    // "http://127.0.0.1:<port>" (or https) + path.
    std::string Url(std::string_view path) const;
    std::u16string UrlW(std::string_view path) const;
    // The self-signed certificate of a kHttps service in PEM form (empty for kHttp), for clients a
    // test tells to trust it.
    std::string CertificatePem() const;

    // Method "" matches any method. A later route for the same method and path replaces the earlier.
    void Route(std::string method, std::string path, FakeResponse response);
    void Route(std::string method, std::string path, FakeHandler handler);

    std::vector<FakeRequest> Requests() const;
    void ClearRequests();

    // Stops serving and releases every waiting fault; idempotent.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vireola::testing
