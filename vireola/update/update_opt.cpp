/*
 * Runs the update client's hidden window, which turns the tool's messages into state and progress
 * signals and into two dialogs. A check creates the tool's object, registers this window with it
 * and asks; from there the messages drive everything, and a yes in a dialog calls back into the
 * object. m_updater is the thread through it all: set when a check begins, released when the check
 * finds nothing, fails or is refused, and null means that answers are ignored. Creating the real
 * tool happens on CStartingUpdater's thread through MakeTool, while the message handling stays on
 * the window's thread.
 */
#include "vireola/update/update_opt.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "interfaces/app_settings.h"
#include "platform/base/utf.h"
#include "vireola/program_folders.h"
#include "vireola/update/starting_updater.h"

extern char** environ;

// Set at the end of WM_CREATE and cleared in WM_DESTROY, so it is null whenever no client window
// exists.
IUpdateOpt* g_pUpdateOpt = nullptr;

// One object for the process, built on first use and returned by reference so that callers can put
// their callbacks in it. A callback may be empty; the code here tests it before calling.
UpdateOptShell& GetUpdateOptShell() {
    static UpdateOptShell shell;
    return shell;
}

namespace {

// Asks the update tool to register itself for this user, waiting for it at most two seconds.
void RegisterUpdaterPerUser() {
    // The program's name is appended directly, so the folder has to end with a separator. The
    // strings are locals because argv needs writable characters.
    std::string folder = vireola::Utf16ToUtf8(GetModuleFolder());
    std::string program = folder + "vireola-updater";
    std::string word = "/RegServerPerUser";
    char* argv[] = {program.data(), word.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return;
    // A process descriptor becomes readable when the process ends, which lets poll wait with a
    // limit; waitpid has none. Without a descriptor there is no wait at all.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 2000);
        close(fd);
    }
    // Reaped when it has ended; one still running after two seconds is left to end by itself.
    waitpid(pid, nullptr, WNOHANG);
}

}  // namespace

CUpdateOpt::CUpdateOpt() = default;

CUpdateOpt::~CUpdateOpt() {
    // Done here, while the members are still alive, because WM_DESTROY uses them.
    if (IsWindow())
        DestroyWindow();
}

// A tool that is not known to this user yet is registered and tried once more.
HRESULT CUpdateOpt::MakeTool(IUpdater** tool) {
    // A static local is initialised once even when two starting threads arrive together, so the
    // marshalers are registered a single time.
    static const bool marshalers = (RegisterUpdaterMarshalers(), true);
    (void)marshalers;
    auto make = [tool] {
        return CoCreateInstance(CLSID_Updater, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IUpdater),
                                reinterpret_cast<void**>(tool));
    };
    HRESULT hr = make();
    if (FAILED(hr)) {
        // May take two seconds, which is acceptable because this runs on the starting thread.
        RegisterUpdaterPerUser();
        hr = make();
    }
    return hr;
}

// The tool's process starts off this thread: a check never holds up the window.
HRESULT CUpdateOpt::CreateUpdater(IUpdater** updater) {
    *updater = new CStartingUpdater([this](IUpdater** tool) { return MakeTool(tool); }, m_holdToolStart);
    // A second reference to the held object, kept so that HoldToolStart(false) can find it and
    // call Go().
    if (m_holdToolStart)
        m_heldTool = *updater;
    return S_OK;
}

// Changes how later checks start; letting go also starts the object that is waiting. The cast
// relies on CreateUpdater above being what fills m_heldTool.
void CUpdateOpt::HoldToolStart(bool hold) {
    m_holdToolStart = hold;
    if (!hold && m_heldTool) {
        static_cast<CStartingUpdater*>(m_heldTool.p)->Go();
        m_heldTool.Release();
    }
}

BOOL CUpdateOpt::GetNewVersion(CString& version) {
    if (!m_updater)
        return FALSE;
    // Both begin as null so they can be freed below whether or not the call filled them; `version`
    // is left unchanged on failure.
    BSTR lang = nullptr, newVersion = nullptr;
    HRESULT hr = m_updater->GetUpdateInfo(&lang, &newVersion);
    if (SUCCEEDED(hr))
        version = newVersion ? newVersion : u"";
    SysFreeString(lang);
    SysFreeString(newVersion);
    return SUCCEEDED(hr);
}

BOOL CUpdateOpt::StartCheck() {
    CheckForUpdate();
    return TRUE;
}

// No message filter is needed: the update tool's messages arrive through the process's own
// connection to it, never from another process's window.
void CUpdateOpt::CheckForUpdate() {
    m_updater.Release();
    CComPtr<IUpdater> updater;
    // If the second attempt fails as well, m_updater stays null and m_checking is not set here.
    if (FAILED(CreateUpdater(&updater))) {
        RegisterUpdaterPerUser();
        updater.Release();
        if (FAILED(CreateUpdater(&updater)))
            return;
    }
    m_updater = updater;
    // Stays in use when any step of the chain below fails. The settings' string is copied into it
    // before being freed.
    CComBSTR language(u"en-US");
    CComPtr<IAppSettings> settings;
    CComPtr<IResourceSettings> resources;
    LPWSTR code = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IAppSettings),
                                   reinterpret_cast<void**>(&settings))) &&
        SUCCEEDED(settings->GetResourceSettings(&resources)) && SUCCEEDED(resources->GetLanguage(&code)) &&
        code)
        language = code;
    CoTaskMemFree(code);
    CComBSTR version(kProgramFileVersion);
    // Register comes first because it tells the tool which window to answer. Neither result is
    // looked at: a tool that cannot be reached reports through UM_UPDATER_UNREACHABLE, which this
    // thread handles after m_checking has been set.
    m_updater->Register(reinterpret_cast<INT_PTR>(m_hWnd), language, version);
    m_updater->CheckForUpdate();
    m_checking = 1;
}

