/*
 * Gives a plug-in readable COM objects for skin elements it knows only by command identifier.
 * GetCtrl searches the windows through the getter table, picks a proxy class from the element's
 * class name and binds the two with SetElement, which stores a registry handle. Each later read
 * turns that handle back into a pointer, so an element destroyed in between yields S_FALSE.
 * Proxies and manager refuse calls from a thread other than the one that made them; the getter
 * table is shared by the whole process and has no lock.
 */
#include "vireola/app/ctrl_proxy_manager.h"

#include <cstring>
#include <string_view>

#include "UILibs/ui_base/controls/bk_check_box.h"
#include "UILibs/ui_base/controls/bk_slider.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "platform/com/objbase.h"
#include "platform/kernel/thread.h"
#include "vireola/app/main_window.h"

namespace {

// Indexed by CtrlProxyWindow, so the entries must stay in that enum's order, which is also the
// search order. A null slot is skipped.
CtrlProxyWindowGetter g_windows[CTRL_PROXY_WINDOW_COUNT] = {
    []() -> CBkDialog* { return CMainWindow::Instance(); },
    nullptr,
    nullptr,
};

// The copy includes the terminator: "abc" takes 4 units, 8 bytes. The receiver frees it with
// CoTaskMemFree. Null when the allocation fails; text itself must not be null.
LPWSTR TaskMemText(LPCWSTR text) {
    const size_t length = std::char_traits<char16_t>::length(text);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(char16_t)));
    if (copy)
        std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

// The first element with the identifier in the windows that exist. 0 names no element: it is what
// every element without an identifier has.
CBkWnd* FindElement(int cmdId) {
    if (cmdId == 0)
        return nullptr;
    for (CtrlProxyWindowGetter getter : g_windows) {
        CBkDialog* window = getter ? getter() : nullptr;
        if (!window)
            continue;
        if (CBkWnd* element = window->FindChildByCmdID(cmdId))
            return element;
    }
    return nullptr;
}

// A new CComObject has no references. The first QueryInterface takes one for internal, the last
// takes the caller's, and internal drops its own on return, so the caller ends up with the only
// one.
template <class Proxy>
HRESULT MakeProxy(CBkWnd* element, ICtrl** ctrl) {
    CComObject<Proxy>* proxy = nullptr;
    HRESULT hr = CComObject<Proxy>::CreateInstance(&proxy);
    if (FAILED(hr))
        return hr;
    CComPtr<ICtrlInternal> internal;
    hr = proxy->QueryInterface(&internal);
    if (FAILED(hr)) {
        // No reference is held yet, so no Release would free the object. Further down, internal's
        // destructor does that.
        delete proxy;
        return hr;
    }
    hr = internal->SetElement(element);
    if (FAILED(hr))
        return hr;
    return internal->QueryInterface(ctrl);
}

}  // namespace

CtrlProxyWindowGetter SetCtrlProxyWindow(CtrlProxyWindow which, CtrlProxyWindowGetter getter) {
    // The cast covers both ends of the range with one test: -1 becomes 4294967295 and is refused.
    if (static_cast<unsigned>(which) >= CTRL_PROXY_WINDOW_COUNT)
        return nullptr;
    CtrlProxyWindowGetter previous = g_windows[which];
    g_windows[which] = getter;
    return previous;
}

// ---- Proxies ----

template <class Interface>
bool CtrlBaseProxyImpl<Interface>::OnOwnThread() const {
    return GetCurrentThreadId() == m_thread;
}

template <class Interface>
CBkWnd* CtrlBaseProxyImpl<Interface>::Element() const {
    return BkWndRegistry::GetWindow(m_element);
}

// Does not look the element up, so the type can still be read after the element is gone.
template <class Interface>
HRESULT CtrlBaseProxyImpl<Interface>::GetType(LPWSTR* type) {
    if (!OnOwnThread())
        return RPC_E_WRONG_THREAD;
    if (!type)
        return E_POINTER;
    *type = TaskMemText(TypeText());
    return S_OK;
}

template <class Interface>
HRESULT CtrlBaseProxyImpl<Interface>::GetWindow(HWND* window) {
    return ReadElement(window, [](CBkWnd* element) { return element->GetContainer(); });
}

// Null is accepted and unbinds the proxy. An object that is not a CBkWnd is refused, and the
// earlier binding stays.
template <class Interface>
HRESULT CtrlBaseProxyImpl<Interface>::SetElement(IBkWnd* element) {
    if (!OnOwnThread())
        return RPC_E_WRONG_THREAD;
    auto* skinElement = dynamic_cast<CBkWnd*>(element);
    if (element && !skinElement)
        return E_INVALIDARG;
    m_element = skinElement ? skinElement->GetHandle() : 0;
    return S_OK;
}

