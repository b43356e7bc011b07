/*
 * Runs one picture download at a time and brings its outcome back to the thread of the loader.
 * CImageLoader owns the request; for each load a CImageFetch gathers the bytes on the HTTP layer's
 * thread, decodes them there and posts a LoadResult through the CUiPoster. Two checks guard a
 * posted result when it arrives: LoaderRef tells whether the loader still exists, and the tag
 * tells whether the result belongs to the load now running. A result already queued when its load
 * is cancelled is therefore dropped.
 */
#include "vireola/online/image_loader.h"

#include <string>

#include "common/http_event_sink.h"
#include "common/win_http_request.h"
#include "platform/atl/atlcom.h"
#include "platform/base/debug_channel.h"
#include "platform/com/streams.h"
#include "platform/winhttp/urlmon.h"
#include "vireola/ui_poster.h"

namespace {

class CImageLoader;

// What a finished load hands to the loader's thread.
struct LoadResult {
    UINT32 tag = 0;
    std::shared_ptr<Gdiplus::Image> image;  // null: the load failed
    bool tooLarge = false;
};

// The loader as its posted results reach it: cleared when the loader goes (both on its thread).
struct LoaderRef {
    CImageLoader* loader = nullptr;
};

// Receives one load's answer on the HTTP layer's thread, keeps at most kMaxImageBytes of it and
// decodes it there.
class ATL_NO_VTABLE CImageFetch : public CComObjectRootEx<CComMultiThreadModel>,
                                  public IWinHttpRequestEvents {
public:
    BEGIN_COM_MAP(CImageFetch)
    COM_INTERFACE_ENTRY(IWinHttpRequestEvents)
    END_COM_MAP()

    void Init(UINT32 tag, std::shared_ptr<CUiPoster> poster, std::shared_ptr<LoaderRef> ref) {
        m_tag = tag;
        m_poster = std::move(poster);
        m_ref = std::move(ref);
    }

    void OnResponseStart(LONG status, BSTR) override { m_status = status; }
    void OnResponseDataAvailable(SAFEARRAY** data) override {
        // These start values describe an empty array. Bounds are inclusive: 0 and 1023 mean 1024
        // bytes.
        LONG lower = 0, upper = -1;
        void* bytes = nullptr;
        if (m_done || !data || !*data || FAILED(SafeArrayGetLBound(*data, 1, &lower)) ||
            FAILED(SafeArrayGetUBound(*data, 1, &upper)) || upper < lower)
            return;
        const size_t count = size_t(upper - lower) + 1;
        // Tested before the append, so m_body stays within the limit; an answer of exactly 5242880
        // bytes is still accepted.
        if (m_body.size() + count > kMaxImageBytes) {
            vireola::debug::Trace(vireola::debug::Area::net, "an image was cut: it is larger than %zu bytes",
                                  kMaxImageBytes);
            // Set before delivering, so that later data, the finish or an error of the same
            // request adds no second result.
            m_done = true;
            m_body.clear();
            Deliver(LoadResult{m_tag, nullptr, true});
            return;
        }
        if (SUCCEEDED(SafeArrayAccessData(*data, &bytes))) {
            m_body.append(static_cast<const char*>(bytes), count);
            SafeArrayUnaccessData(*data);
        }
    }
    void OnResponseFinished() override {
        if (m_done)
            return;
        m_done = true;
        LoadResult result{m_tag, nullptr, false};
        if (m_status >= 200 && m_status < 300 && !m_body.empty()) {
            CComPtr<IStream> stream;
            // Attach takes over the reference the call returns. The stream has its own copy of the
            // bytes, so m_body can be cleared below.
            stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(m_body.data()),
                                            static_cast<UINT>(m_body.size())));
            if (stream) {
                auto image = std::make_shared<Gdiplus::Image>(stream.p);
                if (image->GetLastStatus() == Gdiplus::Ok)
                    result.image = std::move(image);
            }
        }
        m_body.clear();
        Deliver(std::move(result));
    }
    void OnError(LONG, BSTR) override {
        if (m_done)
            return;
        m_done = true;
        Deliver(LoadResult{m_tag, nullptr, false});
    }

private:
    // Defined after CImageLoader, because its posted call needs Finish.
    void Deliver(LoadResult result);

    UINT32 m_tag = 0;
    std::shared_ptr<CUiPoster> m_poster;
    std::shared_ptr<LoaderRef> m_ref;
    LONG m_status = 0;
    std::string m_body;
    bool m_done = false;
};

