/*
 * Answers the clients' update calls by passing them to the one agent of the process. Each CUpdater
 * remembers the window, language and version given in Register and hands the three to the agent
 * with the calls that depend on the caller, so Register has to come first. While there is no
 * agent, the calls do nothing, fail or report no update.
 */
#include "updater/updater.h"

#include <unistd.h>

#include "platform/ui/winuser.h"

namespace {
CUpdateAgent* g_agent = nullptr;
// Starts at 1 because a cookie of 0 means "not registered" in CQuilUpdaterInstance.
DWORD g_nextRotCookie = 1;
}  // namespace

CUpdateAgent* TheUpdateAgent() {
    return g_agent;
}

void SetTheUpdateAgent(CUpdateAgent* agent) {
    g_agent = agent;
}

// Defined by the program: signals the module's shutdown event.
void SignalUpdaterShutdown();

HRESULT CUpdater::Register(INT_PTR hwnd, BSTR lang, BSTR currentVersion) {
    HWND window = reinterpret_cast<HWND>(hwnd);
    // A handle that is no window leaves all three fields as they were, and the call still
    // succeeds.
    if (!IsWindow(window))
        return S_OK;
    m_hwnd = window;
    // A null BSTR becomes an empty text, since a std::u16string cannot be assigned from a null
    // pointer.
    m_lang = lang ? lang : u"";
    m_version = currentVersion ? currentVersion : u"";
    return S_OK;
}

CCurVersionInfo CUpdater::Caller() const {
    return {m_hwnd, m_lang, m_version};
}

HRESULT CUpdater::CheckForUpdate() {
    // The window is tested again because it may have been destroyed since Register.
    if (IsWindow(m_hwnd) && g_agent)
        g_agent->Check(Caller());
    return S_OK;
}

HRESULT CUpdater::IsNewUpdateAvailable(LONG* isAvailable) {
    if (!isAvailable)
        return E_POINTER;
    CUpdateAgent::State state = g_agent ? g_agent->GetState() : CUpdateAgent::kIdle;
    // Without an agent the state counts as kIdle, so ready is false and the IsNewer call below is
    // not reached through a null pointer.
    bool ready = state == CUpdateAgent::kInfoReady || state == CUpdateAgent::kDownloading ||
                 state == CUpdateAgent::kReady;
    *isAvailable = ready && g_agent->IsNewer(Caller()) ? 1 : 0;
    return S_OK;
}

HRESULT CUpdater::GetUpdateInfo(BSTR* lang, BSTR* newVersion) {
    if (!lang || !newVersion)
        return E_POINTER;
    *lang = *newVersion = nullptr;
    // Both out values are null by now, so a failure leaves the caller nothing to free.
    std::u16string l, v;
    if (!g_agent || !g_agent->GetUpdateInfo(&l, &v))
        return E_FAIL;
    *lang = SysAllocString(l.c_str());
    *newVersion = SysAllocString(v.c_str());
    return S_OK;
}

HRESULT CUpdater::DownloadUpdatePack() {
    return g_agent ? g_agent->DownloadRequest(Caller()) : E_FAIL;
}

HRESULT CUpdater::CancelDownload() {
    return g_agent ? g_agent->CancelDownload() : E_FAIL;
}

HRESULT CUpdater::StartUpdate(ULONG callerProcessID) {
    return g_agent ? g_agent->StartUpdate(Caller(), callerProcessID) : E_FAIL;
}

HRESULT CQuilUpdaterInstance::RegisterInstance() {
    if (m_cookie)
        return E_FAIL;
    m_cookie = g_nextRotCookie++;
    return S_OK;
}

HRESULT CQuilUpdaterInstance::UnregisterInstance() {
    if (!m_cookie)
        return E_FAIL;
    m_cookie = 0;
    return S_OK;
}

HRESULT CQuilUpdaterInstance::ExitInstance(ULONG* processID) {
    if (processID)
        *processID = static_cast<ULONG>(getpid());
    SignalUpdaterShutdown();
    return S_OK;
}
