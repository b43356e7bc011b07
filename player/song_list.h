// CSongList: one named play list of private song copies, keyed by process-unique song keys. Its data
// here and in song_list.cpp; its text form in song_list_text.cpp, read back in song_list_reading.cpp.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "interfaces/player.h"
#include "platform/atl/atlcom.h"
#include "platform/base/slot_heap.h"

namespace vireola::player {

class ATL_NO_VTABLE CSongList : public CComObjectRootEx<CComMultiThreadModel>,
                                public CComCoClass<CSongList, &CLSID_SongList>,
                                public ISongList,
                                public IPersistXML,
                                public IPersistXMLUtf8,
                                public IPersistXMLPiecesUtf8,
                                public IConnectionPointContainerImpl<CSongList>,
                                public IConnectionPointImpl<CSongList, &__uuidof(ISongListEvents)> {
public:
    BEGIN_COM_MAP(CSongList)
    COM_INTERFACE_ENTRY(ISongList)
    COM_INTERFACE_ENTRY(IPersistXML)
    COM_INTERFACE_ENTRY(IPersistXMLUtf8)
    COM_INTERFACE_ENTRY(IPersistXMLPiecesUtf8)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSongList)
    CONNECTION_POINT_ENTRY(__uuidof(ISongListEvents))
    END_CONNECTION_POINT_MAP()

    ~CSongList() override;

    // ISongList
    HRESULT _InitListKey(LPCWSTR listKey) override;
    HRESULT GetListKey(LPWSTR* listKey) override;
    HRESULT AddSong(ISongInfo* newSong, LONG* songKey, ISongInfo** outNewSong) override;
    HRESULT AddSongToIndex(ISongInfo* newSong, LONG indexDes, LONG* songKey, ISongInfo** outNewSong) override;
    HRESULT AddSongs(SAFEARRAY* infos, LONG* songKey) override;
    HRESULT AddSongsToIndex(SAFEARRAY* infos, LONG indexDes, LONG* songKey) override;
    HRESULT AddNoDuplicateSongs(SAFEARRAY* infos, LONG* songKey) override;
    HRESULT AddNoDuplicateSongsToIndex(SAFEARRAY* infos, LONG indexDes, LONG* songKey) override;
    HRESULT RemoveSongByKey(LONG songKey, ISongInfo** outOldSong) override;
    HRESULT RemoveSongByIndex(LONG songIndex, ISongInfo** outOldSong) override;
    HRESULT RemoveSongsByKey(SAFEARRAY* songKeys) override;
    HRESULT RemoveAll() override;
    HRESULT RemoveErrorSongs() override;
    HRESULT RemoveDuplicateSongs() override;
    HRESULT GetCount(LONG* count) override;
    HRESULT GetSongByKey(LONG songKey, LONG* songIndex, ISongInfo** outSong) override;
    HRESULT GetSongByIndex(LONG songIndex, LONG* songKey, ISongInfo** outSong) override;
    HRESULT GetAllSongs(SAFEARRAY** songInfos, SAFEARRAY** keys) override;
    HRESULT MoveSongToAfterKey(LONG keySrc, LONG keyDes) override;
    HRESULT MoveSongToBeforeKey(LONG keySrc, LONG keyDes) override;
    HRESULT MoveSongsToAfterKey(SAFEARRAY* songKeys, LONG keyDes) override;
    HRESULT MoveSongsToBeforeKey(SAFEARRAY* songKeys, LONG keyDes) override;
    HRESULT GetNextSong(LONG bAuto, PlayMode mode, LONG songKey, LONG* outSongKey,
                        ISongInfo** outSong) override;
    HRESULT GetPrevSong(LONG bAuto, PlayMode mode, LONG songKey, LONG* outSongKey,
                        ISongInfo** outSong) override;
    HRESULT IsSongExsit(ISongInfo* song, LONG* outSongKey, LONG* bExsit) override;
    HRESULT _OnUpdataSong(LONG songKey) override;

    // IPersistXML
    HRESULT SaveToXML(LPWSTR* xml) override;
    HRESULT LoadFromXML(LPCWSTR xml) override;
    // IPersistXMLUtf8
    HRESULT SaveToXMLUtf8(char** xml, ULONG* length) override;
    HRESULT LoadFromXMLUtf8(const char* xml, ULONG length) override;
    // IPersistXMLPiecesUtf8
    HRESULT LoadPieceFromXMLUtf8(const char* text, ULONG length, BOOL first, BOOL last, ULONG* used) override;

private:
    // A text being read in pieces: what its pieces gave so far.
    struct PieceReading {
        bool headRead = false;
        std::string name;
        std::vector<CComPtr<ISongInfo>> songs;
    };
    // Puts the songs read from a text in place of the list's, and the text's name.
    void TakeReadSongs(std::vector<CComPtr<ISongInfo>>& songs, const std::string& name);
    // The list's XML text in UTF-8 (SaveToXML's text before widening); takes the lock only to take the
    // songs.
    template <class Text>
    void WriteXml(Text& out);

    enum class Dup { Allow, Skip };
    enum class Event { Fire, Quiet };

    // Inserts a clone of `song` at `index`; false when nothing was inserted.
    bool Insert(ISongInfo* song, LONG index, Dup dup, Event event, LONG* songKey, ISongInfo** outSong);
    // Puts a song nobody else holds at `index` (0..count) as it is, without a copy.
    void Place(CComPtr<ISongInfo> song, LONG index, Event event, LONG* songKey, ISongInfo** outSong);
    HRESULT InsertArray(SAFEARRAY* infos, LONG indexDes, bool atEnd, Dup dup, LONG* songKey);
    void Erase(LONG key);
    // The songs' order and the songs by key: their entries, a few for each of a hundred thousand
    // songs, come from the record heap.
    using Order = std::list<LONG, RecordAllocator<LONG>>;
    using Table = std::unordered_map<LONG, CComPtr<ISongInfo>, std::hash<LONG>, std::equal_to<LONG>,
                                     RecordAllocator<std::pair<const LONG, CComPtr<ISongInfo>>>>;
    // The place of the song at `index` (0..count-1).
    Order::iterator At(LONG index);
    // Forgets the place At found last: the order changed.
    void OrderChanged() { foundIndex_ = -1; }
    LONG IndexOf(LONG key) const;              // -1 when absent
    LONG FindSameSong(ISongInfo* song) const;  // -1 when none
    HRESULT MoveSong(LONG keySrc, LONG keyDes, bool after);
    HRESULT MoveSongs(SAFEARRAY* songKeys, LONG keyDes, bool after);
    HRESULT Step(LONG bAuto, PlayMode mode, LONG songKey, bool next, LONG* outSongKey, ISongInfo** outSong);
    void FireCountChange(LISTACTIOMTYPE action);

    std::u16string key_;
    Order order_;
    Table table_;
    // Where At found a song last: rows are asked for in runs (the rows of a page), so the next is a step
    // away instead of a walk from an end of a long list.
    LONG foundIndex_ = -1;
    std::unique_ptr<PieceReading> pieces_;
    Order::iterator found_;
};

}  // namespace vireola::player
