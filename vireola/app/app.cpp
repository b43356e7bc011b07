#include "vireola/app/app.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/controls/bk_skin_scrollbar.h"
#include "common/d_trace.h"
#include "platform/base/debug_channel.h"
#include "platform/base/device_notice.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/kernel/child_reaper.h"
#include "platform/kernel/module.h"
#include "platform/kernel/program_end.h"
#include "platform/kernel/timer_queue.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/backend.h"
#include "platform/ui/winuser_extras.h"
#include "platform/winhttp/winhttp_extras.h"
#include "vireola/app/back_window.h"
#include "vireola/app/drop_target.h"
#include "vireola/app/play_list_pages.h"
#include "vireola/app/quil_instance.h"
#include "vireola/app/stripe_tip.h"
#include "vireola/app/test_plugin.h"
#include "vireola/downloads/download_mgr.h"
#include "vireola/notice/notice_text.h"
#include "vireola/online/usage_reports.h"
#include "vireola/program_folders.h"
#include "vireola/ui_poster.h"

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

namespace {

void Require(HRESULT hr, const char* what) {
    if (FAILED(hr))
        throw StartupError(hr, what);
}

void Say(const char* text) {
    vireola::debug::Say(vireola::debug::Area::app, "%s", text);
}

// What the update client needs of the shell: the owner of its dialogs and the way to end the program.
void ConnectUpdateClientToShell() {
    UpdateOptShell& shell = GetUpdateOptShell();
    shell.ownerWindow = []() -> HWND {
        CMainWindow* main = CMainWindow::Instance();
        return main && main->BackWindow() ? main->BackWindow()->m_hWnd : nullptr;
    };
    shell.exitApplication = [] {
        if (CMainWindow::Instance())
            ExitApplication();
    };
}

// The skin's texts are drawn through GDI+ in the fonts its styles create: a sample drawn so loads each
// font as those texts will need it.
void DrawSampleInFont(const LOGFONTW& lf) {
    Gdiplus::Bitmap target(64, 24);
    Gdiplus::Graphics g(&target);
    const Gdiplus::Font font(nullptr, &lf);
    const Gdiplus::SolidBrush brush(Gdiplus::Color(0xFF, 0, 0, 0));
    g.DrawString(u"Ag09", 4, &font, Gdiplus::PointF(0, 0), &brush);
}

}  // namespace

// ---- Services ----

void StartServices(CAppServices& services) {
    services = CAppServices{};
    const std::u16string data = GetDataFolder();
    Require(services.settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER),
            "the Settings library is missing");
    services.settings->Init((data + u"Configurations.db").c_str());
    Require(services.cacheMgr.CoCreateInstance(CLSID_CacheMgr, nullptr, CLSCTX_INPROC_SERVER),
            "the song cache is missing");
    std::u16string cache = data + u"Cache/";
    Require(services.cacheMgr->Init(cache.data(), 2048), "the song cache cannot be opened");
    Require(services.listMgr.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER),
            "the play lists are missing");
    services.listMgr->Init();
    Require(services.feedbackMgr.CoCreateInstance(CLSID_FeedbackMgr, nullptr, CLSCTX_INPROC_SERVER),
            "the usage reports are missing");
    CComPtr<IResourceSettings> resources;
    Require(services.settings->GetResourceSettings(&resources), "the Settings library has no resources");
    LPWSTR url = nullptr;
    resources->GetUrl(u"feedback_url", &url);
    services.feedbackMgr->ConfigFeedbackUrl(url ? url : u"");
    CoTaskMemFree(url);
    ConnectUpdateClientToShell();
    services.update = std::make_shared<CUpdateOpt>();
    // The update tool's process starts once the windows have painted (CAfterFirstPaint).
    services.update->HoldToolStart(true);
    RECT none{};
    services.update->Create(nullptr, &none, nullptr, WS_POPUP,
                            WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY);
    if (!services.update->IsWindow())
        throw StartupError(E_FAIL, "the update window cannot be made");
    Require(services.playMgr.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER),
            "the play control is missing");
    services.playMgr->Init(services.update->m_hWnd);
}

