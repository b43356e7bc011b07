#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/atl/atlbase.h"
#include "platform/com_local/local_server.h"
#include "platform/com_local/tests/local_test_server.h"
#include "platform/com_local/tests/runtime_folder_fixture.h"
#include "platform/ui/winuser.h"
#include "testing/process_probe.h"

namespace fs = std::filesystem;

namespace {

class LocalServerTest : public PrivateRuntimeFolderTest {
protected:
    void SetUp() override { ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK); }
    void TearDown() override { vireola::com::SetExpectedServerUidForTesting(getuid()); }

    static HRESULT Create(ILocalTest** out) {
        return CoCreateInstance(CLSID_LocalTest, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(ILocalTest),
                                reinterpret_cast<void**>(out));
    }
    static LONG ServerPid(ILocalTest* test) {
        LONG server = 0, client = 0;
        EXPECT_EQ(test->GetProcessIds(&server, &client), S_OK);
        return server;
    }
    // Releases the last object and waits until the server has ended with it.
    static void ReleaseAndWaitForTheEnd(CComPtr<ILocalTest>& test) {
        LONG server = ServerPid(test);
        test.Release();
        EXPECT_TRUE(Ended(server));
    }
    // The process listening on the test server's socket.
    static LONG ListeningServerPid() {
        return vireola::testing::ListeningPid(folder_ + "/vireola/com_local_test_server.sock");
    }
};

