/*
 * Carries an advertisement from the request to the signal in steps. A sink posts the finished
 * answer, HandleEvent picks it up, and the texts are compared with the held ones before anything
 * is replaced. Changed text is signalled at once, while a changed image is first loaded and
 * signalled when the loader reports. Init has to run before the request methods have any effect,
 * and Uninit ends the chain for good. The stored settings decide whether the window is due, and
 * CADWnd puts it in its corner.
 */
#include "vireola/accounts/ad_module.h"

#include <algorithm>
#include <ctime>

#include "platform/atl/atlstr.h"
#include "platform/base/debug_channel.h"
#include "platform/com/object.h"
#include "platform/com/task_text.h"
#include "vireola/program_folders.h"

namespace {

// The requests' events: a complete answer is posted with its kind by value, so a text answer and an
// image answer that arrive together are each handled once.
class CAdEventSink final : public vireola::com::Object<IAdInfoRequestEvents> {
public:
    explicit CAdEventSink(std::shared_ptr<CModuleEvents> events) : m_events(std::move(events)) {}

    HRESULT OnRequestReadyStateChange(LONG state, ULONG type) override {
        // Earlier states carry no complete answer and are passed over. A type other than kTypeText
        // counts as an image.
        if (state == 4)
            m_events->Post(CADModuleHelper::kEventAnswer, type == CADModuleHelper::kTypeText
                                                              ? CADModuleHelper::kTextAnswer
                                                              : CADModuleHelper::kImageAnswer);
        return S_OK;
    }
    HRESULT OnRequestError(ULONG type) override {
        vireola::debug::Trace(vireola::debug::Area::net,
                              "the %s advert was not fetched: the online service gave no answer",
                              type == CADModuleHelper::kTypeText ? "text" : "image");
        return S_OK;
    }

private:
    // Shared ownership lets a sink that a request still holds outlive the module and keep a valid
    // object to post to.
    const std::shared_ptr<CModuleEvents> m_events;
};

// Takes the getter as a member pointer, so that the click address, the text and the image address
// share one way of taking over task memory.
std::u16string Take(IAdInfoRequest* request, HRESULT (IAdInfoRequest::*get)(LPWSTR*)) {
    LPWSTR text = nullptr;
    (request->*get)(&text);
    return vireola::TakeTaskText(text);
}

// The result is null when the settings cannot be made or give no user state, so callers have to
// test it.
CComPtr<IUserStateSettings> UserState() {
    CComPtr<IAppSettings> settings;
    CComPtr<IUserStateSettings> user;
    CreateAppSettings(&settings);
    if (settings)
        settings->GetUserStateSettings(&user);
    return user;
}

}  // namespace

CADModuleHelper::CADModuleHelper() {
    m_sink.Attach(new CAdEventSink(m_events));
}

CADModuleHelper::~CADModuleHelper() {
    // After an earlier Uninit this finds the cookies at 0, the requests released and the loader
    // gone.
    Uninit();
}

BOOL CADModuleHelper::Init() {
    auto connect = [this](CComPtr<IAdInfoRequest>& request, DWORD& cookie) {
        // A request that cannot be made stays null, which the Request methods test for; Init
        // returns TRUE all the same.
        if (SUCCEEDED(request.CoCreateInstance(CLSID_AdInfoRequest, nullptr, CLSCTX_INPROC_SERVER)) &&
            FAILED(AtlAdvise(request, m_sink, __uuidof(IAdInfoRequestEvents), &cookie)))
            cookie = 0;
    };
    connect(m_textRequest, m_textCookie);
    connect(m_imageRequest, m_imageCookie);
    m_imageLoader = CreateImageLoader();
    if (m_imageLoader)
        m_imageLoader->StateSignal().connect(this, &CADModuleHelper::OnImageLoaded);
    return TRUE;
}

BOOL CADModuleHelper::Uninit() {
    // Stops new requests first; then the events are closed, and after that the sinks are taken off
    // the requests.
    m_closing = true;
    m_events->Close();
    auto disconnect = [](CComPtr<IAdInfoRequest>& request, DWORD& cookie) {
        if (request && cookie)
            AtlUnadvise(request, __uuidof(IAdInfoRequestEvents), cookie);
        cookie = 0;
        request.Release();
    };
    disconnect(m_textRequest, m_textCookie);
    disconnect(m_imageRequest, m_imageCookie);
    m_textSignal.disconnect_all();
    m_imageSignal.disconnect_all();
    if (m_imageLoader) {
        m_imageLoader->Cancel();
        m_imageLoader->StateSignal().disconnect(this);
    }
    m_imageLoader.reset();
    return TRUE;
}

BOOL CADModuleHelper::HandleEvent(WPARAM kind, LPARAM value) {
    if (kind == kEventAnswer && value == kTextAnswer)
        OnTextAnswer();
    else if (kind == kEventAnswer && value == kImageAnswer)
        OnImageAnswer();
    return TRUE;
}

BOOL CADModuleHelper::IsAdvertDue() {
    return IsAdvertDueAt(static_cast<int64_t>(std::time(nullptr)));
}