void StopServices(CAppServices& services) {
    if (services.update && services.update->IsWindow())
        services.update->DestroyWindow();
    services.update.reset();
    if (services.playMgr)
        services.playMgr->Uninit();
    if (services.listMgr)
        services.listMgr->Uninit();
    if (services.settings)
        services.settings->Uninit();
    services.playMgr.Release();
    services.listMgr.Release();
    services.cacheMgr.Release();
    services.settings.Release();
    services.feedbackMgr.Release();
}

// ---- Host ----

CAppHost::CAppHost(WTL::CAppModule* module) : m_module(module) {
    // Wide streams convert with the user's character set.
    try {
        m_previousLocale =
            std::locale::global(std::locale(std::locale(), std::locale(""), std::locale::ctype));
    } catch (const std::runtime_error&) {
        m_previousLocale = std::locale();
    }
    // Native windows marked for skinned scroll bars get them while the host lives.
    InstallScrollBarHooks();
    m_module->AddMessageLoop(&m_loop);
}

CAppHost::~CAppHost() {
    if (m_mainWindow.m_hWnd && ::IsWindow(m_mainWindow.m_hWnd))
        ::DestroyWindow(m_mainWindow.m_hWnd);
    // The windows the main window owns go later, with it: they no longer join this loop.
    BkDialogContext& context = BkGetDialogContext();
    if (context.loop == &m_loop) {
        context.loop = nullptr;
        context.module = nullptr;
        context.makeDropTarget = nullptr;
    }
    m_module->RemoveMessageLoop();
    RemoveScrollBarHooks();
    std::locale::global(m_previousLocale);
    m_package.Close();
}

bool CAppHost::LoadSkinAndCreateWindows() {
    BkDialogContext& context = BkGetDialogContext();
    context.module = m_module;
    context.loop = &m_loop;
    context.makeDropTarget = MakeDropTarget;
    ZipReader* reader = m_package.Load(u"skin.zip");
    if (!reader) {
        m_skinFailure = "the skin package cannot be opened (set VIREOLA_SKIN or put skin.zip beside the program)";
        return false;
    }
    const std::string package = vireola::Utf16ToUtf8(m_package.Name());
    BkResManager::ClearCache();
    BkResManager::_CacheAllZipItems(reader);
    // A damaged item is named: the package itself opened, and the rest of it may well be usable.
    for (const std::u16string& item : BkResManager::LeftOutItems())
        vireola::debug::Say(vireola::debug::Area::app, "the skin package %s: its item %s could not be read",
                            package.c_str(), vireola::Utf16ToUtf8(item).c_str());
    BkLoadAllResources();
    m_package.Close();
    if (!m_mainWindow.CreateWindows()) {
        m_skinFailure = "the windows could not be made from the skin package " + package;
        if (!BkResManager::LeftOutItems().empty())
            m_skinFailure += " (items of it could not be read, named above)";
        return false;
    }
    m_mainWindow.BringToFront();
    return true;
}

// ---- The program ----

namespace {

// The exit event of the program: signalled when the main window goes; the idle handler then ends the
// loop (the window also posts the quit message itself).
class CQuilModule : public WTL::CAppModule, public WTL::CIdleHandler {
public:
    BOOL OnIdle() override {
        if (m_exit)
            ::PostQuitMessage(0);
        return TRUE;
    }
    bool m_exit = false;
};

// The first time the loop has nothing to do, the windows have painted. What the start put off follows
// a moment later, while the display and a compositing window manager bring that picture to the screen:
// the update tool's process, the web page helper's and the HTTP library's loading (the requests of the
// start wait for it). The input method waits for a text box's focus or the first key. What the start
// held only for a while (the skin's files, the pictures decoded from them, the fonts' preparation) goes
// back to the system.
class CAfterFirstPaint : public WTL::CIdleHandler {
public:
    // Long enough for a compositor's frame or two on a busy processor; short against a user's first
    // click on a page.
    static constexpr UINT kPutOffMs = 500;