class CImageLoader : public IImageLoader {
public:
    explicit CImageLoader(std::shared_ptr<CUiPoster> poster)
        : m_poster(std::move(poster)), m_ref(std::make_shared<LoaderRef>(LoaderRef{this})) {}
    ~CImageLoader() override {
        // Cleared first, so that results still waiting in the message queue find no loader and do
        // nothing.
        m_ref->loader = nullptr;
        Reset();
        m_stateSignal.disconnect_all();
    }

    sigslot::signal1<GET_IMAGE_STATE>& StateSignal() override { return m_stateSignal; }

    BOOL Load(LPCWSTR url) override {
        // Runs before the address is checked, so an empty address also cancels the running load
        // and drops the image.
        Reset();
        if (!url || !*url)
            return FALSE;
        StartRequest(url);
        return TRUE;
    }

    BOOL GetImage(std::shared_ptr<Gdiplus::Image>* image) override {
        if (!m_image || !image)
            return FALSE;
        *image = m_image;
        return TRUE;
    }

    BOOL Cancel() override {
        Reset();
        return TRUE;
    }

    void Finish(LoadResult result) {
        if (result.tag != m_tag)
            return;  // a load cancelled or replaced since
        m_tag = 0;
        if (result.tooLarge) {
            // The answer may still be arriving when the limit is passed; Reset detaches from the
            // request and aborts it.
            Reset();
        } else {
            m_image = std::move(result.image);
        }
        // Emitted last, when the tag and image are settled, so a handler can call GetImage at
        // once.
        m_stateSignal.emit(m_image ? GET_IMAGE_SUCCESS : GET_IMAGE_FAILED);
    }

private:
    void Reset() {
        if (m_request && m_cookie) {
            // Detached before the abort, so that the abort is not reported to the fetch as an
            // error.
            m_request->Unadvise(m_cookie);
            // A load that goes on would only be thrown away.
            if (!m_request->WaitForResponse(0)) {
                try {
                    m_request->Abort();
                } catch (const std::exception&) {
                }
            }
        }
        m_cookie = 0;
        m_tag = 0;
        m_image.reset();
    }

    void StartRequest(LPCWSTR url) {
        // The tag is set before anything can fail, because Fail posts a result that Finish accepts
        // only under the current tag.
        m_tag = NewHttpExchangeId();
        try {
            m_request = CWinHttpRequest::Create();
            m_request->SetRequestId(m_tag);
            if (IsValidURL(nullptr, url, 0) != S_OK)
                throw std::invalid_argument("not an http or https address");
            m_request->Open(u"GET", url, true);
            // CImageFetch collects the body itself, so the request need not hold a second copy.
            m_request->SetKeepResponseBody(false);
            CComObject<CImageFetch>* fetch = nullptr;
            if (FAILED(CComObject<CImageFetch>::CreateInstance(&fetch)))
                throw std::bad_alloc();
            // A new CComObject starts with no references; this one keeps it alive through Init and
            // AdviseEvent and frees it if a step throws.
            CComPtr<IUnknown> held(fetch->GetUnknown());
            fetch->Init(m_tag, m_poster, m_ref);
            // Advised before Send so that no event is missed; the cookie is what Reset and Fail
            // later detach with.
            m_request->AdviseEvent(held, m_cookie);
            m_request->Send(nullptr);
        } catch (const std::exception&) {
            Fail();
        } catch (const CAtlException&) {
            Fail();
        }
    }

    // Announced from the message loop, as every outcome is.
    void Fail() {
        if (m_request && m_cookie)
            m_request->Unadvise(m_cookie);
        m_cookie = 0;
        // m_tag itself stays set until the posted call runs, and a Load or Cancel in between makes
        // that call stale.
        const UINT32 tag = m_tag;
        m_poster->Post([ref = m_ref, tag] {
            if (ref->loader)
                ref->loader->Finish(LoadResult{tag, nullptr, false});
        });
    }

    std::shared_ptr<CUiPoster> m_poster;
    std::shared_ptr<LoaderRef> m_ref;
    std::shared_ptr<CWinHttpRequest> m_request;
    std::shared_ptr<Gdiplus::Image> m_image;
    UINT32 m_tag = 0;
    DWORD m_cookie = 0;
    sigslot::signal1<GET_IMAGE_STATE> m_stateSignal;
};

void CImageFetch::Deliver(LoadResult result) {
    // The loader pointer is read inside the posted call, not here, because it is cleared on the
    // loader's thread and this runs on the HTTP layer's.
    m_poster->Post([ref = m_ref, result = std::move(result)]() mutable {
        if (ref->loader)
            ref->loader->Finish(std::move(result));
    });
}

}  // namespace

std::shared_ptr<IImageLoader> CreateImageLoader() {
    std::shared_ptr<CUiPoster> poster = CUiPoster::Create();
    if (!poster)
        return nullptr;
    return std::make_shared<CImageLoader>(std::move(poster));
}
