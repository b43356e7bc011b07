#include "casual/ad_info_request.h"

#include "casual/answer_xml.h"

namespace vireola::casual {

CAdInfoRequest::CAdInfoRequest()
    : CRequestObject({.errorOnInvalidUrl = true,
                      .errorOnUnreadable = false,
                      .errorOnTransport = true,
                      .readyFourOnTransport = false},
                     kStatusAnswerBytes) {}

HRESULT CAdInfoRequest::RequestAdInfo(ULONG type) {
    {
        ObjectLock lock(this);
        m_type = type;
    }
    const KeepAlive alive(*this);
    const UINT32 id = BeginRequest();
    SendRequest(id, ComposeUrl(m_template, u"%s", type ? u"IMAGE" : u"TEXT"));
    return S_OK;
}

HRESULT CAdInfoRequest::GetText(LPWSTR* text) {
    ObjectLock lock(this);
    return CopyOut(m_text, text);
}

HRESULT CAdInfoRequest::GetImageUrl(LPWSTR* iUrl) {
    ObjectLock lock(this);
    return CopyOut(m_image, iUrl);
}

HRESULT CAdInfoRequest::GetClickUrl(LPWSTR* cUrl) {
    ObjectLock lock(this);
    return CopyOut(m_click, cUrl);
}

HRESULT CAdInfoRequest::ClearLastRequest() {
    ClearRequest();
    return S_OK;
}

HRESULT CAdInfoRequest::GetResponseStream(IUnknown** pUnknown) {
    ObjectLock lock(this);
    return StreamOut(m_stream, pUnknown);
}

ULONG CAdInfoRequest::Type() {
    ObjectLock lock(this);
    return m_type;
}

void CAdInfoRequest::FireReadyState(LONG state) {
    const ULONG type = Type();
    Fire([state, type](IAdInfoRequestEvents* sink) { sink->OnRequestReadyStateChange(state, type); });
}

void CAdInfoRequest::FireError() {
    const ULONG type = Type();
    Fire([type](IAdInfoRequestEvents* sink) { sink->OnRequestError(type); });
}

void CAdInfoRequest::ClearResults() {
    m_text.clear();
    m_image.clear();
    m_click.clear();
    m_stream.Release();
}

bool CAdInfoRequest::ReadAnswer(const Answer& answer) {
    m_stream = answer.stream;
    pugi::xml_document doc;
    if (!ParseAnswer(answer.text, doc))
        return false;
    const std::u16string text = ValueOf(doc, "/result/adinfo/textvalue"),
                         image = ValueOf(doc, "/result/adinfo/image"),
                         click = ValueOf(doc, "/result/adinfo/clickurl");
    // Taken only whole: a way to open it and something to show.
    if (ValueOf(doc, "/result/status") == u"0" && !click.empty() && (!text.empty() || !image.empty())) {
        m_text = text;
        m_image = image;
        m_click = click;
    }
    return true;
}

OBJECT_ENTRY_AUTO(CLSID_AdInfoRequest, CAdInfoRequest)

}  // namespace vireola::casual