    explicit CAfterFirstPaint(std::weak_ptr<CUpdateOpt> update) : m_update(std::move(update)) {}
    ~CAfterFirstPaint() {
        if (m_timer)
            ::KillTimer(nullptr, m_timer);
        s_waiting = nullptr;
    }
    BOOL OnIdle() override {
        if (!m_done) {
            m_done = true;
            // The display has the first picture before the time counts.
            ::GdiFlush();
            s_waiting = this;
            m_timer = ::SetTimer(nullptr, 0, kPutOffMs, &CAfterFirstPaint::OnTimer);
            if (!m_timer)
                StartPutOff();
        }
        return FALSE;
    }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        if (s_waiting) {
            s_waiting->m_timer = 0;
            s_waiting->StartPutOff();
        }
    }

    void StartPutOff() {
        s_waiting = nullptr;
        vireola::ui::HoldIdleWork(false);
        if (auto update = m_update.lock())
            update->HoldToolStart(false);
        m_update.reset();
        vireola::winhttp::HoldLibraryLoad(false);
        malloc_trim(0);
    }

    static inline CAfterFirstPaint* s_waiting = nullptr;
    std::weak_ptr<CUpdateOpt> m_update;
    UINT_PTR m_timer = 0;
    bool m_done = false;
};

std::vector<std::string> ForwardedArguments(const CommandLine& line) {
    std::vector<std::string> args{"/play"};
    for (const std::u16string& path : line.playPaths)
        args.push_back(vireola::PathToBytes(path));
    return args;
}

