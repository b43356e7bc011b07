// CDefaultListLoader: the stored default play list read beside the user-interface thread. Reading a
// list of a hundred thousand songs takes seconds, which the window must not wait for; the list enters
// the list manager whole once it is read. Songs put meanwhile into a default list made by someone else
// (a file opened from the command line, the main menu's add) stay, after the stored songs.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "vireola/song_list_db.h"

namespace vireola::pages {

class CDefaultListLoader {
public:
    // Songs of the stored list that go into a default list made meanwhile per hold of its lock.
    static constexpr LONG kSongsPerPart = ::kSongsPerPart;

    CDefaultListLoader() = default;
    ~CDefaultListLoader();
    CDefaultListLoader(const CDefaultListLoader&) = delete;
    CDefaultListLoader& operator=(const CDefaultListLoader&) = delete;

    // Starts reading into the manager; `read` runs on the reading thread once the list is there.
    void Start(IListManager* manager, std::function<void()> read);
    bool Started() const { return m_thread.joinable() || m_finished; }
    bool Read();
    // Once read: whether the list differs from what is stored (the stored songs went into a default
    // list made meanwhile, or the store could not be read).
    bool Merged();
    // Waits for the reading: the failure of the store or of the manager, or S_OK. S_OK when never
    // started.
    HRESULT Finish();

private:
    void Run(CComPtr<IListManager> manager, std::function<void()> read);

    std::thread m_thread;
    std::mutex m_mutex;
    bool m_read = false;
    bool m_merged = false;
    bool m_finished = false;
    HRESULT m_result = S_OK;
};

// While a default list is being read, keeps the call, which runs on the reading thread once the list is
// in the manager, and answers true; false, with the call not kept, when no list is being read.
bool AfterDefaultList(std::function<void()> call);

// Waits while a default list is being read (returns at once otherwise): for those who play from the
// default list at start on a thread of their own. Never on the user-interface thread, which would
// stall.
void WaitForDefaultList();

}  // namespace vireola::pages
