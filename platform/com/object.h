// Reference counting and QueryInterface for the objects the program implements itself.
//
// QueryInterfaces<Answers...>(self, riid, ppv) answers the identifiers of Answers, IUnknown with the
// first of them. The wrappers complete a class (Base, deriving from the interfaces it implements)
// with IUnknown:
// - Counted<Base, Answers...>: an object on the heap, made with one reference held by its maker and
//   deleted by the last Release.
// - Scoped<Base, Answers...>: an object that lives in its owner's scope (a member, a local, a
//   static). It counts references, so a test can see what was kept, but never deletes itself.
// - Contained<Base, Answers...>: a part of another object (a member) that counts on its owner: its
//   references are the owner's, so it keeps the owner alive while handed out.
// - Object<Interfaces...> and ScopedObject<Interfaces...>: the same for an object that answers
//   just the interfaces it derives from.
// An object that answers an interface only in some states overrides QueryInterface and calls the
// wrapper's for the rest.
#pragma once

#include <atomic>
#include <tuple>

#include "platform/com/unknwn.h"

namespace vireola::com {

template <class... Answers, class Self>
HRESULT QueryInterfaces(Self* self, REFIID riid, void** ppv) {
    static_assert(sizeof...(Answers) > 0, "an object answers at least one interface");
    if (!ppv)
        return E_POINTER;
    using First = std::tuple_element_t<0, std::tuple<Answers...>>;
    IUnknown* found = nullptr;
    if (riid == __uuidof(IUnknown))
        found = static_cast<First*>(self);
    else
        (void)((riid == __uuidof(Answers) && (found = static_cast<Answers*>(self))) || ...);
    *ppv = found;
    if (!found)
        return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}

// The interfaces an object derives from, for the wrappers' Base.
template <class... Interfaces>
class Implements : public Interfaces... {
protected:
    ~Implements() = default;
};

// What both wrappers share: QueryInterface over Answers, no copies.
template <class Base, class... Answers>
class Answering : public Base {
public:
    using Base::Base;
    Answering() = default;
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryInterfaces<Answers...>(this, riid, ppv);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
};

template <class Base, class... Answers>
class Counted : public Answering<Base, Answers...> {
public:
    using Answering<Base, Answers...>::Answering;
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    std::atomic<ULONG> refs_{1};
};

template <class Base, class... Answers>
class Scoped : public Answering<Base, Answers...> {
public:
    using Answering<Base, Answers...>::Answering;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }

    // The owner's own reference included.
    ULONG References() const { return refs_; }

private:
    std::atomic<ULONG> refs_{1};
};

template <class Base, class... Answers>
class Contained : public Answering<Base, Answers...> {
public:
    explicit Contained(IUnknown* owner) : owner_(owner) {}
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }

private:
    IUnknown* owner_;
};

template <class... Interfaces>
using Object = Counted<Implements<Interfaces...>, Interfaces...>;
template <class... Interfaces>
using ScopedObject = Scoped<Implements<Interfaces...>, Interfaces...>;

}  // namespace vireola::com
