// CAdInfoRequest: the current advertisement of one kind (text or image), with its address to open.
#pragma once

#include <string>

#include "casual/request_frame.h"
#include "interfaces/casual.h"

namespace vireola::casual {

class ATL_NO_VTABLE CAdInfoRequest
    : public CRequestObject<CAdInfoRequest, IAdInfoRequestEvents, &CLSID_AdInfoRequest>,
      public IAdInfoRequest {
public:
    CAdInfoRequest();

    BEGIN_COM_MAP(CAdInfoRequest)
    COM_INTERFACE_ENTRY(IAdInfoRequest)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CAdInfoRequest)
    CONNECTION_POINT_ENTRY(__uuidof(IAdInfoRequestEvents))
    END_CONNECTION_POINT_MAP()

    HRESULT FinalConstruct() { return LoadUrlTemplate(u"adinfo_request_url"); }

    // The events of the request carry `type`.
    HRESULT RequestAdInfo(ULONG type) override;
    HRESULT GetText(LPWSTR* text) override;
    HRESULT GetImageUrl(LPWSTR* iUrl) override;
    HRESULT GetClickUrl(LPWSTR* cUrl) override;
    HRESULT ClearLastRequest() override;
    HRESULT GetResponseStream(IUnknown** pUnknown) override;

private:
    ULONG Type();
    void FireReadyState(LONG state) override;
    void FireError() override;
    void ClearResults() override;
    bool ReadAnswer(const Answer& answer) override;
    bool KeepsStream() const override { return true; }

    ULONG m_type = 0;
    std::u16string m_text, m_image, m_click;
    CComPtr<IStream> m_stream;
};

}  // namespace vireola::casual
