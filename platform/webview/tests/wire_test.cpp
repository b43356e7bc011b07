/*
 * Checks the byte form of Value trees, the framing that carries them over a stream, and the
 * address rules that decide which pages may call the service. The first tests go from a tree to
 * bytes and back, then feed in damaged bytes that have to be refused. The stream tests hand a
 * buffer of leftover bytes from one call to the next, as a real reader must. The last two tests
 * treat addresses as text and need no engine or network.
 */
#include "platform/webview/wire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vireola::web {
namespace {

// Builds a tree that holds all seven kinds of value at once: undefined, null, boolean, number,
// string, array and object. The title ends in a three-byte UTF-8 character, so a codec that
// counted characters instead of bytes would fail.
Value Sample() {
    Value songs = Value::Array();
    songs.items.push_back(Value::Object()
                              .Set("title", Value::String("Morning \xE2\x98\x80"))
                              .Set("duration_msec", Value::Number(215000))
                              .Set("ok", Value::Boolean(true))
                              .Set("none", Value::Null()));
    // A default Value is Undefined, which has to stay distinct from the Null stored under "none".
    songs.items.push_back(Value());
    return Value::Object().Set("op", Value::String("script")).Set("args", std::move(songs));
}

TEST(WireTest, TreeSurvivesEncodeAndDecode) {
    Value back;
    ASSERT_TRUE(Decode(Encode(Sample()), &back));
    // Trees are compared through their encodings, so a change in member order or in a value shows
    // up as different bytes.
    EXPECT_EQ(Encode(back), Encode(Sample()));
    const Value* args = back.Find("args");
    ASSERT_TRUE(args && args->Is(Value::Type::Array));
    ASSERT_EQ(args->items.size(), 2u);
    EXPECT_EQ(args->items[0].Text("title"), "Morning \xE2\x98\x80");
    EXPECT_EQ(args->items[0].Num("duration_msec"), 215000);
    EXPECT_TRUE(args->items[1].Is(Value::Type::Undefined));
}

TEST(WireTest, MalformedBytesAreRefusedWhole) {
    const std::string good = Encode(Sample());
    Value out;
    // Every truncation, a trailing byte, an unknown tag.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(Decode(good.substr(0, n), &out)) << n;
    // A complete tree followed by one more byte is refused too: Decode must use up its whole
    // input.
    EXPECT_FALSE(Decode(good + "x", &out));
    EXPECT_FALSE(Decode(std::string(1, '\x09'), &out));
    // An array claiming 2^31 items in a few bytes.
    std::string lie = {static_cast<char>(Value::Type::Array), 0, 0, 0, static_cast<char>(0x80)};
    // The count bytes run low byte first, so 0, 0, 0, 0x80 reads as 0x80000000. Decode has to
    // refuse it without first reserving room for that many items.
    EXPECT_FALSE(Decode(lie, &out));
    // Nesting deeper than allowed.
    std::string deep;
    // Each pass adds the header of an array with one item, so the null ends up inside kMaxDepth +
    // 2 arrays. The bytes are otherwise well formed, which leaves the depth as the reason for
    // refusal.
    for (int i = 0; i <= kMaxDepth + 1; ++i)
        deep += std::string{static_cast<char>(Value::Type::Array), 1, 0, 0, 0};
    deep += static_cast<char>(Value::Type::Null);
    EXPECT_FALSE(Decode(deep, &out));
}

TEST(WireTest, FramesAreTakenWholeFromAStream) {
    std::string stream = Frame(Sample()) + Frame(Value::String("two"));
    std::string buf;
    std::vector<Value> got;
    for (char c : stream) {  // byte by byte, as a socket may deliver
        buf.push_back(c);
        // True also covers a frame that is still incomplete; false is kept for a stream that
        // cannot be continued.
        ASSERT_TRUE(TakeFrames(&buf, &got));
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].text, "two");
    EXPECT_TRUE(buf.empty());
    // Read low byte first, this length is 0x7FFFFFFF, or 2147483647. It must fail on the length
    // alone, since waiting for the body would let the buffer grow without end.
    std::string huge = {'\xff', '\xff', '\xff', '\x7f'};
    EXPECT_FALSE(TakeFrames(&huge, &got));
}

