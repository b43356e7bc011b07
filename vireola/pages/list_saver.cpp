/*
 * Turns a list's change events into background saves with a change counter and a timer. Each event
 * raises m_changes from whatever thread it comes on. Tick, on the timer's thread, starts at most
 * one saving thread and later joins it through Collect, which moves m_saved up to the count taken
 * when that save began. The list counts as unsaved while the two counters differ. Finish stops the
 * timer, joins the thread, unadvises and does any last save itself.
 */
#include "vireola/pages/list_saver.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <system_error>
#include <utility>

#include "platform/com/objbase.h"
#include "platform/ui/winuser.h"

namespace vireola::pages {
namespace {

// The savers whose timer runs, by timer (user-interface thread only).
std::map<UINT_PTR, CListSaver*>& Timers() {
    // Never deleted, so the map is still there for a saver destroyed during program exit.
    static auto* timers = new std::map<UINT_PTR, CListSaver*>;
    return *timers;
}

// The saving thread's nice value (0 is the window's).
constexpr int kSavingNice = 10;

// Milliseconds from `from` to `to` on the wrapping clock.
DWORD Since(DWORD from, DWORD to) {
    // Unsigned subtraction survives the wrap: from 0xFFFFFF00 to 0x100 gives 0x200, that is 512
    // ms.
    return to - from;
}

}  // namespace

CListSaver::CListSaver(std::function<HRESULT(ISongList*)> save, std::function<void(HRESULT)> failed)
    : m_save(std::move(save)), m_failed(std::move(failed)) {}

CListSaver::~CListSaver() {
    if (m_timer) {
        KillTimer(nullptr, m_timer);
        Timers().erase(m_timer);
    }
    // Destroying a std::thread that is still joinable ends the program.
    if (m_saving.joinable())
        m_saving.join();
}

void CListSaver::Start() {
    if (m_timer)
        return;
    m_timer = SetTimer(nullptr, 0, kTickMs, &CListSaver::OnTimer);
    if (m_timer)
        Timers()[m_timer] = this;
}

void CALLBACK CListSaver::OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    // A tick that arrives after its timer was killed finds no entry and is dropped.
    auto found = Timers().find(id);
    if (found != Timers().end())
        found->second->Tick();
}

HRESULT CListSaver::Watch(ISongList* list, bool unsaved) {
    if (!list)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list)
        return E_UNEXPECTED;
    DWORD cookie = 0;
    HRESULT hr = AtlAdvise(list, static_cast<ISongListEvents*>(this), __uuidof(ISongListEvents), &cookie);
    if (FAILED(hr))
        return hr;
    m_list = list;
    m_cookie = cookie;
    if (unsaved)
        Changed();
    return S_OK;
}

bool CListSaver::Watching() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_list != nullptr;
}

HRESULT CListSaver::Changed() {
    const DWORD now = GetTickCountForUi();
    m_lastChange = now;
    // Only the change that finds the flag clear starts the kLongestMs limit; later ones just move
    // m_lastChange.
    if (!m_hasUnsavedTime.exchange(true))
        m_firstUnsaved = now;
    ++m_changes;
    return S_OK;
}

void CListSaver::Collect(bool wait) {
    if (!m_saving.joinable() || (!wait && !m_savingDone))
        return;
    m_saving.join();
    // The join above makes the plain m_savingResult readable here. S_FALSE counts as a failure
    // too: m_saved stays behind, so the list remains unsaved and is tried again.
    if (m_savingResult == S_OK) {
        m_saved = m_savingGeneration;
        m_failing = false;
        // Changes made while the list was saved wait for their own quiet time.
        if (Unsaved())
            m_firstUnsaved = m_lastChange.load();
        else
            m_hasUnsavedTime = false;
        return;
    }
    m_lastFailure = GetTickCountForUi();
    if (!m_failing && m_failed) {
        m_failing = true;
        m_failed(m_savingResult);
    }
}

void CListSaver::Tick() {
    Collect(false);
    if (m_saving.joinable() || !Unsaved())
        return;
    CComPtr<ISongList> list;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        list = m_list;
    }
    if (!list)
        return;
    const DWORD now = GetTickCountForUi();
    // A single change is saved about 2 s later. With a change every second the quiet time never
    // comes, and the second test saves after 10 s.
    const bool due = Since(m_lastChange, now) >= kQuietMs || Since(m_firstUnsaved, now) >= kLongestMs;
    if (!due || (m_failing && Since(m_lastFailure, now) < kRetryMs))
        return;
    // Counted before the save reads the list: if it starts at 7 and two changes come meanwhile,
    // m_saved becomes 7 against 9 and another save follows.
    m_savingGeneration = m_changes;
    m_savingDone = false;
    try {
        m_saving = std::thread([this, list] {
            // A save in the background gives way to the window's thread when both want a core.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kSavingNice);
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            m_savingResult = m_save(list);
            CoUninitialize();
            m_savingDone = true;
        });
    } catch (const std::system_error&) {
        // No thread now: the next tick tries again, and the end saves in any case.
    }
}

HRESULT CListSaver::Finish() {
    if (m_timer) {
        KillTimer(nullptr, m_timer);
        Timers().erase(m_timer);
        m_timer = 0;
    }
    Collect(true);
    CComPtr<ISongList> list;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        list = std::move(m_list);
        if (list && m_cookie)
            AtlUnadvise(list, __uuidof(ISongListEvents), m_cookie);
        m_cookie = 0;
    }
    // A background save that failed still counts as unsaved here, so it gets one more try without
    // waiting for kRetryMs.
    if (!list || !Unsaved())
        return S_FALSE;
    const uint64_t generation = m_changes;
    const HRESULT hr = m_save(list);
    if (hr == S_OK)
        m_saved = generation;
    return hr;
}

}  // namespace vireola::pages