// Returns -1 for more bytes than the total, which the caller skips. The product is taken in 64
// bits, and a total of 0 divides by 1, so 0 of 0 is 0 percent.
int CUpdateOpt::ProgressPercent(WPARAM done, LPARAM total) {
    auto d = static_cast<int32_t>(done);
    auto t = static_cast<int32_t>(total);
    if (d > t)
        return -1;
    return static_cast<int>(static_cast<int64_t>(d) * 100 / (t == 0 ? 1 : t));
}

void CUpdateOpt::ShowDialog(CBkDialog& dialog, LPCWSTR layout) {
    if (dialog.m_hWnd)
        return;
    HWND owner = GetUpdateOptShell().ownerWindow ? GetUpdateOptShell().ownerWindow() : nullptr;
    dialog.CreateAndShow(layout, owner);
}

BOOL CUpdateOpt::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD) {
    lResult = 0;
    switch (uMsg) {
        case WM_CREATE: {
            m_onlineUpdateWnd.m_answerSignal.connect(this, &CUpdateOpt::OnDownloadAnswer);
            m_updateInstallWnd.m_answerSignal.connect(this, &CUpdateOpt::OnInstallAnswer);
            CComPtr<IAppSettings> settings;
            LONG autoCheck = 0;
            if (SUCCEEDED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER,
                                           __uuidof(IAppSettings), reinterpret_cast<void**>(&settings))) &&
                SUCCEEDED(settings->GetOptionSettings(&m_options)) && m_options &&
                SUCCEEDED(m_options->get_AutoCheckUpdate(&autoCheck)) && autoCheck)
                CheckForUpdate();
            g_pUpdateOpt = this;
            return TRUE;
        }
        case WM_DESTROY:
            // A window made again connects again.
            m_onlineUpdateWnd.m_answerSignal.disconnect(this);
            m_updateInstallWnd.m_answerSignal.disconnect(this);
            m_options.Release();
            m_heldTool.Release();
            m_updater.Release();
            if (g_pUpdateOpt == this)
                g_pUpdateOpt = nullptr;
            if (m_onlineUpdateWnd.m_hWnd)
                m_onlineUpdateWnd.DestroyWindow();
            if (m_updateInstallWnd.m_hWnd)
                m_updateInstallWnd.DestroyWindow();
            return TRUE;
        case UM_UPDATE_AVAILABLE:
            m_checkDone = 1;
            m_checking = 0;
            m_newVersionFound = 1;
            m_checkFailed = 0;
            // The flags are set before the signal, so a slot that asks the client sees the new
            // answer.
            m_stateSignal(UPDATE_STATE_NEW_VERSION);
            ShowDialog(m_onlineUpdateWnd, u"online_update.xml");
            return TRUE;
        case UM_UPDATE_NONE:
            m_checkDone = 1;
            m_checking = 0;
            m_newVersionFound = 0;
            m_checkFailed = wParam == UPDATE_CHECK_FAILED;
            // Signalled before the release, so a slot still finds the tool's object in place.
            m_stateSignal(UPDATE_STATE_NO_NEW_VERSION);
            m_updater.Release();
            return TRUE;
        case UM_UPDATE_DOWNLOADING:
            m_stateSignal(UPDATE_STATE_DOWNLOADING);
            return TRUE;
        case UM_UPDATE_PROGRESS:
            if (int percent = ProgressPercent(wParam, lParam); percent >= 0)
                m_progressSignal(percent);
            return TRUE;
        case UM_UPDATE_READY:
            m_stateSignal(UPDATE_STATE_READY);
            ShowDialog(m_updateInstallWnd, u"update_install.xml");
            return TRUE;
        case UM_UPDATER_UNREACHABLE:
            // The tool could not be reached: the check ends silently, as when it cannot be made.
            if (m_updater && m_updater.p == reinterpret_cast<IUpdater*>(lParam)) {
                // A late message from an earlier object carries a different lParam and leaves the
                // current check alone.
                m_checking = 0;
                m_updater.Release();
            }
            return TRUE;
        case UM_UPDATE_FAILED:
            m_stateSignal(UPDATE_STATE_FAILED);
            m_updater.Release();
            return TRUE;
    }
    return FALSE;
}

// An answer without a tool's object has nothing to act on and is dropped.
void CUpdateOpt::OnDownloadAnswer(int answer) {
    if (!m_updater)
        return;
    if (answer)
        m_updater->DownloadUpdatePack();
    else
        m_updater.Release();
}

void CUpdateOpt::OnInstallAnswer(int answer) {
    if (!m_updater)
        return;
    if (!answer) {
        m_updater.Release();
        return;
    }
    // The tool is given this process's id, and the exit is requested after it has accepted.
    if (FAILED(m_updater->StartUpdate(static_cast<ULONG>(getpid())))) {
        // Nothing will run: ending the program would only end it.
        m_stateSignal(UPDATE_STATE_FAILED);
        m_updater.Release();
        return;
    }
    if (GetUpdateOptShell().exitApplication)
        GetUpdateOptShell().exitApplication();
}