TEST(WireTest, ReadFrameWaitsAtMostItsTimeOutAndKeepsWhatFollows) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string pending;
    Value v;
    EXPECT_FALSE(ReadFrame(fds[0], 0, &pending, &v));  // nothing there: no wait
    // Both frames are written before the first read, so one read from the socket may fetch more
    // than the frame asked for.
    ASSERT_TRUE(WriteAll(fds[1], Frame(Value::String("a")) + Frame(Value::String("b"))));
    ASSERT_TRUE(ReadFrame(fds[0], 1000, &pending, &v));
    EXPECT_EQ(v.text, "a");
    // A time-out of 0 is enough here: "b" is already in pending or waiting in the socket. Dropping
    // pending between calls could lose it.
    ASSERT_TRUE(ReadFrame(fds[0], 0, &pending, &v));
    EXPECT_EQ(v.text, "b");
    close(fds[1]);
    EXPECT_FALSE(ReadFrame(fds[0], 1000, &pending, &v));  // end of stream
    close(fds[0]);
}

TEST(WireTest, ServiceUrlsAreHttpsOnTheAllowList) {
    // A host without a port stands for the default https port; any other port has to be listed
    // with the host, as 8443 is here.
    const std::vector<std::string> hosts = {"music.example.com", "127.0.0.1:8443"};
    struct Case {
        const char* url;
        bool service;
        const char* host;
    } cases[] = {
        {"https://music.example.com/a?b#c", true, "music.example.com"},
        {"HTTPS://Music.Example.COM:443/", true, "music.example.com"},
        {"https://127.0.0.1:8443/page", true, "127.0.0.1:8443"},
        {"http://music.example.com/", false, "music.example.com"},
        {"https://127.0.0.1:9999/", false, "127.0.0.1:9999"},
        {"https://evil.example.com/", false, "evil.example.com"},
        {"https://music.example.com.evil.net/", false, "music.example.com.evil.net"},
        {"https://music.example.com@evil.net/", false, ""},
        {"file:///etc/passwd", false, ""},
        {"javascript:alert(1)", false, ""},
        {"about:blank", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // The host must match in full: music.example.com.evil.net begins with a listed name and is
        // still refused, and the text before an @ does not count as the host.
        EXPECT_EQ(IsServiceUrl(c.url, hosts), c.service) << c.url;
        EXPECT_EQ(HostOf(c.url), c.host) << c.url;
    }
}

// The web process reports where its calling page is; the helper hands on what it loaded itself, so a
// web process that lies about its page gets no answer meant for the service's pages.
TEST(WireTest, ScriptRequestsSpeakForWhatTheHelperLoadedNotWhatTheWebProcessClaims) {
    const std::vector<std::string> hosts = {"music.example.com"};
    struct Case {
        const char* committed;
        std::vector<std::string> frameOrigins;
        const char* claimedTop;
        const char* claimedFrame;
        bool served;
    } cases[] = {
        // The service's page calling from itself, or from a service frame the helper let in.
        {"https://music.example.com/p",
         {},
         "https://music.example.com/p",
         "https://music.example.com/p#x",
         true},
        {"https://music.example.com/p",
         {"https://music.example.com"},
         "https://music.example.com/p",
         "https://music.example.com/frame",
         true},
        // Another page claiming the service's address, for itself or for its frame.
        {"https://evil.example.com/",
         {},
         "https://music.example.com/p",
         "https://music.example.com/p",
         false},
        {"https://evil.example.com/",
         {"https://music.example.com"},
         "https://music.example.com/p",
         "https://music.example.com/f",
         false},
        // A frame of a foreign origin the helper let in stays foreign.
        {"https://music.example.com/p",
         {"https://ads.example.com"},
         "https://music.example.com/p",
         "https://ads.example.com/f",
         false},
        // Nothing committed yet.
        {"", {}, "https://music.example.com/p", "https://music.example.com/p", false},
    };
    for (const Case& c : cases) {
        Value request = Value::Object()
                            .Set("op", Value::String("script"))
                            .Set("top", Value::String(c.claimedTop))
                            .Set("frame", Value::String(c.claimedFrame));
        // After this call the request carries the helper's view of the page; what the web process
        // claimed as "top" is overwritten.
        VouchForScriptRequest(c.committed, c.frameOrigins, &request);
        EXPECT_EQ(request.Text("top"), c.committed);
        // The same double test guards window.external in the control: both the top page and the
        // calling frame must be on a service host.
        const bool served =
            IsServiceUrl(request.Text("top"), hosts) && IsServiceUrl(request.Text("frame"), hosts);
        EXPECT_EQ(served, c.served) << c.committed << " " << c.claimedFrame;
    }
    // An origin is in lower case and leaves out the default port, so differently written addresses
    // of one site compare equal. A port such as 8080 stays.
    EXPECT_EQ(OriginOf("HTTPS://Music.Example.com:443/a?b"), "https://music.example.com");
    EXPECT_EQ(OriginOf("http://h:8080/"), "http://h:8080");
    EXPECT_EQ(OriginOf("about:blank"), "");
}

}  // namespace
}  // namespace vireola::web
