/*
 * Runs posted jobs one at a time, in the order they came, on a single worker thread. Callers only
 * add a function to the queue under the lock and wake the worker, which takes it out and runs it.
 * Files to play are filtered, gathered in m_pending, turned into song objects and handed to the
 * play manager as one array. Paths stay in m_pending when the play services cannot be had, so the
 * next request tries them again. Both ways of playing first wait for the default list.
 */
#include "vireola/app/play_command_listener.h"

#include "interfaces/file.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/base/debug_channel.h"
#include "platform/com/oleauto.h"
#include "vireola/app/command_line.h"
#include "vireola/pages/default_list_loader.h"
#include "vireola/program_folders.h"
#include "vireola/song_list_db.h"

CPlayCommandListener::CPlayCommandListener(std::function<void()> bringUp) : m_bringUp(std::move(bringUp)) {
    // Started in the body, when the queue, the lock and the stop flag that Run uses are already
    // constructed.
    m_thread = std::thread([this] { Run(); });
}

CPlayCommandListener::~CPlayCommandListener() {
    {
        // Set under the lock so that the worker cannot test the condition, miss the change and
        // then sleep through the wake-up.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CPlayCommandListener::PostCall(std::function<void()> f) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(std::move(f));
    }
    m_wake.notify_one();
}

void CPlayCommandListener::PostPlayFiles(std::vector<std::u16string> paths) {
    PostCall([this, paths = std::move(paths)]() mutable {
        // Counted first, because the paths are moved away below.
        const size_t given = paths.size();
        size_t leftOut = 0;
        std::vector<std::u16string> files = ReadableFiles(std::move(paths), &leftOut);
        if (leftOut)
            vireola::debug::Trace(vireola::debug::Area::app,
                                  "left out %zu of %zu files to play: they are not readable files", leftOut,
                                  given);
        // New files go behind those kept from an earlier request. m_pending is touched on this
        // thread alone and so needs no lock.
        m_pending.insert(m_pending.end(), std::make_move_iterator(files.begin()),
                         std::make_move_iterator(files.end()));
        AddFilesAndPlay();
    });
}

void CPlayCommandListener::PostAutoPlay() {
    PostCall([this] { AutoPlayOnStart(); });
}

void CPlayCommandListener::Run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait(guard, [this] { return m_stop || !m_queue.empty(); });
            // The stop flag is tested before the queue, so jobs still waiting are dropped.
            if (m_stop)
                break;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Run without the lock, so other threads, and the job itself, can post meanwhile.
        next();
    }
    CoUninitialize();
}

void CPlayCommandListener::AddFilesAndPlay() {
    if (m_pending.empty())
        return;
    CComPtr<IPlayManager> play;
    CComPtr<IListManager> lists;
    if (FAILED(play.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)))
        return;  // kept for the next request
    // A file that cannot be played is left out; it must not hold back the others.
    std::vector<CComPtr<IUnknown>> songs;
    for (const std::u16string& path : m_pending) {
        CComPtr<IAudioFileInfo> info;
        CComPtr<ISongInfo> song;
        CComPtr<IUnknown> unknown;
        if (FAILED(info.CoCreateInstance(CLSID_AudioFileInfo, nullptr, CLSCTX_INPROC_SERVER)) ||
            FAILED(info->Parse(path.c_str())) || FAILED(info->GetSongInfo(&song)) || !song ||
            FAILED(song->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))))
            continue;
        songs.push_back(unknown);
    }
    // None of the files could be read as a song, so the paths are dropped rather than tried again.
    if (songs.empty()) {
        m_pending.clear();
        return;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(songs.size()));
    if (!array)
        return;
    // The array takes a reference of its own to each song, which SafeArrayDestroy gives back.
    for (LONG i = 0; i < static_cast<LONG>(songs.size()); ++i)
        SafeArrayPutElement(array, &i, songs[static_cast<size_t>(i)].p);
    if (m_bringUp)
        m_bringUp();
    // The default play list is made by its page (the stored songs first); without the page it is made
    // here.
    vireola::pages::WaitForDefaultList();
    CComPtr<ISongList> list;
    if (FAILED(lists->GetSongList(kDefaultListKey, &list)) || !list) {
        list.Release();
        lists->CreateSongList(kDefaultListKey, &list);
    }
    // If this fails the paths are kept for the next request.
    if (SUCCEEDED(play->AddSongsAndPlay(kDefaultListKey, array, 1)))
        m_pending.clear();
    SafeArrayDestroy(array);
}

void CPlayCommandListener::AutoPlayOnStart() {
    CComPtr<IOptionSettings> options;
    QueryOptionSettings(&options);
    LONG value = 0;
    if (!options || FAILED(options->get_AutoPlayOnStart(&value)) || !value)
        return;
    CComPtr<IPlayManager> play;
    vireola::pages::WaitForDefaultList();  // it plays from the stored list
    if (SUCCEEDED(play.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER)))
        play->Play();
}
