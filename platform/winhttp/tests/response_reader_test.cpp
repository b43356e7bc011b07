#include "platform/winhttp/response_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vireola::winhttp::ResponseReader;
using Result = ResponseReader::Result;

namespace {

struct Read : ResponseReader::Sink {
    std::vector<std::string> lines;
    std::vector<int> heads;
    std::string body;
    bool OnHeaderLine(std::string_view line) override {
        lines.emplace_back(line);
        return true;
    }
    bool OnHead(int status) override {
        heads.push_back(status);
        return true;
    }
    bool OnBody(const char* data, size_t size) override {
        body.append(data, size);
        return true;
    }
};

// Feeds `bytes` in pieces of `piece` bytes (0: whole), then the connection's end unless the answer
// ended first.
Result ReadAll(const std::string& bytes, bool noBody, size_t piece, Read* read, size_t limit = 1024) {
    ResponseReader reader(read, noBody, limit);
    Result result = Result::kMore;
    const size_t step = piece ? piece : bytes.size();
    for (size_t at = 0; at < bytes.size() && result == Result::kMore; at += step)
        result = reader.Feed(bytes.data() + at, std::min(step, bytes.size() - at));
    return result == Result::kMore ? reader.End() : result;
}

struct Case {
    const char* name;
    std::string bytes;
    bool noBody;
    Result result;
    std::string body;
};

}  // namespace

// Every answer is read the same whether it comes whole or a byte at a time.
TEST(ResponseReader, FramesBodiesAndRefusesMalformedAnswers) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const Case cases[] = {
        {"length", ok + "Content-Length: 5\r\n\r\nhello and more", false, Result::kDone, "hello"},
        {"length list", ok + "Content-Length: 3, 3\r\n\r\nabc", false, Result::kDone, "abc"},
        {"no length: to the end", ok + "\r\nall of it", false, Result::kDone, "all of it"},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", false, Result::kDone, "hi"},
        {"chunks",
         ok + "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\nA\r\n, chunked!\r\n0\r\nX-T: "
              "1\r\n\r\nafter",
         false, Result::kDone, "hello, chunked!"},
        {"chunks win over a length",
         ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false,
         Result::kDone, "abc"},
        {"another coding: to the end", ok + "Transfer-Encoding: gzip\r\nContent-Length: 1\r\n\r\nxyz", false,
         Result::kDone, "xyz"},
        {"head", ok + "Content-Length: 10\r\n\r\n", true, Result::kDone, ""},
        {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc", false, Result::kDone, ""},
        {"not modified", "HTTP/1.1 304 Not Modified\r\n\r\n", false, Result::kDone, ""},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 1\r\n\r\nz", false,
         Result::kDone, "z"},
        {"switching protocols", "HTTP/1.1 101 Switching\r\n\r\n", false, Result::kMalformed, ""},
        {"not HTTP", "ICY 200 OK\r\n\r\n", false, Result::kMalformed, ""},
        {"short status", "HTTP/1.1 20 OK\r\n\r\n", false, Result::kMalformed, ""},
        {"status run on", "HTTP/1.1 200OK\r\n\r\n", false, Result::kMalformed, ""},
        {"status below 100", "HTTP/1.1 099 Odd\r\n\r\n", false, Result::kMalformed, ""},
        {"lengths differ", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false,
         Result::kMalformed, ""},
        {"negative length", ok + "Content-Length: -1\r\n\r\n", false, Result::kMalformed, ""},
        {"huge length", ok + "Content-Length: 99999999999999999999\r\n\r\n", false, Result::kMalformed, ""},
        {"bad chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, Result::kMalformed, ""},
        {"huge chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n", false,
         Result::kMalformed, ""},
        {"chunk overruns", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false,
         Result::kMalformed, ""},
        {"cut in the body", ok + "Content-Length: 10\r\n\r\nhalf", false, Result::kCutShort, ""},
        {"cut in the chunks", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", false, Result::kCutShort,
         ""},
        {"cut in the headers", ok + "Content-Le", false, Result::kCutShort, ""},
        {"nothing", "", false, Result::kCutShort, ""},
        {"headers too long", ok + "X-Pad: " + std::string(1100, 'p') + "\r\n\r\n", false,
         Result::kHeaderTooLong, ""},
        {"too many headers",
         ok +
             [] {
                 std::string many;
                 for (int i = 0; i < 200; ++i)
                     many += "X-" + std::to_string(i) + ": v\r\n";
                 return many;
             }() +
             "\r\n",
         false, Result::kHeaderTooLong, ""},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(0), size_t(1), size_t(7)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Read read;
            EXPECT_EQ(ReadAll(c.bytes, c.noBody, piece, &read), c.result);
            if (c.result == Result::kDone) {
                EXPECT_EQ(read.body, c.body);
            }
        }
    }
}

TEST(ResponseReader, HandsOverEveryResponsesLinesAndOnlyTheFinalHead) {
    Read read;
    const std::string bytes =
        "\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 404 Not Found\r\nX-A: 1\r\n  folded\r\n"
        "Content-Length: 0\r\n\r\n";
    EXPECT_EQ(ReadAll(bytes, false, 3, &read), Result::kDone);
    EXPECT_EQ(read.lines, (std::vector<std::string>{"HTTP/1.1 103 Early Hints\r\n", "Link: </a>\r\n", "\r\n",
                                                    "HTTP/1.1 404 Not Found\r\n", "X-A: 1\r\n",
                                                    "  folded\r\n", "Content-Length: 0\r\n", "\r\n"}));
    EXPECT_EQ(read.heads, std::vector<int>{404});
}

TEST(ResponseReader, ASinkThatStopsEndsTheReading) {
    struct StopAtHead : Read {
        bool OnHead(int) override { return false; }
    } read;
    ResponseReader reader(&read, false, 1024);
    const std::string bytes = "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 3\r\n\r\nabc";
    EXPECT_EQ(reader.Feed(bytes.data(), bytes.size()), Result::kStopped);
    EXPECT_EQ(reader.Feed("more", 4), Result::kStopped);
    EXPECT_EQ(reader.End(), Result::kStopped);
    EXPECT_TRUE(read.body.empty());
}
