/*
 * Drives the update client and its starting object against fakes of the tool's object, so no tool
 * process takes part. Most tests follow one route: Start stores the automatic-check option and
 * creates the client's hidden window, StartCheck hands that window to the fake, and Send posts the
 * messages the tool would post. The expectations then read three places: what the fake recorded,
 * what the Recorder heard through the signals, and the client's own flags. TestUpdateOpt answers
 * at once on the test's thread, while StartingUpdateOpt goes through CStartingUpdater and its
 * thread, so those tests have to wait for the calls to arrive. The shell callbacks and the window
 * state are shared by the process, which is why SetUp and TearDown both reset them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include "interfaces/app_settings.h"
#include "platform/com/object.h"
#include "platform/ui/ui_test.h"

#include "vireola/update/starting_updater.h"
#include "vireola/update/tests/update_skin.h"
#include "vireola/update/update_opt.h"

namespace {

// The update tool's object as the client uses it: records the calls.
class FakeUpdater : public vireola::com::ScopedObject<IUpdater> {
public:
    // The references the client holds (the test's own not counted).
    ULONG Kept() const { return References() - 1; }
    // Copies both strings, as the caller's BSTRs are freed soon after the call. Neither may be
    // null, because a std::u16string cannot be assigned from a null pointer.
    HRESULT Register(INT_PTR hwnd, BSTR l, BSTR v) override {
        window = reinterpret_cast<HWND>(hwnd);
        lang = l;
        version = v;
        return S_OK;
    }
    HRESULT CheckForUpdate() override {
        ++checks;
        return S_OK;
    }
    HRESULT IsNewUpdateAvailable(LONG* a) override {
        *a = 1;
        return S_OK;
    }
    // Both strings are fresh allocations that pass to the caller; GetNewVersion frees them with
    // SysFreeString.
    HRESULT GetUpdateInfo(BSTR* l, BSTR* v) override {
        *l = SysAllocString(u"en-us");
        *v = SysAllocString(u"1.0.6.41");
        return S_OK;
    }
    HRESULT DownloadUpdatePack() override {
        ++downloads;
        return S_OK;
    }
    HRESULT CancelDownload() override { return S_OK; }
    // The process id is kept even when startResult is a failure, so a test can tell a refused call
    // from one that was not made.
    HRESULT StartUpdate(ULONG pid) override {
        startedFor = pid;
        return startResult;
    }

    HWND window = nullptr;
    std::u16string lang, version;
    int checks = 0, downloads = 0;
    ULONG startedFor = 0;
    HRESULT startResult = S_OK;
};

class TestUpdateOpt : public CUpdateOpt {
public:
    // Replaces the starting object with the fake itself, so everything happens on the calling
    // thread. The count goes up for failed attempts too: with failures at 1, one check leaves
    // creates at 2. QueryInterface adds the reference that Kept() later reports.
    HRESULT CreateUpdater(IUpdater** updater) override {
        ++creates;
        if (failures > 0) {
            --failures;
            return REGDB_E_CLASSNOTREG;
        }
        return fake.QueryInterface(__uuidof(IUpdater), reinterpret_cast<void**>(updater));
    }
    FakeUpdater fake;
    int creates = 0;
    int failures = 0;  // creations that fail before one succeeds
};

// The tool's object as the starting thread reaches it: the calls that begin a check, in their order,
// for the window's thread to wait for.
class SharedFakeUpdater : public FakeUpdater {
public:
    // Runs on the starting thread while the test's thread may be waiting. The base class records
    // its fields under the same lock and before the notification, so whoever wakes sees the call
    // together with its arguments.
    HRESULT Register(INT_PTR hwnd, BSTR l, BSTR v) override {
        std::lock_guard lock(mutex);
        calls.push_back("register");
        FakeUpdater::Register(hwnd, l, v);
        changed.notify_all();
        return S_OK;
    }
    HRESULT CheckForUpdate() override {
        std::lock_guard lock(mutex);
        calls.push_back("check");
        FakeUpdater::CheckForUpdate();
        changed.notify_all();
        return S_OK;
    }
    // The predicate looks at the number of calls, so calls made before the wait began count as
    // well. It has no time limit and blocks until `count` calls have come. The list is returned as
    // a copy taken under the lock.
    std::vector<std::string> WaitForCalls(size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return calls.size() >= count; });
        return calls;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
};

// A client whose base class makes the starting object; the tool itself is the fake.
class StartingUpdateOpt : public CUpdateOpt {
public:
    // The cast holds because the base class makes a CStartingUpdater. `made` adds no reference, so
    // it may be used while the client still keeps the object, and not after the check has ended.
    HRESULT CreateUpdater(IUpdater** updater) override {
        const HRESULT hr = CUpdateOpt::CreateUpdater(updater);
        made = SUCCEEDED(hr) ? static_cast<CStartingUpdater*>(*updater) : nullptr;
        return hr;
    }
    // Called on the starting thread, hence the atomic counter. `failure` is a plain field: set it
    // before the check that will read it begins.
    HRESULT MakeTool(IUpdater** tool) override {
        ++makes;
        if (failure != S_OK)
            return failure;
        return fake.QueryInterface(__uuidof(IUpdater), reinterpret_cast<void**>(tool));
    }
    SharedFakeUpdater fake;
    std::atomic<int> makes{0};
    HRESULT failure = S_OK;
    CStartingUpdater* made = nullptr;  // held by the client
};

// Puts the answers of both dialogs into one list, so {1, 1} reads as yes to the download and then
// yes to the installer.
class Recorder : public sigslot::has_slots<> {
public:
    void OnState(UPDATE_STATE s) { states.push_back(s); }
    void OnProgress(int p) { progress.push_back(p); }
    void OnAnswer(int a) { answers.push_back(a); }
    std::vector<int> states, progress, answers;
};

class UpdateOptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the name it chose into this array, so it has to be writable and not a
        // string literal.
        char pattern[] = "/tmp/vireola-update-opt-XXXXXX";
        root_ = mkdtemp(pattern);
        // The three variables point at the new folder, so code that looks up its folders through
        // them finds an empty one and not the user's.
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        setenv("HOME", root_.c_str(), 1);
    }
    void SetUp() override {
        vireola::ui::test::ResetAll();
        vireola::ui::test::UseManualClock();
        ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
        updatetest::CacheUpdateLayouts();
        // Counts the request to exit in place of ending anything; otherwise a yes to the installer
        // could end the test run.
        GetUpdateOptShell().exitApplication = [] { ++exits_; };
        exits_ = 0;
        opt_.StateSignal().connect(&recorder_, &Recorder::OnState);
        opt_.ProgressSignal().connect(&recorder_, &Recorder::OnProgress);
        opt_.DownloadAnswerSignal().connect(&recorder_, &Recorder::OnAnswer);
        opt_.InstallAnswerSignal().connect(&recorder_, &Recorder::OnAnswer);
    }
    // Creates the hidden window with the stored automatic-check option.
    void Start(LONG autoCheck = 0) { Start(opt_, autoCheck); }
    // The option has to be stored before Create, because the client reads it while handling
    // WM_CREATE. With 0 the window is made and no tool is asked for; with any other value the
    // check has already begun when Create returns.
    void Start(CUpdateOpt& opt, LONG autoCheck) {
        CComPtr<IAppSettings> settings;
        CComPtr<IOptionSettings> options;
        ASSERT_EQ(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IAppSettings),
                                   reinterpret_cast<void**>(&settings)),
                  S_OK);
        ASSERT_EQ(settings->GetOptionSettings(&options), S_OK);
        ASSERT_EQ(options->put_AutoCheckUpdate(autoCheck), S_OK);
        ASSERT_TRUE(opt.Create(nullptr));
    }
    // The windows have to go before the fixture's members do. WM_DESTROY makes the client release
    // the tool's object, and the fake is a member of the derived client, so it is gone before the
    // base class's destructor runs. A reference left until then would be released on a destroyed
    // fake.
    void TearDown() override {
        if (opt_.IsWindow())
            opt_.DestroyWindow();
        if (starting_.IsWindow())
            starting_.DestroyWindow();
        Pump();
        // The shell is one static object for the whole process, so a callback left in it would
        // reach into the next test.
        GetUpdateOptShell() = {};
        vireola::ui::test::ResetAll();
    }
    // Posts the message and handles the queue until it is empty, so the client's handler, and
    // whatever it posted itself, has run when this returns.
    void Send(UINT message, WPARAM w = 0, LPARAM l = 0) {
        PostMessageW(opt_.m_hWnd, message, w, l);
        Pump();
    }
    // Does not wait: it returns as soon as the queue is empty. A message another thread has yet to
    // post is missed, which is why PumpWhileChecking exists.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }

    static inline std::string root_;
    // Static so that the lambda given to the shell can reach it without capturing the fixture.
    static inline int exits_ = 0;
    // Handles messages until the client no longer checks.
    static void PumpWhileChecking(CUpdateOpt& opt) {
        MSG m;
        // The flag is looked at before every wait, so the loop does not block again once a handler
        // has ended the check. GetMessageW sleeps until a message comes, which lets the starting
        // thread take as long as it needs.
        while (opt.IsChecking() && GetMessageW(&m, nullptr, 0, 0) > 0)
            DispatchMessageW(&m);
    }

    Recorder recorder_;
    TestUpdateOpt opt_;
    StartingUpdateOpt starting_;
};

// The cases cover the edges. 0 of 0 must not divide by zero and gives 0. For 30000000 of 40000000
// the product with 100 is 3000000000, more than a signed 32-bit number holds, and the answer must
// still be 75. 1201 of 1200 is more than the whole and gives -1.
TEST(UpdateOptProgressTest, PercentOfTheBytesDone) {
    struct Case {
        WPARAM done;
        LPARAM total;
        int percent;
    } cases[] = {{0, 0, 0}, {600, 1200, 50}, {30000000, 40000000, 75}, {1200, 1200, 100}, {1201, 1200, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CUpdateOpt::ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// With the option off, making the window creates nothing; StartCheck creates the object, registers
// the window with language and version, and asks once. The message that nothing is new then ends
// the check and drops the object.
TEST_F(UpdateOptTest, ChecksOnlyWhenAskedAndRegistersItsWindow) {
    Start();
    EXPECT_EQ(opt_.creates, 0);
    EXPECT_EQ(g_pUpdateOpt, &opt_);
    EXPECT_TRUE(opt_.StartCheck());
    EXPECT_EQ(opt_.creates, 1);
    EXPECT_EQ(opt_.fake.window, opt_.m_hWnd);
    EXPECT_EQ(opt_.fake.version, u"1.0.6.40");
    EXPECT_FALSE(opt_.fake.lang.empty());
    EXPECT_EQ(opt_.fake.checks, 1);
    EXPECT_TRUE(opt_.IsChecking());
    EXPECT_FALSE(opt_.IsCheckDone());

    Send(UM_UPDATE_NONE);
    EXPECT_EQ(recorder_.states, std::vector<int>{UPDATE_STATE_NO_NEW_VERSION});
    EXPECT_TRUE(opt_.IsCheckDone());
    EXPECT_FALSE(opt_.IsChecking());
    EXPECT_FALSE(opt_.IsNewVersionFound());
    EXPECT_EQ(opt_.fake.Kept(), 0u);  // the tool's object is dropped
    EXPECT_FALSE(opt_.IsCheckFailed());
    CString version;
    EXPECT_FALSE(opt_.GetNewVersion(version));

    // A check the tool could not make answers the same, and the client tells it apart.
    opt_.StartCheck();
    // The state signal carries the same value as before; the failure shows in wParam alone, and
    // the client keeps it as a flag. The next answer that finds a version clears that flag again.
    Send(UM_UPDATE_NONE, UPDATE_CHECK_FAILED);
    EXPECT_EQ(recorder_.states, (std::vector<int>{UPDATE_STATE_NO_NEW_VERSION, UPDATE_STATE_NO_NEW_VERSION}));
    EXPECT_TRUE(opt_.IsCheckFailed());
    opt_.StartCheck();
    Send(UM_UPDATE_AVAILABLE);
    EXPECT_FALSE(opt_.IsCheckFailed());
}

// The check runs inside Create, so the expectations hold without handling a single message.
TEST_F(UpdateOptTest, AutomaticCheckRunsWhenTheWindowIsMade) {
    Start(1);
    EXPECT_EQ(opt_.creates, 1);
    EXPECT_EQ(opt_.fake.checks, 1);
    EXPECT_EQ(opt_.fake.window, opt_.m_hWnd);
    EXPECT_TRUE(opt_.IsChecking());
}

// A check makes at most two attempts, with a registration between them. With one failure the
// second attempt succeeds, so creates is 2 and the fake is asked once. With two failures creates
// grows from 2 to 4, the fake is not asked again, and the client returns before it marks itself as
// checking.
TEST_F(UpdateOptTest, ToolThatCannotBeMadeIsRegisteredOnceAndTriedAgain) {
    Start();
    opt_.failures = 1;
    opt_.StartCheck();
    EXPECT_EQ(opt_.creates, 2);
    EXPECT_EQ(opt_.fake.checks, 1);
    EXPECT_TRUE(opt_.IsChecking());

    // Failing again, the check ends silently.
    Send(UM_UPDATE_NONE);
    recorder_.states.clear();
    opt_.failures = 2;
    opt_.StartCheck();
    EXPECT_EQ(opt_.creates, 4);
    EXPECT_EQ(opt_.fake.checks, 1);
    EXPECT_FALSE(opt_.IsChecking());
    // Still true from the UM_UPDATE_NONE above: a check that could not begin leaves this flag as
    // it was.
    EXPECT_TRUE(opt_.IsCheckDone());
    EXPECT_TRUE(recorder_.states.empty());
    CString version;
    EXPECT_FALSE(opt_.GetNewVersion(version));
}

TEST_F(UpdateOptTest, NewVersionShowsOneDialogAndANoDropsTheTool) {
    // Static because the shell's callback below captures nothing and still has to read it.
    static HWND mainWindow;
    mainWindow =
        CreateWindowExW(0, u"STATIC", u"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    GetUpdateOptShell().ownerWindow = [] { return mainWindow; };
    Start();
    opt_.StartCheck();
    Send(UM_UPDATE_AVAILABLE);
    HWND dialog = opt_.OnlineUpdateWnd().m_hWnd;
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), mainWindow);
    EXPECT_TRUE(opt_.IsNewVersionFound());
    auto* text = opt_.OnlineUpdateWnd().FindChildByCmdID(41004);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text->GetText()), u"Vireola 1.0.6.41");
    // A repeated message signals the state again but opens no second dialog, as ShowDialog returns
    // when the dialog already has a window.
    Send(UM_UPDATE_AVAILABLE);
    EXPECT_EQ(opt_.OnlineUpdateWnd().m_hWnd, dialog);
    EXPECT_EQ(recorder_.states, (std::vector<int>{UPDATE_STATE_NEW_VERSION, UPDATE_STATE_NEW_VERSION}));

    // Closing the dialog counts as a no: the answer is 0, the client releases the tool, and from
    // then on it has no object to ask for a version.
    updatetest::Click(opt_.OnlineUpdateWnd(), 41001);  // the close button
    Pump();
    EXPECT_EQ(recorder_.answers, std::vector<int>{0});
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(opt_.fake.Kept(), 0u);
    CString version;
    EXPECT_FALSE(opt_.GetNewVersion(version));
    EXPECT_EQ(opt_.fake.downloads, 0);
    DestroyWindow(mainWindow);
}

// The fake posts nothing, so the test plays the tool's messages between the two clicks. 600 of
// 1200 bytes is signalled as 50, while 1300 of 1200 gives -1 and raises no signal, which leaves a
// single entry in the progress list. The second yes passes this process's id to the tool and asks
// the shell to exit once.
TEST_F(UpdateOptTest, YesDownloadsThenYesInstallsAndEndsTheProgram) {
    Start();
    opt_.StartCheck();
    Send(UM_UPDATE_AVAILABLE);
    updatetest::Click(opt_.OnlineUpdateWnd(), 41003);
    Pump();
    EXPECT_EQ(opt_.fake.downloads, 1);
    Send(UM_UPDATE_DOWNLOADING);
    Send(UM_UPDATE_PROGRESS, 600, 1200);
    Send(UM_UPDATE_PROGRESS, 1300, 1200);  // more done than in all: ignored
    Send(UM_UPDATE_READY);
    EXPECT_EQ(recorder_.states,
              (std::vector<int>{UPDATE_STATE_NEW_VERSION, UPDATE_STATE_DOWNLOADING, UPDATE_STATE_READY}));
    EXPECT_EQ(recorder_.progress, std::vector<int>{50});
    ASSERT_NE(opt_.UpdateInstallWnd().m_hWnd, nullptr);
    updatetest::Click(opt_.UpdateInstallWnd(), 51003);
    Pump();
    EXPECT_EQ(recorder_.answers, (std::vector<int>{1, 1}));
    EXPECT_EQ(opt_.fake.startedFor, static_cast<ULONG>(getpid()));
    EXPECT_EQ(exits_, 1);
}

// The tool refuses an update it cannot run (a package changed after it was ready): the program stays.
TEST_F(UpdateOptTest, AnInstallTheToolCannotStartKeepsTheProgram) {
    Start();
    opt_.StartCheck();
    // The ready message is enough to open the installer dialog; the client does not ask for an
    // earlier available or downloading message.
    Send(UM_UPDATE_READY);
    opt_.fake.startResult = E_FAIL;
    ASSERT_NE(opt_.UpdateInstallWnd().m_hWnd, nullptr);
    updatetest::Click(opt_.UpdateInstallWnd(), 51003);
    Pump();
    EXPECT_EQ(opt_.fake.startedFor, static_cast<ULONG>(getpid()));
    EXPECT_EQ(exits_, 0);
    // The failed state comes from the client itself, raised when StartUpdate returns an error,
    // since no UM_UPDATE_FAILED was sent here.
    EXPECT_EQ(recorder_.states, (std::vector<int>{UPDATE_STATE_READY, UPDATE_STATE_FAILED}));
    EXPECT_EQ(opt_.fake.Kept(), 0u);
}

// A no must have no effect on the program: the tool's object is released, StartUpdate is not
// called, so startedFor keeps its 0, and the shell is not asked to exit.
TEST_F(UpdateOptTest, NoToTheInstallerDropsTheToolAndKeepsTheProgram) {
    Start();
    opt_.StartCheck();
    Send(UM_UPDATE_READY);
    HWND dialog = opt_.UpdateInstallWnd().m_hWnd;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);  // no main window
    updatetest::Click(opt_.UpdateInstallWnd(), 51002);
    Pump();
    EXPECT_EQ(recorder_.answers, std::vector<int>{0});
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(opt_.fake.Kept(), 0u);
    EXPECT_EQ(opt_.fake.startedFor, 0u);
    EXPECT_EQ(exits_, 0);
    // The next ready message makes the dialog again.
    Send(UM_UPDATE_READY);
    EXPECT_NE(opt_.UpdateInstallWnd().m_hWnd, nullptr);
}

TEST_F(UpdateOptTest, FailedDownloadDropsTheToolAndTheWindowCanBeMadeAgain) {
    Start();
    opt_.StartCheck();
    Send(UM_UPDATE_AVAILABLE);
    // The first dialog is still open at this point. It goes when the client's window is destroyed,
    // as checked below.
    Send(UM_UPDATE_FAILED);
    EXPECT_EQ(recorder_.states, (std::vector<int>{UPDATE_STATE_NEW_VERSION, UPDATE_STATE_FAILED}));
    EXPECT_EQ(opt_.fake.Kept(), 0u);
    EXPECT_EQ(opt_.UpdateInstallWnd().m_hWnd, nullptr);
    opt_.DestroyWindow();
    EXPECT_EQ(g_pUpdateOpt, nullptr);
    EXPECT_FALSE(IsWindow(opt_.OnlineUpdateWnd().m_hWnd));

    // Made again, the client answers each question once.
    Start();
    opt_.StartCheck();
    Send(UM_UPDATE_AVAILABLE);
    updatetest::Click(opt_.OnlineUpdateWnd(), 41003);
    Pump();
    // One download for one click shows that WM_DESTROY disconnected the dialogs' signals. Had the
    // first connection survived, the second WM_CREATE would have added another and the click would
    // count twice.
    EXPECT_EQ(opt_.fake.downloads, 1);
}

// The automatic check at start-up: the window is made at once, the tool starts when let go, and
// the calls that began the check reach it in their order.
TEST_F(UpdateOptTest, HeldToolStartsWhenLetGoAndTheCheckGoesOn) {
    // SetUp connects the recorder to opt_ but not to starting_, so tests with the starting client
    // connect it themselves.
    starting_.StateSignal().connect(&recorder_, &Recorder::OnState);
    // Has to come before Start: the check begins inside Create, and the hold is passed to the
    // starting object as it is constructed.
    starting_.HoldToolStart(true);
    Start(starting_, 1);
    EXPECT_TRUE(starting_.IsChecking());
    EXPECT_EQ(starting_.makes.load(), 0);
    CString version;
    EXPECT_FALSE(starting_.GetNewVersion(version));  // the tool cannot tell yet

    starting_.HoldToolStart(false);
    EXPECT_EQ(starting_.fake.WaitForCalls(2), (std::vector<std::string>{"register", "check"}));
    // The kept calls reach the tool just before the object says it is ready.
    ASSERT_NE(starting_.made, nullptr);
    starting_.made->WaitStarted();
    EXPECT_EQ(starting_.makes.load(), 1);
    EXPECT_EQ(starting_.fake.window, starting_.m_hWnd);
    EXPECT_EQ(starting_.fake.version, u"1.0.6.40");
    EXPECT_TRUE(starting_.IsChecking());

    // The fake posts no messages, so the test posts the answer to the window that was registered.
    // GetNewVersion can succeed now because the object is ready and passes the question on, where
    // before it answered E_PENDING.
    PostMessageW(starting_.m_hWnd, UM_UPDATE_AVAILABLE, 0, 0);
    Pump();
    EXPECT_EQ(recorder_.states, std::vector<int>{UPDATE_STATE_NEW_VERSION});
    EXPECT_TRUE(starting_.GetNewVersion(version));
    EXPECT_EQ(std::u16string(version), u"1.0.6.41");
}

TEST_F(UpdateOptTest, ToolThatCannotBeReachedEndsTheCheckSilently) {
    starting_.StateSignal().connect(&recorder_, &Recorder::OnState);
    starting_.failure = CO_E_SERVER_EXEC_FAILURE;
    Start(starting_, 1);
    // Holds however quickly the starting thread fails: the failure arrives as a posted message,
    // and nothing has handled the queue yet.
    EXPECT_TRUE(starting_.IsChecking());
    PumpWhileChecking(starting_);
    EXPECT_FALSE(starting_.IsChecking());
    // The check ended without an answer, so it does not count as done, and no state was signalled.
    EXPECT_FALSE(starting_.IsCheckDone());
    EXPECT_TRUE(recorder_.states.empty());
    CString version;
    EXPECT_FALSE(starting_.GetNewVersion(version));

    // A check asked for again reaches the tool once it can be made.
    starting_.failure = S_OK;
    EXPECT_TRUE(starting_.StartCheck());
    EXPECT_EQ(starting_.fake.WaitForCalls(2), (std::vector<std::string>{"register", "check"}));
    // One failed attempt and one successful one. The count is raised before the object is handed
    // over, so it is settled once the two calls have been seen.
    EXPECT_EQ(starting_.makes.load(), 2);
}

TEST_F(UpdateOptTest, StartingObjectKeepsTheFirstCallsAndAnswersTheRestWhenItCan) {
    SharedFakeUpdater fake;
    bool made = false;
    // The pointer owns the object's first reference, which the Release below gives back. The maker
    // refers to locals of this test, so they must outlive the starting object.
    auto* starting = new CStartingUpdater(
        [&](IUpdater** tool) {
            made = true;
            return fake.QueryInterface(__uuidof(IUpdater), reinterpret_cast<void**>(tool));
        },
        true);
    CComBSTR lang(u"en-US"), version(u"1.0.6.40");
    // A kept call answers S_OK straight away, before anyone knows whether the tool can be made.
    // The window value 7 is just a number to find again in the fake.
    EXPECT_EQ(starting->Register(7, lang, version), S_OK);
    EXPECT_EQ(starting->CheckForUpdate(), S_OK);
    // Begins at 1 so that the 0 below shows the output was cleared although the call answered
    // E_PENDING.
    LONG available = 1;
    EXPECT_EQ(starting->IsNewUpdateAvailable(&available), E_PENDING);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(starting->DownloadUpdatePack(), E_PENDING);
    starting->Go();
    starting->WaitStarted();
    EXPECT_TRUE(made);
    // Read without the fake's lock, which is fine after WaitStarted: the kept calls have been made
    // by then.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"register", "check"}));
    EXPECT_EQ(fake.window, reinterpret_cast<HWND>(7));
    EXPECT_EQ(fake.lang, u"en-US");
    EXPECT_EQ(starting->DownloadUpdatePack(), S_OK);
    EXPECT_EQ(starting->CheckForUpdate(), S_OK);
    EXPECT_EQ(fake.downloads, 1);
    // One check was kept and made at the start, the other went straight through once the object
    // was ready.
    EXPECT_EQ(fake.checks, 2);
    starting->Release();
    EXPECT_EQ(fake.Kept(), 0u);

    // Let go of while still held, it never makes the tool.
    made = false;
    starting = new CStartingUpdater(
        [&](IUpdater**) {
            made = true;
            return E_FAIL;
        },
        true);
    // No Go() was called, so the destructor gives up the held start, and the maker must not have
    // run.
    starting->Release();
    EXPECT_FALSE(made);
}

TEST_F(UpdateOptTest, StartingObjectThatFailsAnswersTheFailureAndTellsTheWindow) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"UpdateOptTestClient";
    RegisterClassExW(&wc);
    // A real window is needed here, since the failure is told through a message posted to it.
    HWND window = CreateWindowExW(0, wc.lpszClassName, u"client", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    auto* starting = new CStartingUpdater([](IUpdater**) { return CO_E_SERVER_EXEC_FAILURE; }, true);
    CComBSTR lang(u"en-US"), version(u"1.0.6.40");
    starting->Register(reinterpret_cast<INT_PTR>(window), lang, version);
    starting->Go();
    starting->WaitStarted();
    // After the failure a call that begins a check is no longer kept; it answers the maker's error
    // like the other calls.
    EXPECT_EQ(starting->CheckForUpdate(), CO_E_SERVER_EXEC_FAILURE);
    BSTR l = nullptr, v = nullptr;
    EXPECT_EQ(starting->GetUpdateInfo(&l, &v), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_EQ(v, nullptr);
    MSG m;
    // Looks without waiting: the message must already be in the queue when WaitStarted returns.
    ASSERT_TRUE(PeekMessageW(&m, window, UM_UPDATER_UNREACHABLE, UM_UPDATER_UNREACHABLE, PM_REMOVE));
    // Compared as an IUpdater pointer, the form in which the client compares it with its own
    // object. A pointer to the derived class need not have the same address.
    EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(static_cast<IUpdater*>(starting)));
    starting->Release();
    DestroyWindow(window);
}

}  // namespace
