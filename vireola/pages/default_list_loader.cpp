#include "vireola/pages/default_list_loader.h"

#include <system_error>
#include <utility>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/com/object.h"
#include "vireola/song_list_db.h"

namespace vireola::pages {
namespace {

// Readings in progress, for WaitForDefaultList, and the calls kept until they are over.
std::mutex g_readingMutex;
std::condition_variable g_readingOver;
int g_readings = 0;
std::vector<std::function<void()>> g_afterReadings;

// The list manager as the store's loader sees it: the list it registers is kept out of the real
// manager (the caller adds it once whole), and a list it creates is made alone. The rest is not asked.
class CKeepingManager final : public vireola::com::ScopedObject<IListManager> {
public:
    explicit CKeepingManager(IListManager* real) : m_real(real) {}

    HRESULT CreateAloneSongList(ISongList** list) override { return m_real->CreateAloneSongList(list); }
    HRESULT AddSongList(ISongList* list) override { return list ? S_OK : E_INVALIDARG; }
    HRESULT CreateSongList(LPCWSTR name, ISongList** list) override {
        if (!list)
            return E_POINTER;
        CComPtr<ISongList> made;
        HRESULT hr = m_real->CreateAloneSongList(&made);
        if (SUCCEEDED(hr))
            hr = made->_InitListKey(name);
        *list = SUCCEEDED(hr) ? made.Detach() : nullptr;
        return hr;
    }

    HRESULT Init() override { return E_NOTIMPL; }
    HRESULT Uninit() override { return E_NOTIMPL; }
    HRESULT IsValidName(LPCWSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT RemoveList(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RemoveAll() override { return E_NOTIMPL; }
    HRESULT ReNameList(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT GetSongList(LPCWSTR, ISongList**) override { return E_NOTIMPL; }
    HRESULT GetSongListByIndex(LONG, LPWSTR*, ISongList**) override { return E_NOTIMPL; }
    HRESULT GetCount(LONG*) override { return E_NOTIMPL; }
    HRESULT _SetPlayingSongByKey(LPCWSTR, LONG) override { return E_NOTIMPL; }
    HRESULT GetPlayingSongKey(LPWSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetPlayingSongIndex(LPWSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetPlayMode(PlayMode) override { return E_NOTIMPL; }
    HRESULT GetPlayMode(PlayMode*) override { return E_NOTIMPL; }
    HRESULT GetNextSong(LONG, LPWSTR*, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT GetPrevSong(LONG, LPWSTR*, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT GetSpecSong(LPCWSTR, LONG, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT GetSpecSongByIndex(LPCWSTR, LONG, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT GetDefaultSong(LPWSTR*, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT _GetCurSong(LPWSTR*, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT _UpdataKeyAndIndex(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT _OnUpdataSong() override { return E_NOTIMPL; }

private:
    IListManager* m_real;
};

// The read list into the manager. When a default list was made meanwhile, the stored songs go before
// its songs (PutSongsFirst), so that edits made meanwhile to that list keep their place.
HRESULT Enter(IListManager* manager, ISongList* read, bool* merged) {
    if (SUCCEEDED(manager->AddSongList(read)))
        return S_OK;
    *merged = true;
    CComPtr<ISongList> made;
    if (FAILED(manager->GetSongList(kDefaultListKey, &made)) || !made)
        return E_FAIL;
    return PutSongsFirst(made, read);
}

}  // namespace

CDefaultListLoader::~CDefaultListLoader() {
    Finish();
}

void CDefaultListLoader::Start(IListManager* manager, std::function<void()> read) {
    if (Started() || !manager)
        return;
    {
        std::lock_guard<std::mutex> lock(g_readingMutex);
        ++g_readings;
    }
    try {
        m_thread =
            std::thread(&CDefaultListLoader::Run, this, CComPtr<IListManager>(manager), std::move(read));
    } catch (const std::system_error&) {
        // No thread: the list is read here, as it was before there was one.
        Run(CComPtr<IListManager>(manager), {});
        m_finished = true;
    }
}

void CDefaultListLoader::Run(CComPtr<IListManager> manager, std::function<void()> read) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = E_FAIL;
    bool merged = false;
    {
        CKeepingManager keeping(manager);
        CComPtr<ISongList> list;
        hr = LoadDefaultList(&keeping, &list);
        if (SUCCEEDED(hr))
            hr = list ? Enter(manager, list, &merged) : E_FAIL;
        // A store that could not be read is read again by the save that this brings about.
        merged = merged || ProgramSongListStore().LastRead() == ListDbRead::Failed;
    }
    manager.Release();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = hr;
        m_read = true;
        m_merged = merged;
    }
    std::vector<std::function<void()>> after;
    {
        std::lock_guard<std::mutex> lock(g_readingMutex);
        if (--g_readings == 0)
            after.swap(g_afterReadings);
    }
    g_readingOver.notify_all();
    if (read)
        read();
    for (auto& call : after)
        call();
    CoUninitialize();
}

bool CDefaultListLoader::Read() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_read;
}

bool CDefaultListLoader::Merged() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_merged;
}

HRESULT CDefaultListLoader::Finish() {
    if (m_thread.joinable()) {
        m_thread.join();
        m_finished = true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

bool AfterDefaultList(std::function<void()> call) {
    std::lock_guard<std::mutex> lock(g_readingMutex);
    if (g_readings == 0)
        return false;
    g_afterReadings.push_back(std::move(call));
    return true;
}

void WaitForDefaultList() {
    std::unique_lock<std::mutex> lock(g_readingMutex);
    g_readingOver.wait(lock, [] { return g_readings == 0; });
}

}  // namespace vireola::pages
