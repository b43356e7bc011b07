// The process's one Global Interface Table. Without apartments it hands back the registered
// pointer itself; the references it takes and gives match the real table's.
#include <map>
#include <mutex>

#include "platform/com/objbase.h"
#include "platform/com/object.h"

namespace {
// A process-wide object that is never destroyed.
class GlobalInterfaceTable final : public vireola::com::ScopedObject<IGlobalInterfaceTable> {
public:
    HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override {
        if (!pdwCookie)
            return E_INVALIDARG;
        *pdwCookie = 0;
        if (!pUnk)
            return E_INVALIDARG;
        // The table keeps the interface that was asked for, as marshalling it would.
        IUnknown* held = nullptr;
        HRESULT hr = pUnk->QueryInterface(riid, reinterpret_cast<void**>(&held));
        if (FAILED(hr))
            return hr;
        std::lock_guard guard(lock_);
        DWORD cookie = next_++;
        if (next_ == 0)
            next_ = 1;
        entries_[cookie] = held;
        *pdwCookie = cookie;
        return S_OK;
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) override {
        IUnknown* held = nullptr;
        {
            std::lock_guard guard(lock_);
            auto it = entries_.find(dwCookie);
            if (it == entries_.end())
                return E_INVALIDARG;
            held = it->second;
            entries_.erase(it);
        }
        // Outside the lock: the release may destroy an object that revokes or registers again.
        held->Release();
        return S_OK;
    }

    HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        IUnknown* held = nullptr;
        {
            std::lock_guard guard(lock_);
            auto it = entries_.find(dwCookie);
            if (it == entries_.end())
                return E_INVALIDARG;
            held = it->second;
            held->AddRef();  // keeps it alive across the query below
        }
        HRESULT hr = held->QueryInterface(riid, ppv);
        held->Release();
        return hr;
    }

private:
    std::mutex lock_;
    std::map<DWORD, IUnknown*> entries_;
    DWORD next_ = 1;
};
}  // namespace

namespace vireola::com {
HRESULT CreateGlobalInterfaceTable(REFIID riid, void** ppv) {
    static GlobalInterfaceTable* table = new GlobalInterfaceTable;
    return table->QueryInterface(riid, ppv);
}
}  // namespace vireola::com
