#include "casual/lyric_requests.h"

#include "casual/answer_xml.h"
#include "platform/kernel/file.h"

namespace vireola::casual {

namespace {

// A name part that cannot lead out of its folder.
std::u16string NamePart(std::u16string text) {
    std::erase_if(text, [](char16_t c) { return c == u'/' || c == u'\\'; });
    for (size_t at; (at = text.find(u"..")) != std::u16string::npos;)
        text.erase(at, 2);
    return text;
}

bool CanOpenForReading(const std::u16string& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

}  // namespace

std::vector<std::u16string> LocalLyricNames(const std::u16string& artist, const std::u16string& title,
                                            const std::u16string& songPath) {
    const size_t slash = songPath.find_last_of(u"/\\");
    const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    const std::u16string folder = songPath.substr(0, nameStart);
    const size_t dot = songPath.find_last_of(u'.');
    const std::u16string stem =
        dot != std::u16string::npos && dot >= nameStart ? songPath.substr(0, dot) : songPath;
    const std::u16string a = NamePart(artist), t = NamePart(title);
    return {stem + u".lrc", folder + t + u" - " + a + u".lrc", folder + t + u"-" + a + u".lrc",
            folder + a + u" - " + t + u".lrc", folder + a + u"-" + t + u".lrc"};
}

std::optional<std::u16string> FindLocalLyric(const std::u16string& artist, const std::u16string& title,
                                             const std::u16string& songPath) {
    for (const std::u16string& name : LocalLyricNames(artist, title, songPath))
        if (CanOpenForReading(name))
            return name;
    return std::nullopt;
}

// ---- CLyricRequest ----

CLyricRequest::CLyricRequest()
    : CRequestObject({.errorOnInvalidUrl = true,
                      .errorOnUnreadable = false,
                      .errorOnTransport = true,
                      .readyFourOnTransport = false},
                     kLyricAnswerBytes) {}

HRESULT CLyricRequest::RequestLyric(LPWSTR lyricUrl) {
    const KeepAlive alive(*this);
    const UINT32 id = BeginRequest();
    SendRequest(id, TextArg(lyricUrl));
    return S_OK;
}

HRESULT CLyricRequest::GetResponseLyric(LPWSTR* lyric) {
    ObjectLock lock(this);
    return CopyOut(m_lyric, lyric);
}

HRESULT CLyricRequest::ClearLastRequest() {
    ClearRequest();
    return S_OK;
}

HRESULT CLyricRequest::GetResponseStream(IUnknown** pUnknown) {
    ObjectLock lock(this);
    return StreamOut(m_stream, pUnknown);
}

void CLyricRequest::FireReadyState(LONG state) {
    Fire([state](ILyricRequestEvents* sink) { sink->OnRequestReadyStateChange(state); });
}

void CLyricRequest::FireError() {
    Fire([](ILyricRequestEvents* sink) { sink->OnRequestError(); });
}

void CLyricRequest::ClearResults() {
    m_lyric.clear();
    m_stream.Release();
}

bool CLyricRequest::ReadAnswer(const Answer& answer) {
    // Whatever came is the lyric; callers that need the bytes read the stream.
    m_lyric = answer.text;
    m_stream = answer.stream;
    return true;
}

// ---- CLyricSearch ----

CLyricSearch::CLyricSearch()
    : CRequestObject({.errorOnInvalidUrl = true,
                      .errorOnUnreadable = false,
                      .errorOnTransport = true,
                      .readyFourOnTransport = true},
                     kLyricAnswerBytes) {}

HRESULT CLyricSearch::SearchLyricLocalFile(LPWSTR artist, LPWSTR title, LPWSTR, LPWSTR fullFileName,
                                           LPWSTR* lyricFile) {
    if (!lyricFile)
        return E_POINTER;
    std::optional<std::u16string> found =
        FindLocalLyric(TextArg(artist), TextArg(title), TextArg(fullFileName));
    return found ? CopyOut(*found, lyricFile) : E_FAIL;
}

HRESULT CLyricSearch::SearchLyricUrl(LPWSTR artist, LPWSTR title, LPWSTR album) {
    const KeepAlive alive(*this);
    const UINT32 id = BeginRequest();
    SendRequest(id, ComposeUrl(m_template, u"%s%s%s", EscapeUrlText(artist).c_str(),
                               EscapeUrlText(title).c_str(), EscapeUrlText(album).c_str()));
    return S_OK;
}

HRESULT CLyricSearch::GetResponseUrl(LPWSTR* url) {
    ObjectLock lock(this);
    return CopyOut(m_found, url);
}

HRESULT CLyricSearch::ClearLastSearch() {
    ClearRequest();
    return S_OK;
}

void CLyricSearch::FireReadyState(LONG state) {
    Fire([state](ILyricSearchEvents* sink) { sink->OnSearchReadyStateChange(state); });
}

void CLyricSearch::FireError() {
    Fire([](ILyricSearchEvents* sink) { sink->OnSearchError(); });
}

bool CLyricSearch::ReadAnswer(const Answer& answer) {
    pugi::xml_document doc;
    if (!ParseAnswer(answer.text, doc))
        return false;
    m_found = ValueOf(doc, "/song_getInfo_response/lrcys_list/lrclink");
    return true;
}

OBJECT_ENTRY_AUTO(CLSID_LyricRequest, CLyricRequest)
OBJECT_ENTRY_AUTO(CLSID_LyricSearch, CLyricSearch)

}  // namespace vireola::casual