// A request to end (SIGTERM, SIGINT: logout, Ctrl+C) closes the program as its exit command does,
// so the settings and the window placement are stored. SIGUSR1 ends the watcher at shutdown.
class CStopSignalWatcher {
public:
    // Before any other thread exists, so every thread inherits the blocked signals.
    CStopSignalWatcher() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
    }
    ~CStopSignalWatcher() {
        if (m_thread.joinable()) {
            pthread_kill(m_thread.native_handle(), SIGUSR1);
            m_thread.join();
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    void Start(std::function<void()> onStop) {
        m_thread = std::thread([this, onStop = std::move(onStop)] {
            for (;;) {
                int signal = 0;
                if (sigwait(&m_set, &signal) != 0 || signal == SIGUSR1)
                    return;
                onStop();
            }
        });
    }

private:
    sigset_t m_set;
    sigset_t m_previous;
    std::thread m_thread;
};

// After the display went away: a thread that was waiting on the X library when the connection broke
// never returns (the library keeps its lock), and then the end cannot run. Armed, this ends the
// process when the program has not ended within the limit; the program's own end disarms it.
class CEndDeadline {
public:
    ~CEndDeadline() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_disarmed = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    void Arm(std::chrono::seconds limit) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_disarmed || m_thread.joinable())
            return;
        m_thread = std::thread([this, limit] {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_changed.wait_for(hold, limit, [this] { return m_disarmed; }))
                return;
            vireola::debug::Say(vireola::debug::Area::app,
                                "the display went away and the windows did not close: ending");
            _exit(1);
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_disarmed = false;
    std::thread m_thread;
};

// Every thread the program started ends before main returns and its exit handlers run (the text
// library's and OpenSSL's free what such a thread may still use): those that serve the whole process
// are stopped here, once everything that used them has gone.
void EndProcessThreads() {
    // Those of the libraries loaded at run time (the web page helper's reader and writer).
    vireola::kernel::RunProgramEndSteps();
    // A start that ended before its first text leaves the fonts' preparation running.
    vireola::ui::EndFontPreparation();
    // Requests still under way are cancelled; their threads end within moments.
    vireola::winhttp::EndRequests(std::chrono::seconds(5));
    vireola::kernel::EndDefaultTimerQueue();
    // Requests to the file manager are cancelled; they open nothing more.
    vireola::shell::EndRevealRequests(std::chrono::seconds(2));
    vireola::kernel::EndReaping();
    // Last: the windows are gone, and nothing above calls into the display any more.
    vireola::ui::EndBackend();
}

// What one run of the program makes, in the order it is made; it goes in the reverse order.
struct CProgramRun {
    CQuilModule module;
    DWORD downloadCookie = 0, stripeCookie = 0;
    std::unique_ptr<CQuilInstance> instance;
    CInstanceChannel channel;
    CAppServices services;
    std::unique_ptr<CAppHost> host;
    CTestPlugin testPlugin;
};

// What the single instance asks of the program, done on the user-interface thread.
InstanceHost MakeInstanceHost(const std::weak_ptr<CUiPoster>& weakPoster) {
    InstanceHost hooks;
    hooks.postToUi = [weakPoster](std::function<void()> f) {
        if (auto p = weakPoster.lock())
            p->Post(std::move(f));
    };
    hooks.mainWindowExists = [] { return CMainWindow::Instance() != nullptr; };
    hooks.bringToFront = [] {
        if (CMainWindow* main = CMainWindow::Instance())
            main->BringToFront();
    };
    hooks.showDefaultList = [] {
        if (CMainWindow* main = CMainWindow::Instance())
            main->ShowDefaultList();
    };
    hooks.exitApplication = [] {
        if (CMainWindow::Instance())
            ExitApplication();
    };
    return hooks;
}

// What reaches the user-interface thread from others: the sound layer's notices, the single
// instance's calls, and the requests to end (stop signals, the display going away).
void ConnectToUiThread(CProgramRun& run, const std::weak_ptr<CUiPoster>& weakPoster,
                       CStopSignalWatcher& stopSignals, CEndDeadline& endDeadline) {
    // A device the sound layer could not open is told in the window, once, as other failures are.
    vireola::SetDeviceNoticeHandler([weakPoster](vireola::DeviceNotice notice) {
        if (auto p = weakPoster.lock(); p && notice == vireola::DeviceNotice::NoSoundDevice)
            p->Post([] { ShowNoticeText(u"stripetip_no_sound_device_text"); });
    });
    const InstanceHost hooks = MakeInstanceHost(weakPoster);
    run.instance = std::make_unique<CQuilInstance>(hooks);
    const auto stop = [postToUi = hooks.postToUi] {
        postToUi([] {
            if (CMainWindow::Instance())
                ExitApplication();
            else
                ::PostQuitMessage(0);
        });
    };
    stopSignals.Start(stop);
    // A display that went away ended the session the program ran in: it ends as at a logout.
    // The time limit is set first: asking for the end may itself wait on a thread that the
    // broken connection holds.
    vireola::ui::OnDisplayLost([stop, &endDeadline] {
        endDeadline.Arm(std::chrono::seconds(10));
        stop();
    });
}

// The arguments; those that name no file are said and left out.
CommandLine ReadCommandLine(const std::vector<std::string>& args) {
    CommandLine line = ParseArguments(args, CurrentFolder());
    for (const std::string& rejected : line.rejected)
        vireola::debug::Say(vireola::debug::Area::app, "left out an argument that names no file: %s",
                            Utf16ToUtf8(Utf8ToUtf16(rejected)).c_str());
    return line;
}

// The exit code when this process leaves the command line to a player already running (or has
// nothing to do); none when it is the first and goes on.
std::optional<int> LeaveToRunningPlayer(CProgramRun& run, const CommandLine& line) {
    if (run.instance->PreLogicExecuteCommandLine(line) == S_FALSE)
        return 0;
    const std::string folder = InstanceFolder();
    if (folder.empty())
        throw StartupError(E_ACCESSDENIED,
                           "no private folder of this user can be had to find a running player");
    const HandOver handOver =
        HandOverOrBecomeFirst(run.channel, folder, ForwardedArguments(line), 5000, 60000);
    if (handOver == HandOver::kBecameFirst)
        return std::nullopt;
    // A later process: its arguments went to the running player, or it says why not.
    if (handOver == HandOver::kRefused)
        Say("the running player refused the files");
    else if (handOver == HandOver::kFailed)
        Say("the running player did not answer: the files were not handed over");
    return handOver == HandOver::kHandedOver ? 0 : 1;
}

// The first process: its classes, its instance entries and the services, before any window.
void StartServicesAsFirst(CProgramRun& run, const CommandLine& line) {
    // Loaded while the services and the windows are made: the first paint needs the fonts.
    vireola::ui::PrepareFonts(DrawSampleInFont);
    Require(RegisterDownloadMgrClassObject(&run.downloadCookie), "the download manager's class");
    Require(RegisterStripeTipClassObject(&run.stripeCookie), "the notice strip's class");
    Require(run.instance->RegisterInstance(&run.channel), "the single-instance channel");
    // The libraries loaded in this process (the service page host) reach the instance there.
    Require(run.instance->RegisterInstance(), "the running-instance entry");
    vireola::winhttp::HoldLibraryLoad(true);
    vireola::ui::HoldIdleWork(true);
    StartServices(run.services);
    run.instance->PreUIExecuteCommandLine(line);
}

// Makes the windows and runs the message loop until the program ends; its exit code.
int RunWindows(CProgramRun& run, const CommandLine& line) {
    SetPlayListPagesFactory(MakePlayListPages);
    run.host = std::make_unique<CAppHost>(&run.module);
    run.host->MainWindow().SetExitCallback([&module = run.module] { module.m_exit = true; });
    if (!run.host->LoadSkinAndCreateWindows()) {
        Say(run.host->SkinFailure().c_str());
        throw StartupError(E_FAIL, "skin");
    }
    if (run.instance->PostUIExecuteCommandLine(line.playPaths) == S_OK)
        run.instance->AfterUIExecuteCommandLine(line);
    SendBootFeedback();
    if (line.testPlugin)
        run.testPlugin.Bind(*line.testPlugin, CTestPlugin::ProgramFolder());
    else
        vireola::debug::Trace(vireola::debug::Area::app, "no test plug-in named");
    run.host->Loop().AddIdleHandler(&run.module);
    CAfterFirstPaint afterFirstPaint(run.services.update);
    run.host->Loop().AddIdleHandler(&afterFirstPaint);
    const int exitCode = run.host->Loop().Run();
    run.host->Loop().RemoveIdleHandler(&afterFirstPaint);
    return exitCode;
}

// Undoes the run in the reverse order of its start, whatever step it reached.
void EndRun(CProgramRun& run) {
    // A start that ended before its first paint lets its requests go (and end).
    vireola::winhttp::HoldLibraryLoad(false);
    vireola::ui::OnDisplayLost(nullptr);
    // Later starts wait from here on until this process has ended, then start as the first.
    run.channel.BeginEnding();
    // While the windows whose elements the plug-in reads still exist.
    run.testPlugin.Unbind();
    run.host.reset();
    // The listener may be playing files: it ends before the services go.
    if (run.instance)
        run.instance->UnregisterInstance();
    run.instance.reset();
    StopServices(run.services);
    vireola::SetDeviceNoticeHandler(nullptr);
    if (run.stripeCookie)
        CoRevokeClassObject(run.stripeCookie);
    if (run.downloadCookie)
        CoRevokeClassObject(run.downloadCookie);
}

}  // namespace

