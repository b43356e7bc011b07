#include "vireola/update/starting_updater.h"

CStartingUpdater::CStartingUpdater(Maker make, bool held)
    : m_held(held), m_thread([this, make = std::move(make)] { Start(make); }) {}

CStartingUpdater::~CStartingUpdater() {
    {
        std::lock_guard lock(m_lock);
        m_abandoned = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CStartingUpdater::Go() {
    {
        std::lock_guard lock(m_lock);
        m_held = false;
    }
    m_changed.notify_all();
}

void CStartingUpdater::Start(const Maker& make) {
    bool abandoned;
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return !m_held || m_abandoned; });
        abandoned = m_abandoned;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CComPtr<IUpdater> real;
    HRESULT hr = abandoned ? E_ABORT : make(&real);
    if (SUCCEEDED(hr) && !real)
        hr = E_POINTER;
    for (;;) {
        std::unique_lock lock(m_lock);
        if (FAILED(hr)) {
            m_stage = Stage::failed;
            m_failure = hr;
            m_kept.clear();
            TellWindowLocked();
            m_changed.notify_all();
            break;
        }
        if (m_kept.empty()) {
            m_real = real;
            m_stage = Stage::ready;
            m_changed.notify_all();
            break;
        }
        // Calls made meanwhile join the end of the list, so the order holds.
        Call call = std::move(m_kept.front());
        m_kept.erase(m_kept.begin());
        lock.unlock();
        if (call.check) {
            real->CheckForUpdate();
        } else {
            CComBSTR lang(call.lang.c_str()), version(call.version.c_str());
            real->Register(call.hwnd, lang, version);
        }
    }
    CoUninitialize();
}

void CStartingUpdater::TellWindowLocked() {
    if (m_window)
        PostMessageW(reinterpret_cast<HWND>(m_window), UM_UPDATER_UNREACHABLE, 0,
                     reinterpret_cast<LPARAM>(static_cast<IUpdater*>(this)));
}

void CStartingUpdater::WaitStarted() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_stage != Stage::starting; });
}

IUpdater* CStartingUpdater::Ready(HRESULT* hr) {
    std::lock_guard lock(m_lock);
    *hr = m_stage == Stage::starting ? E_PENDING : m_failure;
    return m_stage == Stage::ready ? m_real.p : nullptr;
}

HRESULT CStartingUpdater::KeepOrCall(Call kept, const std::function<HRESULT(IUpdater*)>& call) {
    std::unique_lock lock(m_lock);
    if (!kept.check)
        m_window = kept.hwnd;
    if (m_stage == Stage::starting) {
        m_kept.push_back(std::move(kept));
        return S_OK;
    }
    if (m_stage == Stage::failed) {
        if (!kept.check)
            TellWindowLocked();  // registered after the failure
        return m_failure;
    }
    IUpdater* real = m_real;
    lock.unlock();
    return call(real);
}

HRESULT CStartingUpdater::Register(INT_PTR hwnd, BSTR lang, BSTR currentVersion) {
    return KeepOrCall({false, hwnd, lang ? lang : u"", currentVersion ? currentVersion : u""},
                      [&](IUpdater* real) { return real->Register(hwnd, lang, currentVersion); });
}

HRESULT CStartingUpdater::CheckForUpdate() {
    return KeepOrCall({true, 0, {}, {}}, [](IUpdater* real) { return real->CheckForUpdate(); });
}

HRESULT CStartingUpdater::IsNewUpdateAvailable(LONG* isAvailable) {
    HRESULT hr;
    if (IUpdater* real = Ready(&hr))
        return real->IsNewUpdateAvailable(isAvailable);
    if (isAvailable)
        *isAvailable = 0;
    return hr;
}

HRESULT CStartingUpdater::GetUpdateInfo(BSTR* lang, BSTR* newVersion) {
    HRESULT hr;
    if (IUpdater* real = Ready(&hr))
        return real->GetUpdateInfo(lang, newVersion);
    if (lang)
        *lang = nullptr;
    if (newVersion)
        *newVersion = nullptr;
    return hr;
}

HRESULT CStartingUpdater::DownloadUpdatePack() {
    HRESULT hr;
    IUpdater* real = Ready(&hr);
    return real ? real->DownloadUpdatePack() : hr;
}

HRESULT CStartingUpdater::CancelDownload() {
    HRESULT hr;
    IUpdater* real = Ready(&hr);
    return real ? real->CancelDownload() : hr;
}

HRESULT CStartingUpdater::StartUpdate(ULONG callerProcessID) {
    HRESULT hr;
    IUpdater* real = Ready(&hr);
    return real ? real->StartUpdate(callerProcessID) : hr;
}