TEST_F(LocalServerTest, StartsTheServerOnceAndEndsItWithTheLastObject) {
    CComPtr<ILocalTest> a, b;
    ASSERT_EQ(Create(&a), S_OK);
    ASSERT_EQ(Create(&b), S_OK);
    LONG sum = 0;
    EXPECT_EQ(a->Add(2, 40, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    LONG server = 0, client = 0;
    ASSERT_EQ(a->GetProcessIds(&server, &client), S_OK);
    EXPECT_NE(server, getpid());
    EXPECT_EQ(client, getpid());
    EXPECT_EQ(ServerPid(b), server);
    EXPECT_EQ(getsid(server), server);  // a session of its own: no signal of our terminal reaches it

    // The socket lives in the private runtime folder.
    struct stat st;
    ASSERT_EQ(stat((folder_ + "/vireola").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(folder_ + "/vireola/com_local_test_server.sock"));

    a.Release();
    EXPECT_EQ(b->Add(1, 1, &sum), S_OK);
    b.Release();
    EXPECT_TRUE(Ended(server));
}

TEST_F(LocalServerTest, ServerDyingMidCallGivesAnErrorAndANewServerStarts) {
    CComPtr<ILocalTest> test;
    ASSERT_EQ(Create(&test), S_OK);
    LONG first = ServerPid(test);
    EXPECT_EQ(test->Die(), RPC_E_DISCONNECTED);
    LONG sum;
    EXPECT_EQ(test->Add(1, 2, &sum), RPC_E_DISCONNECTED);
    ASSERT_TRUE(Ended(first));

    CComPtr<ILocalTest> again;
    ASSERT_EQ(Create(&again), S_OK);
    LONG second = ServerPid(again);
    EXPECT_NE(second, first);
    again.Release();
    EXPECT_TRUE(Ended(second));
}

TEST_F(LocalServerTest, CallThatOutlastsTheTimeOutFails) {
    CComPtr<ILocalTest> test;
    ASSERT_EQ(Create(&test), S_OK);
    vireola::com::SetLocalCallTimeout(50);
    EXPECT_EQ(test->Sleep(2000), RPC_E_TIMEOUT);
    vireola::com::SetLocalCallTimeout(0);
    LONG sum = 0;
    EXPECT_EQ(test->Add(3, 4, &sum), S_OK);  // the late answer is dropped, later calls go on
    EXPECT_EQ(sum, 7);
    LONG server = ServerPid(test);
    test.Release();
    EXPECT_TRUE(Ended(server));
}

TEST_F(LocalServerTest, PostsReachOnlyTheCallersWindowAndOnlyInTheApplicationRange) {
    CComPtr<ILocalTest> test;
    ASSERT_EQ(Create(&test), S_OK);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"LocalServerTestWindow";
    RegisterClassExW(&wc);
    HWND window =
        CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(test->Post(window, WM_CLOSE, 0, 0),
              S_OK);  // posted to the stand-in, which forwards only the application range
    EXPECT_EQ(test->Post(window, 0x8004, 600, 1200), S_OK);
    MSG msg;
    ASSERT_GT(GetMessageW(&msg, window, 0, 0), 0);
    EXPECT_EQ(msg.message, 0x8004u);
    EXPECT_EQ(msg.wParam, 600u);
    EXPECT_EQ(msg.lParam, 1200);
    EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
    DestroyWindow(window);
    LONG server = ServerPid(test);
    test.Release();
    EXPECT_TRUE(Ended(server));
}

TEST_F(LocalServerTest, ServerOfAnotherUserIsRefused) {
    vireola::com::SetExpectedServerUidForTesting(getuid() + 1);
    CComPtr<ILocalTest> test;
    EXPECT_EQ(Create(&test), E_ACCESSDENIED);
    EXPECT_FALSE(test);
    // The server it started waits for a client; end it.
    LONG server = ListeningServerPid();
    ASSERT_GT(server, 0);
    kill(server, SIGTERM);
    EXPECT_TRUE(Ended(server));

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    EXPECT_TRUE(vireola::com::PeerHasUid(pair[0], getuid()));
    EXPECT_FALSE(vireola::com::PeerHasUid(pair[0], getuid() + 1));
    close(pair[0]);
    close(pair[1]);
}

// A client of the test server speaking the wire directly: what a hostile or broken process of the
// same user can send.
class RawClient {
public:
    explicit RawClient(const std::string& socketPath)
        : fd_(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawClient() { close(fd_); }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // Sends without waiting: false when the socket takes nothing now (EAGAIN) or is closed.
    bool TrySend(const std::vector<uint8_t>& packet, bool* closed) {
        ssize_t n = send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        *closed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        return n == static_cast<ssize_t>(packet.size());
    }
    void Send(const std::vector<uint8_t>& packet) {
        ASSERT_EQ(send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
    }
    // The next packet; empty at the end of the connection (at most a minute of waiting).
    std::vector<uint8_t> Receive() {
        pollfd p{fd_, POLLIN, 0};
        std::vector<uint8_t> packet(65536);
        if (poll(&p, 1, 60000) != 1)
            return {};
        ssize_t n = recv(fd_, packet.data(), packet.size(), 0);
        packet.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return packet;
    }
    // Makes a LocalTest object: its id.
    uint32_t Create() {
        vireola::com::MarshalWriter w;
        w.U32(1);  // create
        w.U32(1);
        w.Guid(CLSID_LocalTest);
        w.Guid(__uuidof(ILocalTest));
        Send(w.Bytes());
        std::vector<uint8_t> reply = Receive();
        vireola::com::MarshalReader r(reply.data(), reply.size());
        uint32_t kind = 0, call = 0, id = 0;
        int32_t hr = -1;
        EXPECT_TRUE(r.U32(&kind) && r.U32(&call) && r.I32(&hr) && r.U32(&id));
        EXPECT_EQ(hr, S_OK);
        return id;
    }
    static std::vector<uint8_t> AddCall(uint32_t object, uint32_t call) {
        vireola::com::MarshalWriter w;
        w.U32(2);  // call
        w.U32(call);
        w.U32(object);
        w.Guid(__uuidof(ILocalTest));
        w.U32(0);  // Add
        w.I32(1);
        w.I32(2);
        return w.Bytes();
    }

private:
    int fd_;
    bool connected_ = false;
};

// A packet too short for its header gets no answer made of values it never sent: the client is let go.
TEST_F(LocalServerTest, APacketShorterThanItsHeaderEndsTheConnection) {
    CComPtr<ILocalTest> test;
    ASSERT_EQ(Create(&test), S_OK);
    RawClient raw(folder_ + "/vireola/com_local_test_server.sock");
    ASSERT_TRUE(raw.connected());
    raw.Send({1, 0, 0, 0});  // "create", and nothing more
    EXPECT_TRUE(raw.Receive().empty());
    LONG sum = 0;
    EXPECT_EQ(test->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    ReleaseAndWaitForTheEnd(test);
}

// A client that sends calls and never reads their answers neither stalls the server for the others
// nor makes it keep an ever longer queue: it is dropped once too much waits for it.
TEST_F(LocalServerTest, AClientThatStopsReadingIsDroppedAndTheOthersAreServed) {
    CComPtr<ILocalTest> test;
    ASSERT_EQ(Create(&test), S_OK);
    RawClient raw(folder_ + "/vireola/com_local_test_server.sock");
    ASSERT_TRUE(raw.connected());
    const uint32_t object = raw.Create();
    bool closed = false;
    for (uint32_t call = 2; !closed; ++call) {
        const std::vector<uint8_t> packet = RawClient::AddCall(object, call);
        while (!raw.TrySend(packet, &closed) && !closed) {
            // The server takes more once it has served what it queued, or lets the client go.
            pollfd p{raw.fd(), POLLOUT, 0};
            ASSERT_EQ(poll(&p, 1, 60000), 1) << "the server neither reads nor drops the client";
            closed = (p.revents & (POLLHUP | POLLERR)) != 0;
        }
        // Meanwhile the server answers everybody else.
        if (call % 4096 == 0) {
            LONG sum = 0;
            ASSERT_EQ(test->Add(call, 1, &sum), S_OK);
            EXPECT_EQ(sum, static_cast<LONG>(call + 1));
        }
    }
    LONG sum = 0;
    EXPECT_EQ(test->Add(40, 2, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    // What was sent before the drop can still be read; then the connection ends.
    while (!raw.Receive().empty()) {
    }
    ReleaseAndWaitForTheEnd(test);
}

TEST_F(LocalServerTest, ProgramThatCannotServeGivesAnError) {
    fs::path dir = fs::path(folder_) / "broken";
    fs::create_directories(dir);
    std::ofstream(dir / "ends-at-once") << "#!/bin/sh\nexit 3\n";
    fs::permissions(dir / "ends-at-once", fs::perms::owner_all);
    std::ofstream(dir / "test.manifest")
        << "<assembly><file name=\"ends-at-once\" server=\"local\">"
           "<comClass clsid=\"{5D0C3F7E-8A41-4B6E-9F2D-1C7A6E3B9A02}\" threadingModel=\"Apartment\"/></file>"
           "<file name=\"missing\" server=\"local\">"
           "<comClass clsid=\"{5D0C3F7E-8A41-4B6E-9F2D-1C7A6E3B9A03}\" threadingModel=\"Apartment\"/></file>"
           "</assembly>";
    ASSERT_EQ(VireolaLoadActivationManifest((dir / "test.manifest").u16string().c_str()), S_OK);
    CComPtr<ILocalTest> test;
    EXPECT_EQ(Create(&test), CO_E_SERVER_EXEC_FAILURE);
    CLSID missing;
    CLSIDFromString(u"{5D0C3F7E-8A41-4B6E-9F2D-1C7A6E3B9A03}", &missing);
    EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(ILocalTest),
                               reinterpret_cast<void**>(&test)),
              CO_E_SERVER_EXEC_FAILURE);
    // A local class is never loaded in process.
    EXPECT_EQ(CoCreateInstance(CLSID_LocalTest, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ILocalTest),
                               reinterpret_cast<void**>(&test)),
              REGDB_E_CLASSNOTREG);
}

}  // namespace
