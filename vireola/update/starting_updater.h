// The update tool's object while the tool's process may still be starting. Making the object can wait
// for that process to start (a few hundred milliseconds, far longer on a busy machine); here the
// making runs on a thread of its own, so the window that asks is never held up.
//
// The calls that begin a check (Register, CheckForUpdate) are kept and made in their order once the
// object is there. Any other call before then answers E_PENDING; every call answers the failure when
// the object cannot be made, and the registered window is then told with UM_UPDATER_UNREACHABLE
// (lParam: this object), so that it no longer waits for the check.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/updater.h"
#include "platform/atl/atlbase.h"
#include "platform/com/object.h"
#include "platform/ui/winuser.h"

inline constexpr UINT UM_UPDATER_UNREACHABLE = WM_APP + 0x1E0;

class CStartingUpdater final : public vireola::com::Object<IUpdater> {
public:
    using Maker = std::function<HRESULT(IUpdater**)>;

    // `make` runs once, on the starting thread; a held object runs it only after Go().
    explicit CStartingUpdater(Maker make, bool held = false);

    void Go();

    HRESULT Register(INT_PTR hwnd, BSTR lang, BSTR currentVersion) override;
    HRESULT CheckForUpdate() override;
    HRESULT IsNewUpdateAvailable(LONG* isAvailable) override;
    HRESULT GetUpdateInfo(BSTR* lang, BSTR* newVersion) override;
    HRESULT DownloadUpdatePack() override;
    HRESULT CancelDownload() override;
    HRESULT StartUpdate(ULONG callerProcessID) override;

    // Waits until the object is made or has failed (tests).
    void WaitStarted();

private:
    // The last reference waits for the starting thread; one still held gives up.
    ~CStartingUpdater() override;

    enum class Stage { starting, ready, failed };
    struct Call {
        bool check;  // CheckForUpdate, else Register
        INT_PTR hwnd;
        std::u16string lang, version;
    };

    void Start(const Maker& make);
    // The tool's object once it is there; null with `*hr` set otherwise.
    IUpdater* Ready(HRESULT* hr);
    // Posts UM_UPDATER_UNREACHABLE to the registered window, if any.
    void TellWindowLocked();
    // Keeps a starting call, or makes it now; `call` says how.
    HRESULT KeepOrCall(Call kept, const std::function<HRESULT(IUpdater*)>& call);

    std::mutex m_lock;
    std::condition_variable m_changed;
    Stage m_stage = Stage::starting;
    bool m_held;
    bool m_abandoned = false;
    HRESULT m_failure = S_OK;
    std::vector<Call> m_kept;
    INT_PTR m_window = 0;  // the window registered so far
    CComPtr<IUpdater> m_real;
    std::thread m_thread;  // last: it starts in the constructor and uses the members above
};
