// The process's Running Object Table and item monikers.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <algorithm>

#include "platform/com/moniker.h"
#include "platform/com/object.h"

namespace {

using vireola::com::Object;

// An owned reference (this layer sits below ATL's smart pointers).
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    Ref(const Ref& o) : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_)
            p_->Release();
    }
    T* get() const { return p_; }
    // Hands the reference out.
    T* Detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

HRESULT DisplayNameOf(IMoniker* moniker, std::u16string* name) {
    LPOLESTR text = nullptr;
    HRESULT hr = moniker->GetDisplayName(nullptr, nullptr, &text);
    if (FAILED(hr))
        return hr;
    *name = text ? text : u"";
    CoTaskMemFree(text);
    return S_OK;
}

class ItemMoniker final : public Object<IMoniker> {
public:
    explicit ItemMoniker(std::u16string name) : name_(std::move(name)) {}

    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* out) override {
        if (!out)
            return E_POINTER;
        *out = static_cast<LPOLESTR>(CoTaskMemAlloc((name_.size() + 1) * sizeof(OLECHAR)));
        if (!*out)
            return E_OUTOFMEMORY;
        std::copy(name_.begin(), name_.end(), *out);
        (*out)[name_.size()] = u'\0';
        return S_OK;
    }
    HRESULT IsEqual(IMoniker* other) override {
        std::u16string name;
        return other && SUCCEEDED(DisplayNameOf(other, &name)) && name == name_ ? S_OK : S_FALSE;
    }

private:
    std::u16string name_;
};

class BindContext final : public Object<IBindCtx> {};

class MonikerList final : public Object<IEnumMoniker> {
public:
    explicit MonikerList(std::vector<Ref<IMoniker>> items, size_t at = 0)
        : items_(std::move(items)), at_(at) {}

    HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) override {
        if (!rgelt || (celt > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        for (; n < celt && at_ < items_.size(); ++n, ++at_) {
            rgelt[n] = items_[at_].get();
            rgelt[n]->AddRef();
        }
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        size_t left = items_.size() - at_;
        at_ += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** out) override {
        if (!out)
            return E_POINTER;
        *out = new MonikerList(items_, at_);
        return S_OK;
    }

private:
    std::vector<Ref<IMoniker>> items_;
    size_t at_;
};

// A process-wide object that is never destroyed.
class RunningObjectTable final : public vireola::com::ScopedObject<IRunningObjectTable> {
public:
    HRESULT Register(DWORD, IUnknown* object, IMoniker* moniker, DWORD* cookie) override {
        if (!cookie)
            return E_INVALIDARG;
        *cookie = 0;
        std::u16string name;
        if (!object || !moniker || FAILED(DisplayNameOf(moniker, &name)))
            return E_INVALIDARG;
        std::lock_guard guard(lock_);
        bool again = false;
        for (const Entry& e : entries_)
            again = again || e.name == name;
        DWORD id = next_++;
        if (next_ == 0)
            next_ = 1;
        entries_.push_back({id, name, Ref<IMoniker>(moniker), Ref<IUnknown>(object)});
        *cookie = id;
        return again ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }

    HRESULT Revoke(DWORD cookie) override {
        Ref<IUnknown> object;  // released outside the lock: its end may register or revoke again
        {
            std::lock_guard guard(lock_);
            auto it = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Entry& e) { return e.id == cookie; });
            if (it == entries_.end())
                return E_INVALIDARG;
            object = std::move(it->object);
            entries_.erase(it);
        }
        return S_OK;
    }

    HRESULT IsRunning(IMoniker* moniker) override {
        Ref<IUnknown> object;
        return Find(moniker, &object) ? S_OK : S_FALSE;
    }

    HRESULT GetObject(IMoniker* moniker, IUnknown** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        Ref<IUnknown> object;
        if (!Find(moniker, &object))
            return MK_E_UNAVAILABLE;
        *out = object.Detach();
        return S_OK;
    }

    HRESULT EnumRunning(IEnumMoniker** out) override {
        if (!out)
            return E_POINTER;
        std::vector<Ref<IMoniker>> monikers;
        {
            std::lock_guard guard(lock_);
            for (const Entry& e : entries_)
                monikers.push_back(e.moniker);
        }
        *out = new MonikerList(std::move(monikers));
        return S_OK;
    }

private:
    struct Entry {
        DWORD id;
        std::u16string name;
        Ref<IMoniker> moniker;
        Ref<IUnknown> object;
    };

    bool Find(IMoniker* moniker, Ref<IUnknown>* object) {
        std::u16string name;
        if (!moniker || FAILED(DisplayNameOf(moniker, &name)))
            return false;
        std::lock_guard guard(lock_);
        for (const Entry& e : entries_)
            if (e.name == name) {
                *object = e.object;
                return true;
            }
        return false;
    }

    std::mutex lock_;
    std::vector<Entry> entries_;
    DWORD next_ = 1;
};

}  // namespace

HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot) {
    if (!pprot)
        return E_POINTER;
    *pprot = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    static RunningObjectTable* table = new RunningObjectTable;
    table->AddRef();
    *pprot = table;
    return S_OK;
}

HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    if (!lpszItem)
        return E_INVALIDARG;
    *ppmk = new ItemMoniker(std::u16string(lpszDelim ? lpszDelim : u"") + lpszItem);
    return S_OK;
}

HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc) {
    if (!ppbc)
        return E_POINTER;
    *ppbc = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    *ppbc = new BindContext;
    return S_OK;
}