// The element's rectangle is in client coordinates of its host window. With the client area at
// screen (300, 200), left 10, top 20, right 110, bottom 50 become 310, 220, 410, 250. The outputs
// are written only once both corners are converted, so S_FALSE leaves them untouched.
template <class Interface>
HRESULT CtrlBaseProxyImpl<Interface>::GetRect(LONG* top, LONG* left, LONG* bottom, LONG* right) {
    if (!OnOwnThread())
        return RPC_E_WRONG_THREAD;
    if (!top || !left || !bottom || !right)
        return E_POINTER;
    CBkWnd* element = Element();
    const HWND host = element ? element->GetContainer() : nullptr;
    if (!host || !::IsWindow(host))
        return S_FALSE;
    const RECT* rc = element->GetRectPtr();
    POINT topLeft{rc->left, rc->top}, bottomRight{rc->right, rc->bottom};
    if (!::ClientToScreen(host, &topLeft) || !::ClientToScreen(host, &bottomRight))
        return S_FALSE;
    *top = topLeft.y;
    *left = topLeft.x;
    *bottom = bottomRight.y;
    *right = bottomRight.x;
    return S_OK;
}

template <class Interface>
HRESULT CtrlBaseProxyImpl<Interface>::GetState(DWORD* state) {
    return ReadElement(state, [](CBkWnd* element) { return element->GetState(); });
}

template <class Interface>
HRESULT CtrlBaseProxyImpl<Interface>::CopyText(LPWSTR* text) {
    return ReadElement(text, [](CBkWnd* element) {
        // An element without a text gives an empty string, which the caller must free like any
        // other.
        LPCWSTR own = element->GetText();
        return TaskMemText(own ? own : u"");
    });
}

// The member bodies are in this source file, not in the header, so other files using these proxies
// link against these instantiations.
template class CtrlBaseProxyImpl<IButton>;
template class CtrlBaseProxyImpl<IText>;
template class CtrlBaseProxyImpl<ISlider>;
template class CtrlBaseProxyImpl<IList>;
template class CtrlBaseProxyImpl<ICheckBox>;

// The cast inside ReadAs checks the element's real type again. On S_FALSE *value keeps what the
// caller had in it; the same holds for the count and the check state below.
HRESULT CSliderProxy::GetValue(LONG* value) {
    return ReadAs<IBkSlider>(value, [](IBkSlider* slider) { return slider->GetValue(); });
}

HRESULT CListProxy::GetCount(LONG* count) {
    return ReadAs<IBkList>(count, [](IBkList* list) { return list->GetItemCount(); });
}

HRESULT CCheckBoxProxy::IsChecked(BOOL* checked) {
    return ReadAs<CBkCheckBox>(checked, [](CBkCheckBox* box) { return box->IsChecked(); });
}

HRESULT CCheckBoxProxy::GetText(LPWSTR* text) {
    LPWSTR copy = nullptr;
    // ReadAs serves only as the type test here; CopyText looks the element up again and makes the
    // text.
    const HRESULT hr = ReadAs<CBkCheckBox>(text, [&](CBkCheckBox*) {
        CopyText(&copy);
        return copy;
    });
    if (hr == S_FALSE && text)
        *text = nullptr;
    return hr;
}

// ---- Manager ----

HRESULT CCtrlProxyManager::GetCtrl(int cmdId, ICtrl** ctrl) {
    if (GetCurrentThreadId() != m_thread)
        return RPC_E_WRONG_THREAD;
    if (!ctrl)
        return E_POINTER;
    *ctrl = nullptr;
    CBkWnd* element = FindElement(cmdId);
    if (!element)
        return S_FALSE;
    const std::string_view kind = element->GetClassName();
    // An element of a kind without a proxy gives S_FALSE and null, just like a missing one;
    // IsCtrlExist tells the two apart.
    HRESULT hr = S_FALSE;
    if (kind == "imgbtn")
        hr = MakeProxy<CButtonProxy>(element, ctrl);
    else if (kind == "text")
        hr = MakeProxy<CTextProxy>(element, ctrl);
    else if (kind == "slider")
        hr = MakeProxy<CSliderProxy>(element, ctrl);
    else if (kind == "list_ex")
        hr = MakeProxy<CListProxy>(element, ctrl);
    else if (kind == "check")
        hr = MakeProxy<CCheckBoxProxy>(element, ctrl);
    return hr;
}

HRESULT CCtrlProxyManager::IsCtrlExist(int cmdId, BOOL* exists) {
    if (GetCurrentThreadId() != m_thread)
        return RPC_E_WRONG_THREAD;
    if (!exists)
        return E_POINTER;
    *exists = FindElement(cmdId) != nullptr;
    // S_FALSE passes SUCCEEDED, so a caller using that macro must read *exists.
    return *exists ? S_OK : S_FALSE;
}

HRESULT CreateCtrlProxyManager(ICtrlProxyManager** manager) {
    if (!manager)
        return E_POINTER;
    *manager = nullptr;
    // The new object takes the current thread as its own, so this must run on the thread that will
    // use the manager.
    CComObject<CCtrlProxyManager>* object = nullptr;
    HRESULT hr = CComObject<CCtrlProxyManager>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    return object->QueryInterface(manager);
}
