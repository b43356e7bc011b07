// Reads one HTTP/1.x answer from the bytes of a connection, as they come: the status line and header
// lines of each response (interim ones included), then the body of the final one, delimited by its
// length, by chunks or by the end of the connection. Everything is outside input: lines, chunk sizes
// and lengths are bounded and checked, and a malformed answer fails rather than being guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireola::winhttp {

class ResponseReader {
public:
    // Receives what is read, in order. Each returns false to stop the reading (kStopped).
    class Sink {
    public:
        // A status or header line as received, line end included; an empty line ("\r\n" or "\n")
        // ends a response's headers.
        virtual bool OnHeaderLine(std::string_view line) = 0;
        // The headers of a final response (status 200 or more) are in. The body follows unless the
        // sink stops here.
        virtual bool OnHead(int status) = 0;
        virtual bool OnBody(const char* data, size_t size) = 0;

    protected:
        ~Sink() = default;
    };

    enum class Result {
        kMore,           // more bytes are needed
        kDone,           // the answer is complete; bytes after it are not used
        kStopped,        // the sink stopped
        kMalformed,      // not an HTTP/1.x answer, or framed inconsistently
        kHeaderTooLong,  // one response's status and header lines exceed the limit
        kCutShort,       // the connection ended before the answer was complete
    };

    // `noBody`: the request was HEAD, whose answers carry none.
    ResponseReader(Sink* sink, bool noBody, size_t maxHeaderBytes);

    // Takes the next bytes received.
    Result Feed(const char* data, size_t size);
    // The peer ended the connection.
    Result End();

private:
    enum class Stage {
        kStatus,
        kHeaders,
        kLengthBody,
        kCloseBody,
        kChunkSize,
        kChunkData,
        kChunkEnd,
        kTrailers,
        kDone,
    };

    Result TakeLine(std::string_view line);
    Result StartResponse(std::string_view line);
    Result TakeHeader(std::string_view line);
    Result EndHeaders();
    Result TakeChunkSize(std::string_view line);
    size_t LineLimit() const;
    Result Fail(Result result);

    Sink* sink_;
    bool noBody_;
    size_t maxHeaderBytes_;
    Stage stage_ = Stage::kStatus;
    Result failure_ = Result::kMore;  // sticky once set
    std::string line_;                // a line not yet complete
    size_t headerBytes_ = 0;          // of the current response
    int status_ = 0;
    bool chunked_ = false;
    bool otherCoding_ = false;  // a transfer coding other than chunked: the body ends with the connection
    bool hasLength_ = false;
    uint64_t length_ = 0;  // the body's length, then what is left of the body or of the current chunk
};

}  // namespace vireola::winhttp
