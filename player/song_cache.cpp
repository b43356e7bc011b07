/*
 * Turns a song record into the texts and size that identify its cached file, then uses them to get
 * a cache task from a newly created cache manager. Callers read the key first and pass it on, so
 * the lookup itself no longer needs the record.
 */
#include "player/song_cache.h"

#include "common/hresult_message.h"
#include "platform/base/format.h"
#include "platform/com/objbase.h"
#include "player/com_text.h"

namespace vireola::player {
namespace {

HRESULT Failed(HRESULT hr, const char16_t* format, std::u16string* error) {
    if (error)
        *error = FormatW(format, GetHResultMessage(hr).c_str());
    return hr;
}

}  // namespace

// The getters' results are not checked: each text starts null and the size starts at 0, which is
// what remains if a getter writes nothing.
SongCacheKey CacheKeyOf(ISongInfo* song) {
    SongCacheKey key;
    LPWSTR id = nullptr, url = nullptr, format = nullptr;
    song->get_SongFileID(&id);
    song->get_SongURL(&url);
    song->get_FileFormat(&format);
    key.fileId = TakeTaskText(id);
    key.url = TakeTaskText(url);
    key.format = TakeTaskText(format);
    song->get_FileSize(&key.size);
    return key;
}

HRESULT GetSongCacheTask(const SongCacheKey& key, CComPtr<ICacheMgr>& manager, CComPtr<ICacheTask>& task,
                         std::u16string* error) {
    // Emptied first, since writing through the address of a CComPtr that still holds a pointer
    // would lose that reference.
    manager.Release();
    task.Release();
    HRESULT hr = CoCreateInstance(CLSID_CacheMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICacheMgr,
                                  reinterpret_cast<void**>(&manager));
    // Success with a null pointer is reported as E_POINTER, so S_OK means that both pointers are
    // set.
    if (FAILED(hr) || !manager)
        return Failed(FAILED(hr) ? hr : E_POINTER, u"GetCacheMgr failed: %s", error);
    // The manager only reads these texts.
    hr =
        manager->GetHttpCacheTask(const_cast<LPWSTR>(key.fileId.c_str()), const_cast<LPWSTR>(key.url.c_str()),
                                  const_cast<LPWSTR>(key.format.c_str()), key.size, &task);
    if (FAILED(hr) || !task) {
        task.Release();
        return Failed(FAILED(hr) ? hr : E_POINTER, u"ICacheMgr::GetCacheTask failed: %s", error);
    }
    return S_OK;
}

}  // namespace vireola::player
