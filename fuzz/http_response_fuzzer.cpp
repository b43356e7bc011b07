// An HTTP answer as a server may send it: read whole, and read again in pieces whose sizes the first
// byte picks. Both readings must agree, and what reaches the sink must stay within the input.
#include <cstdlib>
#include <string>

#include "platform/winhttp/response_reader.h"

namespace {

using vireola::winhttp::ResponseReader;

struct Collect : ResponseReader::Sink {
    std::string lines, body;
    int heads = 0;
    bool OnHeaderLine(std::string_view line) override {
        if (line.empty() || line.size() > 4096)
            std::abort();
        lines.append(line);
        return true;
    }
    bool OnHead(int status) override {
        if (status < 200 || status > 999)
            std::abort();
        ++heads;
        return true;
    }
    bool OnBody(const char* data, size_t size) override {
        if (size == 0 || heads != 1)
            std::abort();
        body.append(data, size);
        return true;
    }
};

ResponseReader::Result Read(const char* data, size_t size, bool noBody, size_t piece, Collect* sink) {
    ResponseReader reader(sink, noBody, 4096);
    ResponseReader::Result result = ResponseReader::Result::kMore;
    for (size_t at = 0; at < size && result == ResponseReader::Result::kMore; at += piece)
        result = reader.Feed(data + at, std::min(piece, size - at));
    return result == ResponseReader::Result::kMore ? reader.End() : result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool noBody = data[0] & 1;
    const size_t piece = 1 + (data[0] >> 1);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    --size;
    Collect whole, pieces;
    const auto a = Read(bytes, size, noBody, size ? size : 1, &whole);
    const auto b = Read(bytes, size, noBody, piece, &pieces);
    if (a != b || whole.lines != pieces.lines || whole.body != pieces.body || whole.heads != pieces.heads)
        std::abort();
    if (whole.lines.size() + whole.body.size() > size || whole.heads > 1)
        std::abort();
    return 0;
}
