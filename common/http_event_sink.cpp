#include "common/http_event_sink.h"

#include "platform/atl/atlcom.h"

namespace {

class ATL_NO_VTABLE Sink : public CComObjectRootEx<CComMultiThreadModel>, public IWinHttpRequestEvents {
public:
    BEGIN_COM_MAP(Sink)
    COM_INTERFACE_ENTRY(IWinHttpRequestEvents)
    END_COM_MAP()

    void Init(std::shared_ptr<HttpEventLink> link, UINT32 id) {
        m_link = std::move(link);
        m_id = id;
    }

    void OnResponseStart(LONG status, BSTR) override {
        Call([&](HttpEventTarget* t) { t->OnHttpStart(m_id, status); });
    }
    void OnResponseDataAvailable(SAFEARRAY** data) override {
        Call([&](HttpEventTarget* t) { t->OnHttpData(m_id, data ? *data : nullptr); });
    }
    void OnResponseFinished() override {
        Call([&](HttpEventTarget* t) { t->OnHttpFinished(m_id); });
    }
    void OnError(LONG number, BSTR description) override {
        Call([&](HttpEventTarget* t) { t->OnHttpError(m_id, number, description); });
    }

private:
    template <class F>
    void Call(F&& f) {
        if (HttpEventTarget* target = m_link->Pin()) {
            f(target);
            target->Unpin();
        }
    }

    std::shared_ptr<HttpEventLink> m_link;
    UINT32 m_id = 0;
};

}  // namespace

std::shared_ptr<HttpEventLink> HttpEventLink::Create(HttpEventTarget* target) {
    return std::make_shared<HttpEventLink>(target);
}

void HttpEventLink::Detach() {
    std::lock_guard lock(m_mutex);
    m_target = nullptr;
}

HttpEventTarget* HttpEventLink::Pin() {
    std::lock_guard lock(m_mutex);
    return m_target && m_target->TryPin() ? m_target : nullptr;
}

CComPtr<IUnknown> HttpEventLink::NewSink(UINT32 id) {
    CComObject<Sink>* sink = nullptr;
    if (FAILED(CComObject<Sink>::CreateInstance(&sink)))
        return nullptr;
    sink->Init(shared_from_this(), id);
    return CComPtr<IUnknown>(sink->GetUnknown());
}

bool TryAddRef(LONG& count) {
    std::atomic_ref<LONG> c(count);
    LONG v = c.load();
    while (v > 0)
        if (c.compare_exchange_weak(v, v + 1))
            return true;
    return false;
}

UINT32 NewHttpExchangeId() {
    static std::atomic<UINT32> next{0};
    UINT32 id;
    do
        id = ++next;
    while (id == 0);
    return id;
}