BOOL CADModuleHelper::IsAdvertDueAt(int64_t now) {
    CComPtr<IUserStateSettings> user = UserState();
    LONG last = 0;
    if (!user || FAILED(user->get_LastAdvertTime(&last)))
        return FALSE;
    // A window last shown at 1,000,000 is due at 1,086,400: one second earlier gives FALSE, that
    // second gives TRUE. A stored 0 is due at 86,400, long past. Reading the LONG as unsigned
    // turns a negative stored value into the time beyond 2,147,483,647 that MarkAdvertShown put
    // there.
    const uint32_t due = static_cast<uint32_t>(last) + static_cast<uint32_t>(kAdvertPeriod);
    return static_cast<int64_t>(due) <= now ? TRUE : FALSE;
}

BOOL CADModuleHelper::IsAdvertWindowEnabled() {
    CComPtr<IAppSettings> settings;
    CComPtr<IAppStateSettings> state;
    CreateAppSettings(&settings);
    LONG enabled = 0;
    if (!settings || FAILED(settings->GetAppStateSettings(&state)) || !state ||
        FAILED(state->get_ShowAdvertWindow(&enabled)))
        return FALSE;
    return enabled != 0 ? TRUE : FALSE;
}

void CADModuleHelper::MarkAdvertShown() {
    if (CComPtr<IUserStateSettings> user = UserState())
        user->put_LastAdvertTime(static_cast<LONG>(std::time(nullptr)));
}

void CADModuleHelper::RequestTextAdvert() {
    if (!m_closing && m_textRequest)
        m_textRequest->RequestAdInfo(kTypeText);
}

void CADModuleHelper::RequestImageAdvert() {
    if (!m_closing && m_imageRequest)
        m_imageRequest->RequestAdInfo(kTypeImage);
}

void CADModuleHelper::OnTextAnswer() {
    if (!m_textRequest)
        return;
    std::u16string link = Take(m_textRequest, &IAdInfoRequest::GetClickUrl);
    std::u16string text = Take(m_textRequest, &IAdInfoRequest::GetText);
    if (text == m_text && link == m_textLink)
        return;
    // Stored before the signal, so that a slot calling GetTextAdvert gets the new text.
    m_text = std::move(text);
    m_textLink = std::move(link);
    m_textSignal(1);
}

void CADModuleHelper::OnImageAnswer() {
    if (!m_imageRequest)
        return;
    std::u16string link = Take(m_imageRequest, &IAdInfoRequest::GetClickUrl);
    std::u16string url = Take(m_imageRequest, &IAdInfoRequest::GetImageUrl);
    if (url == m_imageUrl && link == m_imageLink)
        return;
    m_imageUrl = std::move(url);
    m_imageLink = std::move(link);
    if (m_imageLoader)
        m_imageLoader->Cancel();
    m_previousImage = std::move(m_image);
    // With m_image empty, the next GetImageAdvert asks the loader and does not hand out the
    // picture of the former address.
    m_image.reset();
    CStringW address(m_imageUrl.c_str());
    // An address of nothing but blanks becomes empty here and starts no load.
    address.Trim();
    if (m_imageLoader && !address.IsEmpty())
        m_imageLoader->Load(address.GetString());
}

// Emits for whatever state the loader reports; the receiver learns from the result of
// GetImageAdvert whether there is a picture.
void CADModuleHelper::OnImageLoaded(GET_IMAGE_STATE) {
    m_imageSignal(1);
}

BOOL CADModuleHelper::GetImageAdvert(std::shared_ptr<Gdiplus::Image>& image, std::u16string& imageUrl,
                                     std::u16string& link) {
    imageUrl = m_imageUrl;
    link = m_imageLink;
    if (m_image) {
        image = m_image;
        return TRUE;
    }
    if (!m_imageLoader)
        return FALSE;
    // The first call after a load fetches the picture and keeps it in m_image, so later calls skip
    // the loader. On FALSE the address and link are filled in, but image keeps what the caller had
    // in it.
    std::shared_ptr<Gdiplus::Image> loaded;
    const BOOL got = m_imageLoader->GetImage(&loaded);
    m_image = loaded;
    if (got)
        image = m_image;
    return got;
}

BOOL CADModuleHelper::GetTextAdvert(std::u16string& text, std::u16string& link) {
    // Gives TRUE even before an answer has come; both texts are empty then.
    text = m_text;
    link = m_textLink;
    return TRUE;
}

void CADWnd::Place() {
    RECT window{};
    MONITORINFO info{sizeof(info)};
    if (!m_hWnd || !::GetWindowRect(m_hWnd, &window) ||
        !GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info))
        return;
    const RECT& work = info.rcWork;
    const int width = window.right - window.left, height = window.bottom - window.top;
    // In a work area from 0 to 1920 a window 400 wide goes to 1520. One 2000 wide would go to -80,
    // and max moves it to 0, so its left edge stays in view. The height is handled likewise.
    const int x = std::max<int>(work.left, work.right - width);
    const int y = std::max<int>(work.top, work.bottom - height);
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
