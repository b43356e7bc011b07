#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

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
