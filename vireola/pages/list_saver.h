// CListSaver: keeps a play list stored while the program runs, not only when it ends. It hears the
// list's change events (on any thread); a short time after the last change (kQuietMs), or at the
// latest kLongestMs after the first unsaved one, the list is saved on a thread of its own, so a killed
// program loses only the changes of the last few seconds and the window never waits for a save. A
// failed save is told once (until a save succeeds again) and tried again after kRetryMs, the changes
// kept. At the end Finish saves only what changed since the last save, so quitting with an unchanged
// list of any length writes nothing. Times are the user-interface clock's (the manual clock in tests).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/object.h"

namespace vireola::pages {

class CListSaver : public vireola::com::ScopedObject<ISongListEvents> {
public:
    static constexpr DWORD kQuietMs = 2000, kLongestMs = 10000, kRetryMs = 10000, kTickMs = 500;

    // `save` stores the list (on the saving thread, and at the end on the caller's); `failed` is told
    // on the user-interface thread of a save that did not store the list (its result, S_FALSE when the
    // store refused to write).
    CListSaver(std::function<HRESULT(ISongList*)> save, std::function<void(HRESULT)> failed);
    // Finish must have run (the saving thread is waited for here too, as a last resort).
    virtual ~CListSaver();
    CListSaver(const CListSaver&) = delete;
    CListSaver& operator=(const CListSaver&) = delete;

    // User-interface thread: starts the timer that looks for due saves.
    void Start();
    // Any thread, once: hears the list's changes from now on; `unsaved` when the list already differs
    // from what is stored.
    HRESULT Watch(ISongList* list, bool unsaved);
    // User-interface thread: stops the timer and the watching, waits for a save under way, and saves
    // when something changed since the last save. S_FALSE when nothing was to be saved (nothing
    // watched, or no change), else the save's result.
    HRESULT Finish();

    bool Unsaved() const { return m_changes.load() != m_saved.load(); }
    bool Watching() const;
    // User-interface thread: looks whether a save is due or over (the timer calls it).
    void Tick();

    // ISongListEvents: any change of the list's songs or their fields.
    HRESULT OnSongCountChange(LISTACTIOMTYPE) override { return Changed(); }
    HRESULT OnSongChange(LONG) override { return Changed(); }

private:
    HRESULT Changed();
    // Joins the saving thread when it is over (or waits for it) and takes its result.
    void Collect(bool wait);
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD);

    const std::function<HRESULT(ISongList*)> m_save;
    const std::function<void(HRESULT)> m_failed;
    mutable std::mutex m_mutex;  // m_list, m_cookie
    CComPtr<ISongList> m_list;
    DWORD m_cookie = 0;
    std::atomic<uint64_t> m_changes{0}, m_saved{0};
    std::atomic<DWORD> m_lastChange{0}, m_firstUnsaved{0};
    std::atomic<bool> m_hasUnsavedTime{false};
    UINT_PTR m_timer = 0;
    std::thread m_saving;
    std::atomic<bool> m_savingDone{false};
    uint64_t m_savingGeneration = 0;
    HRESULT m_savingResult = S_OK;
    bool m_failing = false;  // told of a failure; quiet until a save succeeds
    DWORD m_lastFailure = 0;
};

}  // namespace vireola::pages