int RunVireola(const std::vector<std::string>& args) {
    // Goes last, on this thread: the threads that post through it (the stop signals' among them) may
    // hold it for a moment, and its window can only go on this thread.
    std::shared_ptr<CUiPoster> poster;
    CEndDeadline endDeadline;
    CStopSignalWatcher stopSignals;
    OleInitialize(nullptr);
    int exitCode = 0;
    CProgramRun run;
    try {
        CDTrace::CarryDebugChannel();
        Require(run.module.Init(nullptr, GetModuleHandleW(nullptr)), "the application module");
        poster = CUiPoster::Create();
        if (!poster)
            throw StartupError(E_FAIL, "the user-interface thread cannot receive calls");
        ConnectToUiThread(run, poster, stopSignals, endDeadline);
        const CommandLine line = ReadCommandLine(args);
        if (const std::optional<int> left = LeaveToRunningPlayer(run, line)) {
            vireola::ui::OnDisplayLost(nullptr);
            run.instance.reset();
            run.module.Term();
            OleUninitialize();
            return *left;
        }
        StartServicesAsFirst(run, line);
        exitCode = RunWindows(run, line);
    } catch (const StartupError& error) {
        if (std::string(error.what()) != "skin")
            vireola::debug::Say(vireola::debug::Area::app, "cannot start: %s (0x%08X)", error.what(),
                                static_cast<unsigned>(error.Result()));
        exitCode = -1;
    } catch (const std::exception& error) {
        vireola::debug::Say(vireola::debug::Area::app, "cannot start: %s", error.what());
        exitCode = -1;
    }
    EndRun(run);
    EndProcessThreads();
    run.module.Term();
    OleUninitialize();
    return exitCode;
}
