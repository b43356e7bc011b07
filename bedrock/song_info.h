// CSongInfo: the song record (class SongInfo), one description of a song shared by every
// deliverable, with its XML form.
#pragma once

#include <string>

#include "interfaces/bedrock.h"
#include "platform/atl/atlcom.h"

class CSongInfo : public CComObjectRootEx<CComMultiThreadModel>,
                  public CComCoClass<CSongInfo, &CLSID_SongInfo>,
                  public ISongInfo,
                  public IPersistXML,
                  public IPersistXMLUtf8 {
public:
    BEGIN_COM_MAP(CSongInfo)
    COM_INTERFACE_ENTRY(ISongInfo)
    COM_INTERFACE_ENTRY(IPersistXML)
    COM_INTERFACE_ENTRY(IPersistXMLUtf8)
    END_COM_MAP()

    HRESULT GetClone(ISongInfo** another) override;

#define SONG_NUMBER(Name, Type)              \
    HRESULT put_##Name(Type value) override; \
    HRESULT get_##Name(Type* value) override;
#define SONG_TEXT(Name)                         \
    HRESULT put_##Name(LPCWSTR value) override; \
    HRESULT get_##Name(LPWSTR* value) override;
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT

    HRESULT SaveToXML(LPWSTR* xml) override;
    HRESULT LoadFromXML(LPCWSTR xml) override;
    HRESULT SaveToXMLUtf8(char** xml, ULONG* length) override;
    HRESULT LoadFromXMLUtf8(const char* xml, ULONG length) override;

private:
    // The text SaveToXML gives, wide or narrow; the caller holds the lock.
    template <class Xml>
    void WriteXml(Xml& out) const;

    SongFileSourceEnum m_SongFileSource = FILE_SOURCE_UNKNOWN;
    SongFileStatusEnum m_SongFileStatus = FILE_STATUS_OK;
    std::u16string m_LocalFilePath;
    std::u16string m_SongID;
    std::u16string m_SongFileID;
    std::u16string m_SongURL;
    std::u16string m_LyricURL;
    std::u16string m_AlbumImageURL;
    std::u16string m_Lyricist;
    std::u16string m_Composer;
    std::u16string m_FileFormat;
    ULONG m_FileSize = 0;
    ULONG m_DurationMsec = 0;
    ULONG m_Bitrate = 0;
    LONG m_IsVBR = 0;
    std::u16string m_SongTitle;
    std::u16string m_SongArtists;
    std::u16string m_SongAlbum;
    std::u16string m_SongVersion;
    std::u16string m_SourcePage;
    ULONG m_TimeOutTime = 0;
    std::u16string m_ShareUrl;
    LONG m_EnableDownload = 1;
};
