// The advertisement module and window. The module fetches the text and the image advertisement from
// the online service (two AdInfoRequest objects, type 0 text and 1 image), loads the image with the
// image loader, keeps what it got and tells the main window through TextSignal and ImageSignal that
// something new is there; an answer equal to the one held changes nothing. It also keeps the
// once-a-day rule of the advertisement window. CADWnd is that window: a skinned pop-up from
// "promo_pane.xml" that shows the service's advertisement page (PromoPane at "main_adinfo_url") at
// the bottom right of the work area.
//
// User-interface thread. The requests' answers are posted to the event window (UM_AD_MODULE_EVENT,
// kind 12, the value 1 for the text answer and 2 for the image answer) and handled from its message
// loop; a request that fails is said on the diagnostics area "net" and keeps what is held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/casual.h"
#include "interfaces/promo_pane.h"
#include "platform/atl/atlbase.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/sigslot/sigslot.h"
#include "vireola/accounts/module_events.h"
#include "vireola/accounts/page_dialog.h"
#include "vireola/online/image_loader.h"

class IADModuleHelper : public IEventAgent {
public:
    virtual ~IADModuleHelper() = default;
    // Emitted with 1 when the text advertisement changed, and when a load of the image ended.
    virtual sigslot::signal1<int>& TextSignal() = 0;
    virtual sigslot::signal1<int>& ImageSignal() = 0;
    virtual BOOL Init() = 0;
    virtual BOOL Uninit() = 0;
    // The advertisement window is due when it was last shown 86,400 seconds ago or longer (or never);
    // FALSE when the stored time cannot be read.
    virtual BOOL IsAdvertDue() = 0;
    // The advertisement page switched the window on; FALSE when the flag cannot be read.
    virtual BOOL IsAdvertWindowEnabled() = 0;
    // Stores now as the time the window was last shown.
    virtual void MarkAdvertShown() = 0;
    virtual void RequestTextAdvert() = 0;
    virtual void RequestImageAdvert() = 0;
    virtual BOOL IsTextClickUrl(const std::u16string& url) = 0;
    virtual BOOL IsImageClickUrl(const std::u16string& url) = 0;
    // The image address and its click address; the image, TRUE, when one was loaded.
    virtual BOOL GetImageAdvert(std::shared_ptr<Gdiplus::Image>& image, std::u16string& imageUrl,
                                std::u16string& link) = 0;
    virtual BOOL GetTextAdvert(std::u16string& text, std::u16string& link) = 0;
};

class CADModuleHelper final : public CModuleAgent<IADModuleHelper, UM_AD_MODULE_EVENT>,
                              public sigslot::has_slots<> {
public:
    enum { kEventAnswer = 12, kTextAnswer = 1, kImageAnswer = 2 };
    enum : ULONG { kTypeText = 0, kTypeImage = 1 };
    static constexpr int64_t kAdvertPeriod = 86400;

    CADModuleHelper();
    ~CADModuleHelper() override;
    CADModuleHelper(const CADModuleHelper&) = delete;
    CADModuleHelper& operator=(const CADModuleHelper&) = delete;

    // Kind 12 handles the answer its value names; TRUE.
    BOOL HandleEvent(WPARAM kind, LPARAM value) override;

    sigslot::signal1<int>& TextSignal() override { return m_textSignal; }
    sigslot::signal1<int>& ImageSignal() override { return m_imageSignal; }
    BOOL Init() override;
    BOOL Uninit() override;
    BOOL IsAdvertDue() override;
    BOOL IsAdvertWindowEnabled() override;
    void MarkAdvertShown() override;
    void RequestTextAdvert() override;
    void RequestImageAdvert() override;
    BOOL IsTextClickUrl(const std::u16string&) override { return FALSE; }
    BOOL IsImageClickUrl(const std::u16string& url) override { return url == m_imageLink ? TRUE : FALSE; }
    BOOL GetImageAdvert(std::shared_ptr<Gdiplus::Image>& image, std::u16string& imageUrl,
                        std::u16string& link) override;
    BOOL GetTextAdvert(std::u16string& text, std::u16string& link) override;

    // The once-a-day rule at the time `now` (seconds since 1970).
    BOOL IsAdvertDueAt(int64_t now);
    void OnImageLoaded(GET_IMAGE_STATE state);

private:
    void OnTextAnswer();
    void OnImageAnswer();

    sigslot::signal1<int> m_textSignal;
    sigslot::signal1<int> m_imageSignal;
    std::u16string m_text, m_textLink;
    std::u16string m_imageUrl, m_imageLink;
    std::shared_ptr<IImageLoader> m_imageLoader;
    std::shared_ptr<Gdiplus::Image> m_image;
    std::shared_ptr<Gdiplus::Image> m_previousImage;
    CComPtr<IAdInfoRequest> m_textRequest, m_imageRequest;
    CComPtr<IAdInfoRequestEvents> m_sink;
    DWORD m_textCookie = 0, m_imageCookie = 0;
    bool m_closing = false;
};

// The advertisement window.
class CADWnd : public CPageDialog<IPromoPane> {
public:
    enum { kClose = 60001, kPage = 60005 };

    CADWnd() : CPageDialog(CLSID_PromoPane, u"main_adinfo_url", kClose, kPage) {}

protected:
    HRESULT CreatePage(IPromoPane* host, BSTR address, HWND parent, HWND* page) override {
        return host->CreateBrowserWnd(address, parent, page);
    }
    // The bottom right corner of the nearest monitor's work area, kept inside it; nothing without the
    // monitor's details.
    void Place() override;
};
