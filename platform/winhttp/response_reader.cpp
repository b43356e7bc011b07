/*
 * Turns the bytes of a connection into calls on a sink, as a state machine that keeps its place
 * between calls. Feed passes body bytes straight on and gathers other bytes in line_ up to a '\n';
 * TakeLine then gives the finished line to the handler of the current stage, which may move stage_
 * on. Header lines fill in the framing fields, and EndHeaders picks the body's stage from them. A
 * failure is kept in failure_ and returned by later calls. Callers Feed until the result is not
 * kMore, and call End when the connection closes.
 */
#include "platform/winhttp/response_reader.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace vireola::winhttp {
namespace {

// A chunk-size line with its extensions; real ones are a few bytes.
constexpr size_t kMaxChunkLine = 4096;

// A bare '\n' ends a line just as "\r\n" does; at most one '\r' is removed.
std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool NameIs(std::string_view name, std::string_view wanted) {
    return name.size() == wanted.size() && strncasecmp(name.data(), wanted.data(), name.size()) == 0;
}

// "HTTP/1.1 200 OK": the status, or 0 when the line is not a status line.
int StatusOf(std::string_view line) {
    if (line.substr(0, 5) != "HTTP/")
        return 0;
    size_t i = 5;
    // Takes one to three digits starting at i and leaves i just after them; false when there are
    // none.
    const auto digits = [&] {
        const size_t from = i;
        while (i < line.size() && IsDigit(line[i]) && i - from < 3)
            ++i;
        return i > from;
    };
    if (!digits() || i >= line.size() || line[i++] != '.' || !digits())
        return 0;
    // For "HTTP/1.1 200 OK", i is 8 here, at the space, and the status digits are at 9 to 11. The
    // size test comes first so that these reads stay inside the line.
    if (i + 4 > line.size() || line[i] != ' ' || !IsDigit(line[i + 1]) || !IsDigit(line[i + 2]) ||
        !IsDigit(line[i + 3]))
        return 0;
    // The status has exactly three digits: "HTTP/1.1 2000" is refused, while a line ending right
    // after "200" is accepted.
    if (i + 4 < line.size() && line[i + 4] != ' ')
        return 0;
    const int status = (line[i + 1] - '0') * 100 + (line[i + 2] - '0') * 10 + (line[i + 3] - '0');
    return status >= 100 ? status : 0;
}

// A Content-Length value: digits, or a list of the same digits ("5, 5"). False when malformed or
// past what a length can be.
bool ParseLength(std::string_view value, uint64_t* length) {
    bool any = false;
    while (true) {
        const size_t comma = value.find(',');
        const std::string_view item = Trim(value.substr(0, comma));
        // Eighteen digits stay below 2^63, so the sum below cannot overflow. An empty item, as in
        // "5,", is malformed.
        if (item.empty() || item.size() > 18 || !std::all_of(item.begin(), item.end(), IsDigit))
            return false;
        uint64_t n = 0;
        for (char c : item)
            n = n * 10 + static_cast<uint64_t>(c - '0');
        // For "5, 5" the first round stores 5 and the second must find 5 again; "5, 6" fails here.
        if (any && n != *length)
            return false;
        *length = n;
        any = true;
        if (comma == value.npos)
            return true;
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

ResponseReader::ResponseReader(Sink* sink, bool noBody, size_t maxHeaderBytes)
    : sink_(sink), noBody_(noBody), maxHeaderBytes_(maxHeaderBytes) {}

ResponseReader::Result ResponseReader::Fail(Result result) {
    failure_ = result;
    return result;
}

// Header and trailer lines share one budget, so a line may use only what earlier ones left: with a
// maximum of 100 and 90 bytes taken, 10 remain. The min keeps the subtraction from wrapping.
size_t ResponseReader::LineLimit() const {
    switch (stage_) {
        case Stage::kStatus:
        case Stage::kHeaders:
        case Stage::kTrailers:
            return maxHeaderBytes_ - std::min(headerBytes_, maxHeaderBytes_);
        default:
            return kMaxChunkLine;
    }
}

ResponseReader::Result ResponseReader::Feed(const char* data, size_t size) {
    if (failure_ != Result::kMore)
        return failure_;
    size_t i = 0;
    while (i < size && stage_ != Stage::kDone) {
        const size_t left = size - i;
        switch (stage_) {
            case Stage::kLengthBody:
            case Stage::kChunkData: {
                // length_ is above zero in both stages, so each round moves forward and the sink
                // gets at least one byte. With 10 bytes left to read and 4 received, 4 go out and
                // 6 remain.
                const size_t n = static_cast<size_t>(std::min<uint64_t>(length_, left));
                if (!sink_->OnBody(data + i, n))
                    return Fail(Result::kStopped);
                i += n;
                length_ -= n;
                // A chunk's data is followed by its own line end, which kChunkEnd checks; a body
                // with a length ends at its last byte.
                if (length_ == 0)
                    stage_ = stage_ == Stage::kLengthBody ? Stage::kDone : Stage::kChunkEnd;
                break;
            }
            case Stage::kCloseBody:
                if (!sink_->OnBody(data + i, left))
                    return Fail(Result::kStopped);
                i = size;
                break;
            default: {
                const void* end = std::memchr(data + i, '\n', left);
                const size_t take =
                    end ? static_cast<size_t>(static_cast<const char*>(end) - (data + i)) + 1 : left;
                // Checked before appending, and counting the part already held, so an endless line
                // cannot grow line_ past the limit however it is split between calls.
                if (line_.size() + take > LineLimit()) {
                    const bool head = stage_ == Stage::kStatus || stage_ == Stage::kHeaders;
                    return Fail(head ? Result::kHeaderTooLong : Result::kMalformed);
                }
                line_.append(data + i, take);
                i += take;
                if (!end)
                    break;
                // The handlers take views, so the text moves to a local that outlives them; the
                // clear gives line_ a known empty state for the next line.
                const std::string line = std::move(line_);
                line_.clear();
                const Result result = TakeLine(line);
                if (result != Result::kMore)
                    return result;
            }
        }
    }
    return stage_ == Stage::kDone ? Result::kDone : Result::kMore;
}

ResponseReader::Result ResponseReader::End() {
    if (failure_ != Result::kMore)
        return failure_;
    // Only a body without length or chunks may end this way. In any other unfinished stage the
    // close means the answer was cut short.
    if (stage_ == Stage::kCloseBody)
        stage_ = Stage::kDone;
    return stage_ == Stage::kDone ? Result::kDone : Fail(Result::kCutShort);
}

ResponseReader::Result ResponseReader::TakeLine(std::string_view line) {
    const std::string_view content = WithoutLineEnd(line);
    switch (stage_) {
        case Stage::kStatus:
            // Empty lines before the status count too, so a run of them ends at the limit.
            headerBytes_ += line.size();
            if (content.empty())
                return Result::kMore;  // stray line ends before a response are tolerated
            return StartResponse(line);
        case Stage::kHeaders:
            headerBytes_ += line.size();
            return TakeHeader(line);
        case Stage::kChunkSize:
            return TakeChunkSize(content);
        case Stage::kChunkEnd:
            if (!content.empty())
                return Fail(Result::kMalformed);
            stage_ = Stage::kChunkSize;
            return Result::kMore;
        case Stage::kTrailers:
            headerBytes_ += line.size();
            if (!content.empty())
                return Result::kMore;  // trailer fields are not used
            stage_ = Stage::kDone;
            return Result::kDone;
        default:
            return Fail(Result::kMalformed);
    }
}

ResponseReader::Result ResponseReader::StartResponse(std::string_view line) {
    status_ = StatusOf(WithoutLineEnd(line));
    if (status_ == 0)
        return Fail(Result::kMalformed);
    // Each response starts with clean framing; otherwise a length in an interim answer would apply
    // to the final one.
    chunked_ = otherCoding_ = hasLength_ = false;
    length_ = 0;
    stage_ = Stage::kHeaders;
    return sink_->OnHeaderLine(line) ? Result::kMore : Fail(Result::kStopped);
}

ResponseReader::Result ResponseReader::TakeHeader(std::string_view line) {
    if (!sink_->OnHeaderLine(line))
        return Fail(Result::kStopped);
    const std::string_view content = WithoutLineEnd(line);
    if (content.empty())
        return EndHeaders();
    const size_t colon = content.find(':');
    if (content[0] == ' ' || content[0] == '\t' || colon == content.npos)
        return Result::kMore;  // a folded line or one without a name: neither frames the body
    const std::string_view name = Trim(content.substr(0, colon));
    const std::string_view value = Trim(content.substr(colon + 1));
    if (NameIs(name, "Content-Length")) {
        uint64_t length = 0;
        // A repeated Content-Length is accepted only if it agrees with the earlier one, since two
        // different lengths leave the body's end undecided.
        if (!ParseLength(value, &length) || (hasLength_ && length != length_))
            return Fail(Result::kMalformed);
        hasLength_ = true;
        length_ = length;
    } else if (NameIs(name, "Transfer-Encoding")) {
        // The last coding decides: only a body whose last coding is chunked has chunks to read.
        const std::string_view last =
            Trim(value.substr(value.rfind(',') == value.npos ? 0 : value.rfind(',') + 1));
        // "gzip, chunked" gives "chunked" here, while "chunked, gzip" gives "gzip" and sets
        // otherCoding_. A later Transfer-Encoding line replaces the result of an earlier one.
        chunked_ = NameIs(last, "chunked");
        otherCoding_ = !chunked_;
    }
    return Result::kMore;
}

ResponseReader::Result ResponseReader::EndHeaders() {
    if (status_ < 200) {
        if (status_ == 101)  // nothing asks to switch protocols
            return Fail(Result::kMalformed);
        stage_ = Stage::kStatus;  // an interim answer: the real one follows
        // Each interim answer gets the full header budget again, and so does the response after
        // it.
        headerBytes_ = 0;
        return Result::kMore;
    }
    if (!sink_->OnHead(status_))
        return Fail(Result::kStopped);
    // The order matters: these answers have no body even when their headers give a length, and
    // chunked is tested before hasLength_, so it overrides a length as well.
    if (noBody_ || status_ == 204 || status_ == 304) {
        stage_ = Stage::kDone;
    } else if (chunked_) {
        stage_ = Stage::kChunkSize;
    } else if (otherCoding_ || !hasLength_) {
        stage_ = Stage::kCloseBody;  // a coding other than chunked wins over a length
    } else {
        stage_ = length_ == 0 ? Stage::kDone : Stage::kLengthBody;
    }
    return stage_ == Stage::kDone ? Result::kDone : Result::kMore;
}

ResponseReader::Result ResponseReader::TakeChunkSize(std::string_view line) {
    const std::string_view size = Trim(line.substr(0, line.find(';')));
    // Fifteen hex digits stay below 2^60, so n cannot overflow. "1A;x=1" is cut to "1A", which
    // gives 1 * 16 + 10 = 26.
    if (size.empty() || size.size() > 15)
        return Fail(Result::kMalformed);
    uint64_t n = 0;
    for (char c : size) {
        const int digit = IsDigit(c)               ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0)
            return Fail(Result::kMalformed);
        n = n * 16 + static_cast<uint64_t>(digit);
    }
    if (n == 0) {
        stage_ = Stage::kTrailers;
        // The trailers get a budget of their own, apart from what the headers used.
        headerBytes_ = 0;
    } else {
        length_ = n;
        stage_ = Stage::kChunkData;
    }
    return Result::kMore;
}

}  // namespace vireola::winhttp
