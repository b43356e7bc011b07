// The downloads of the download page: a downloading item runs a download task of the song cache and
// fetches the song's lyric beside it; a downloaded item records a finished download and its date.
// Both lists own their items. Everything here runs on the user-interface thread.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/bedrock.h"
#include "interfaces/casual.h"
#include "interfaces/net.h"
#include "platform/atl/atlbase.h"

// Downloading items that hold a live download task.
extern LONG RunningDownloadTaskCount;
// While set, starting an item also fetches its lyric.
extern LONG AutoDownloadLyricFlag;

// The lyric file of a song file: its path with the extension of the last path element replaced by
// ".lrc" (appended when that element has none).
std::u16string LyricPathOf(const std::u16string& songPath);

class CDownloadItem {
public:
    // Takes a reference to the song record; null makes an item for LoadXml.
    explicit CDownloadItem(ISongInfo* song);
    virtual ~CDownloadItem();
    CDownloadItem(const CDownloadItem&) = delete;
    CDownloadItem& operator=(const CDownloadItem&) = delete;

    // The song record's XML (task allocator); nothing without a record.
    virtual HRESULT SaveXml(LPWSTR* text);
    // The text SaveXml gives, leaving the item as it is: for saves while the program runs on.
    virtual HRESULT StoredXml(LPWSTR* text) { return SaveXml(text); }
    // Fills the song record (made when missing) from a text holding a song_info element.
    virtual HRESULT LoadXml(LPCWSTR text);

    CComPtr<ISongInfo> Song() const { return m_song; }
    std::u16string Title() const;
    std::u16string Artists() const;
    std::u16string LyricUrl() const;
    std::u16string LocalFilePath() const;
    std::u16string LyricFilePath() const { return LyricPathOf(LocalFilePath()); }
    // The folder of the local file, with its separator.
    std::u16string Folder() const;
    // Equal song file identifiers, compared exactly.
    bool IsSameSong(ISongInfo* other) const;

protected:
    std::u16string SongText(HRESULT (ISongInfo::*get)(LPWSTR*)) const;

    CComPtr<ISongInfo> m_song;
};

class CDownloadingItem : public CDownloadItem {
public:
    explicit CDownloadingItem(ISongInfo* song);
    // Stops a task still held and drops the lyric request.
    ~CDownloadingItem() override;

    // The downloading-item text; an item that downloads is stopped afterwards (the text keeps its
    // downloading state).
    HRESULT SaveXml(LPWSTR* text) override;
    // The same text; a download goes on.
    HRESULT StoredXml(LPWSTR* text) override;
    // A stored state other than completed comes back stopped, a lyric state other than 4 as 0.
    HRESULT LoadXml(LPCWSTR text) override;

    // Takes the task's state; a failed task is let go, a completed one too once its lyric is done.
    LONG RefreshState();
    // RefreshState, then the task's percentage (99 instead of 100 while the lyric is being fetched).
    void RefreshProgress();
    // Starts a download task (and the lyric request); DOWN_TASK_ERROR when the song's folder or the
    // task cannot be made.
    void StartTask();
    // Stops and lets go of the task (the record then names the file the task wrote), then finishes
    // the lyric.
    void StopTask();
    // Writes a lyric that has arrived beside the song and drops the lyric request.
    void FinishLyric();

    LONG State() const { return m_state; }
    void SetState(LONG state) { m_state = state; }
    ULONG Percentage() const { return m_percentage; }
    LONG LyricState() const { return m_lyricState; }
    bool HasTask() const { return m_task != nullptr; }

private:
    class LyricSink;

    void TakeLyricResult();

    CComPtr<IDownloadTask> m_task;
    ULONG m_percentage = 0;
    LONG m_state = DOWN_TASK_WAITING;
    LONG m_lyricState = 0;
    CComPtr<ILyricRequest> m_lyric;
    CComPtr<IUnknown> m_lyricSinkHeld;
    LyricSink* m_lyricSink = nullptr;  // owned through m_lyricSinkHeld
    DWORD m_lyricCookie = 0;
};

class CDownloadedItem : public CDownloadItem {
public:
    // The date is today's, in the short date form of the locale.
    explicit CDownloadedItem(ISongInfo* song);

    HRESULT SaveXml(LPWSTR* text) override;
    // A stored date replaces today's.
    HRESULT LoadXml(LPCWSTR text) override;

    const std::u16string& GetDownloadTime() const { return m_date; }

private:
    std::u16string m_date;
};

// An ordered list that owns its items.
template <class Item>
class CDownloadList {
public:
    Item* AddTail(ISongInfo* song) {
        m_items.push_back(std::make_unique<Item>(song));
        return m_items.back().get();
    }
    // Before the item at index (at the end for the count).
    Item* InsertAt(LONG index, ISongInfo* song) {
        const size_t at = std::min(size_t(std::max<LONG>(index, 0)), m_items.size());
        return m_items.insert(m_items.begin() + std::ptrdiff_t(at), std::make_unique<Item>(song))->get();
    }
    // Null for an index outside the list.
    Item* GetAt(LONG index) const {
        return index >= 0 && size_t(index) < m_items.size() ? m_items[size_t(index)].get() : nullptr;
    }
    // Deletes the item (a downloading item stops its task first).
    void RemoveAt(LONG index) {
        if (index >= 0 && size_t(index) < m_items.size())
            m_items.erase(m_items.begin() + index);
    }
    LONG GetCount() const { return static_cast<LONG>(m_items.size()); }
    void RemoveAll() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<Item>> m_items;
};

using CDownloadingList = CDownloadList<CDownloadingItem>;
using CDownloadedList = CDownloadList<CDownloadedItem>;
