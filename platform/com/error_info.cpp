// The error object and the per-thread slot that holds the last one set.
#include <new>
#include <string>

#include "platform/com/objbase.h"
#include "platform/com/object.h"

namespace {
// Holds the error's fields as plain strings and values: the setters fill them through
// ICreateErrorInfo, and the getters hand out fresh copies through IErrorInfo. Fields that were
// never set read as a zero GUID, empty strings and help context 0.
class ErrorInfo final : public vireola::com::Object<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* pGUID) override {
        if (!pGUID)
            return E_INVALIDARG;
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* p) override { return Give(source_, p); }
    HRESULT GetDescription(BSTR* p) override { return Give(description_, p); }
    HRESULT GetHelpFile(BSTR* p) override { return Give(helpFile_, p); }
    HRESULT GetHelpContext(DWORD* p) override {
        if (!p)
            return E_INVALIDARG;
        *p = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID rguid) override {
        guid_ = rguid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR s) override { return Keep(s, &source_); }
    HRESULT SetDescription(LPOLESTR s) override { return Keep(s, &description_); }
    HRESULT SetHelpFile(LPOLESTR s) override { return Keep(s, &helpFile_); }
    HRESULT SetHelpContext(DWORD c) override {
        helpContext_ = c;
        return S_OK;
    }

private:
    ~ErrorInfo() = default;

    // An empty field still yields a zero-length string, not null, so a null result here means that
    // the allocation failed.
    static HRESULT Give(const std::u16string& s, BSTR* out) {
        if (!out)
            return E_INVALIDARG;
        *out = SysAllocStringLen(s.data(), UINT(s.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Null clears the field to empty instead of being refused.
    static HRESULT Keep(LPCOLESTR s, std::u16string* field) {
        *field = s ? s : u"";
        return S_OK;
    }

    GUID guid_{};
    std::u16string source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// Owns the thread's error object; released when the thread ends.
struct Slot {
    IErrorInfo* info = nullptr;
    ~Slot() {
        if (info)
            info->Release();
    }
};
thread_local Slot t_slot;
}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (!pperrinfo)
        return E_INVALIDARG;
    ErrorInfo* info = new (std::nothrow) ErrorInfo;
    *pperrinfo = info;
    return info ? S_OK : E_OUTOFMEMORY;
}

// Takes the new reference before dropping the old one, so setting the object already in the slot
// can't destroy it. Null empties the slot.
HRESULT SetErrorInfo(ULONG, IErrorInfo* perrinfo) {
    if (perrinfo)
        perrinfo->AddRef();
    IErrorInfo* old = t_slot.info;
    t_slot.info = perrinfo;
    if (old)
        old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** pperrinfo) {
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = t_slot.info;
    // The slot's reference passes to the caller, hence no AddRef. A second call in a row finds the
    // slot empty and returns S_FALSE with a null pointer.
    t_slot.info = nullptr;
    return *pperrinfo ? S_OK : S_FALSE;
}
