// Lyrics: the download of a lyric from an address, and the search of a lyric beside a song file or on
// the service.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "casual/request_frame.h"
#include "interfaces/casual.h"

namespace vireola::casual {

class ATL_NO_VTABLE CLyricRequest
    : public CRequestObject<CLyricRequest, ILyricRequestEvents, &CLSID_LyricRequest>,
      public ILyricRequest {
public:
    CLyricRequest();

    BEGIN_COM_MAP(CLyricRequest)
    COM_INTERFACE_ENTRY(ILyricRequest)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CLyricRequest)
    CONNECTION_POINT_ENTRY(__uuidof(ILyricRequestEvents))
    END_CONNECTION_POINT_MAP()

    HRESULT RequestLyric(LPWSTR lyricUrl) override;
    HRESULT GetResponseLyric(LPWSTR* lyric) override;
    HRESULT ClearLastRequest() override;
    HRESULT GetResponseStream(IUnknown** pUnknown) override;

private:
    void FireReadyState(LONG state) override;
    void FireError() override;
    void ClearResults() override;
    bool ReadAnswer(const Answer& answer) override;
    bool KeepsStream() const override { return true; }

    std::u16string m_lyric;
    CComPtr<IStream> m_stream;
};

class ATL_NO_VTABLE CLyricSearch
    : public CRequestObject<CLyricSearch, ILyricSearchEvents, &CLSID_LyricSearch>,
      public ILyricSearch {
public:
    CLyricSearch();

    BEGIN_COM_MAP(CLyricSearch)
    COM_INTERFACE_ENTRY(ILyricSearch)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CLyricSearch)
    CONNECTION_POINT_ENTRY(__uuidof(ILyricSearchEvents))
    END_CONNECTION_POINT_MAP()

    HRESULT FinalConstruct() { return LoadUrlTemplate(u"lyric_search_lyric_url"); }

    // Tries, in the song's own folder: the song's name with ".lrc" for its extension, then
    // "title - artist", "title-artist", "artist - title" and "artist-title" with ".lrc". Separators and
    // ".." are taken out of title and artist, so no name leaves the folder.
    HRESULT SearchLyricLocalFile(LPWSTR artist, LPWSTR title, LPWSTR album, LPWSTR fullFileName,
                                 LPWSTR* lyricFile) override;
    HRESULT SearchLyricUrl(LPWSTR artist, LPWSTR title, LPWSTR album) override;
    HRESULT GetResponseUrl(LPWSTR* url) override;
    HRESULT ClearLastSearch() override;

private:
    void FireReadyState(LONG state) override;
    void FireError() override;
    void ClearResults() override { m_found.clear(); }
    bool ReadAnswer(const Answer& answer) override;

    std::u16string m_found;
};

// The five names SearchLyricLocalFile tries, in order.
std::vector<std::u16string> LocalLyricNames(const std::u16string& artist, const std::u16string& title,
                                            const std::u16string& songPath);
// The first of them that opens for shared reading.
std::optional<std::u16string> FindLocalLyric(const std::u16string& artist, const std::u16string& title,
                                             const std::u16string& songPath);

}  // namespace vireola::casual
